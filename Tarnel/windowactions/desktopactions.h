// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop half of a window's FileActions: opening a file with its
// default application or a chosen one (an installed application's desktop
// entry starts that application), the applications for the open-with
// lists, and a terminal in a folder. Nothing here is a file task: no status
// text, no undo entry; a launch that fails is left to the system.
//
// The applications of a file are asked of the system at each call (GIO keeps
// its index of the desktop entries fresh, and asking it is cheap), so an
// application installed while a window is open is in its next menu. The
// list holds each desktop ID once, the default application first, then the
// others by name in the number-aware, case-insensitive order of the user's
// language. Opening with a chosen application starts it on the
// "brindlex.launch" pool: looking its program up and reaching the session
// bus may block. Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "windowactions/fileactions.h"

namespace brindlex {

class DesktopActions {
public:
    DesktopActions();

    void open(const QByteArray& path);
    void openWith(const QList<QByteArray>& paths, const QString& appId);
    QList<AppEntry> applicationsToOpen(const QByteArray& path);
    // Every application a user may choose by hand, by name.
    QList<AppEntry> allApplications();
    std::optional<QString> defaultApplication(const QByteArray& path);
    void openInTerminal(const QByteArray& folder);
    void reveal(const QList<QByteArray>& paths);
    void openFolder(const QByteArray& folder);

    // Filled in by the window or a test. openFile defaults to the desktop's
    // default-application opener, launchApplication (opening an installed
    // application's desktop entry) to GIO's launch on the "brindlex.launch"
    // pool; reveal and openFolder do nothing until set.
    std::function<bool(const QByteArray& path)> openFile;
    std::function<void(const QString& desktopId)> launchApplication;
    std::function<void(const QList<QByteArray>& paths)> revealHook;
    std::function<void(const QByteArray& folder)> openFolderHook;
};

}  // namespace brindlex
