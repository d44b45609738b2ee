// SPDX-License-Identifier: GPL-3.0-or-later
// Applications for a file, for the open-with lists: the
// desktop entries (applications/ under $XDG_DATA_HOME, then each of
// $XDG_DATA_DIRS; the first entry of an ID wins) whose MimeType lists the
// file's type, plus the user's [Added Associations] and minus the [Removed
// Associations] of mimeapps.list. Hidden entries and entries that are not
// applications are left out. Read anew at each call; any thread.
#pragma once

#include <QList>
#include <QString>

namespace platform {

struct DesktopApp {
    QString id;    // "org.example.Viewer.desktop"
    QString path;  // the entry's file
    QString name;  // its Name
    bool operator==(const DesktopApp&) const = default;
};

// One entry per desktop ID, sorted by the ID without ".desktop" in the
// number-aware, case-insensitive order of file names.
QList<DesktopApp> applicationsForType(const QString& mimeType);
// The same for a file, by its type from the file name (and, for a name
// without a known extension, its content).
QList<DesktopApp> applicationsToOpen(const QByteArray& filePath);

}  // namespace platform
