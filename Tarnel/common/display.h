// SPDX-License-Identifier: GPL-3.0-or-later
// Display helpers shared by every part of the interface, so that files are
// shown the same way everywhere: byte counts and the names of the standard
// folders. Pure functions of their arguments, the user's habits and the home
// folder; callable from any thread; no widgets.
#pragma once

#include <chrono>
#include <cstdint>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace brindlex {

// A byte count as text. Negative: "". Decimal units (the default): below
// 1000 L("%lld 字节"), else KB, MB, GB... in powers of 1000. With the habit
// "habitSizeUnit" set to "1024": below 1024 L("%lld 字节"), else powers of
// 1024. KB are shown without decimals, MB with one, larger units with two;
// trailing zeros are dropped and zero is written with digits.
QString formatSize(std::int64_t bytes);
// The same with the unit given, for callers that already read the habit.
QString formatSize(std::int64_t bytes, bool binary);

// The name to show for a folder (first match wins):
//  1. the home folder: L("个人"); the user's Trash (trashPath()): L("废纸篓");
//  2. last component "Desktop", "Documents", "Downloads", "Applications", or
//     the user's own desktop, documents or download folder, or
//     /usr/share/applications: L("桌面"), L("文稿"), L("下载"), L("应用程序");
//  3. "/" or an empty last component: rootVolumeName();
//  4. the last path component.
QString folderDisplayName(const QByteArray& folderPath);
QString folderDisplayName(const QString& folderPath);

// The label of the file system mounted at "/" (from /dev/disk/by-label),
// else L("系统磁盘").
QString rootVolumeName();

// The freedesktop icon name of a folder: "user-home", "user-desktop",
// "folder-documents", "folder-download", "folder-applications", "user-trash" (by the same
// rules as folderDisplayName), "drive-harddisk" for "/", else "folder".
QString folderSymbol(const QByteArray& folderPath);

// The user's Trash folder: $XDG_DATA_HOME/Trash/files.
QByteArray trashPath();

// The seven standard tag names in colour order.
const QStringList& standardTagNames();
// A standard tag's localised name (L("红"), ...); other names unchanged.
// Names compare exactly.
QString localizedTagName(const QString& tag);
// The colour a tag is drawn in; names are compared exactly, so "red" and any
// other name get the muted foreground colour.
enum class TagColor { red, orange, yellow, green, blue, purple, gray, secondary };
TagColor tagColor(const QString& tag);
// A standard tag's colour as "#rrggbb"; "" (the muted text colour) for any
// other name.
QString tagColorName(const QString& tag);

// The 26 lower-case extensions whose files get a thumbnail.
const QSet<QString>& thumbnailExtensions();
// The one date-and-time form of lists and sheets: "yyyy-MM-dd HH:mm" in the
// local time zone, and the day alone, "yyyy-MM-dd"; each text made once
// while the zone stays.
class TimestampFormatter {
public:
    QString string(std::chrono::system_clock::time_point date) const;
    QString day(std::chrono::system_clock::time_point date) const;
};
const TimestampFormatter& timestampFormatter();

}  // namespace brindlex
