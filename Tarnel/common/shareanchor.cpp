// SPDX-License-Identifier: GPL-3.0-or-later
// The share anchor without a sharing picker.
#include "common/shareanchor.h"

#include <QCoreApplication>

#include "platform/share.h"

namespace brindlex {

void ShareAnchor::show(const QList<QByteArray>& items) {
    // Without a picker there is nothing to schedule.
    if (!platform::ShareService::available() || !QCoreApplication::instance()) return;
    present(items);
}

void ShareAnchor::present(const QList<QByteArray>& items) {
    if (!view || items.isEmpty() || !platform::ShareService::available()) return;
}

}  // namespace brindlex
