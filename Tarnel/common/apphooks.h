// SPDX-License-Identifier: GPL-3.0-or-later
// AppHooks: the application-wide meeting point of the few hooks that the
// subsystems share. Only what the models below the shell need is declared
// here: `active`, the window state of the most recently started main window
// (held weakly, so a closed window reads as absent). The shell sets it.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

namespace brindlex {

struct AppHooks {
    QPointer<QObject> active;

    static AppHooks& shared() {
        static AppHooks hooks;
        return hooks;
    }
};

}  // namespace brindlex
