// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/mainthread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace brindlex {

void postToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace brindlex
