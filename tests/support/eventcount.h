// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the events of one type that the objects it is installed on get
// (QObject::installEventFilter), letting every event through.
#pragma once

#include <QEvent>
#include <QObject>

namespace testsupport {

struct EventCount : QObject {
    explicit EventCount(QEvent::Type type) : type(type) {}
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == type;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

}  // namespace testsupport
