// SPDX-License-Identifier: GPL-3.0-or-later
// AppHooks: the application-wide meeting point of the few hooks that the
// subsystems share, headless so that the models below the shell (the task
// centre) read it too. The shell fills the functions and carries out reveal
// and open requests over it (shell/apphooks.h). Main thread only.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

namespace brindlex {

struct AppHooks {
    static AppHooks& shared() {
        static AppHooks hooks;
        return hooks;
    }

    // The BrowserState of the window whose start-up ran last (held weakly,
    // so a closed window reads as absent).
    QPointer<QObject> active;
    // The one reveal or open request waiting for a window.
    QList<QByteArray> pending;
    // What the waiting request asks for (the shell's RevealMode, as a number).
    int pendingMode = 0;
    // Opens a new main window (set by the delegate).
    std::function<void()> openMainWindow;
    // True when a main window is (now) on screen or nothing more can be
    // done; false when it asked for a new one (set by the delegate).
    std::function<bool()> bringMainWindowForward;
    // Raises and activates the active window (set by the delegate).
    std::function<void()> activateApplication;
    // The tray item's badge and visibility (set by the delegate).
    std::function<void(int)> badgeUpdater;
    std::function<void(bool)> menuBarVisibilityUpdater;
    // Starts the content index when it is on (set by the delegate); every
    // main window's start-up calls it.
    std::function<void()> startContentIndex;
    // Opens the settings window (set by the delegate); the views that offer
    // it leave the offer out while it is unset, as in tests.
    std::function<void()> openSettings;
};

}  // namespace brindlex
