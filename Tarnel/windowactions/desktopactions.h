// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop half of a window's FileActions: opening a file with its
// default application or a chosen one, the applications for the open-with
// lists, and a terminal in a folder. Nothing here is a file task: no status
// text, no undo entry; a launch that fails is left to the system.
//
// The applications of a file are looked up once per lower-cased extension
// and kept for the life of this object (one per window); a name without an
// extension is looked up each time. The list holds each desktop ID once,
// the default application first, then the others by name in the
// number-aware, case-insensitive order of the user's language.
// Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QHash>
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
    // default-application opener; reveal and openFolder do nothing until set.
    std::function<bool(const QByteArray& path)> openFile;
    std::function<void(const QList<QByteArray>& paths)> revealHook;
    std::function<void(const QByteArray& folder)> openFolderHook;

private:
    QHash<QString, QList<AppEntry>> appsCache_;
};

}  // namespace brindlex
