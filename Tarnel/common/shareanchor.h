// SPDX-License-Identifier: GPL-3.0-or-later
// The anchor a view that offers sharing keeps for the system's sharing
// picker: a weak reference to the widget the picker should point at. Linux
// desktops have no sharing picker (platform::ShareService::available() is
// false), so showing presents nothing; the share entries are hidden.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

namespace brindlex {

class ShareAnchor {
public:
    // The anchor's widget (held weakly; none once it is gone).
    QPointer<QObject> view;

    // Shows the picker; nothing at all while there is none.
    void show(const QList<QByteArray>& items);
    // Main thread: shows the picker for the items next to the anchor. Does
    // nothing without an anchor, without items or without a picker, which
    // on Linux is always.
    void present(const QList<QByteArray>& items);
};

}  // namespace brindlex
