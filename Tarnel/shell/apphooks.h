// SPDX-License-Identifier: GPL-3.0-or-later
// Reveal and open requests, and the application-wide hooks they meet in.
//
// Requests come from the FileManager1 service, from the command line of a
// second process (forwarded over the instance socket) and from our own
// command line. Each ends in AppHooks::handleOpen(), which works out whether
// to enter a folder or to select files in their folder (RevealIntent) and
// carries it out in the window whose start-up ran last. A request that
// arrives while no window exists waits (only the latest) until the next
// window's start-up replays it. Main thread only; no widgets.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QPointer>

namespace brindlex {

class BrowserState;

// What a request asks for.
struct RevealIntent {
    enum class Kind { none, enter, locate };
    Kind kind = Kind::none;
    QByteArray folder;       // enter: the folder; locate: the files' folder
    QList<QByteArray> files; // locate: the files, in request order

    // Existing paths only: with no file, enter the first folder; with files,
    // select those that share the first file's folder (a leading "/private"
    // of /private/var, /private/tmp and /private/etc is ignored when
    // comparing); folders named beside files are ignored.
    static RevealIntent of(const QList<QByteArray>& paths);
    bool operator==(const RevealIntent&) const = default;
};

class AppHooks {
public:
    static AppHooks& shared();

    // The window whose start-up ran last (cleared when it goes away).
    QPointer<BrowserState> active;
    // The one request waiting for a window.
    QList<QByteArray> pending;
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

    // Carries out a request. `ensureWindow` is true for requests from
    // outside, false for the replay by a window's start-up.
    void handleOpen(const QList<QByteArray>& paths, bool ensureWindow);
};

}  // namespace brindlex
