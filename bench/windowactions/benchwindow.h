// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in a benchmark until a window's file task ended: its status text
// was written and the task centre is idle.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "browserstate/browserstate.h"
#include "fileops/filetaskcenter.h"

namespace benchwindow {

inline void waitForTask(brindlex::BrowserState& window) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.status().isEmpty() && brindlex::FileTaskCenter::shared().tasks().isEmpty()) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

}  // namespace benchwindow
