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
//  1. the home folder: L("个人");
//  2. last component "Desktop", "Documents", "Downloads", "Applications", or
//     the user's own desktop, documents or download folder, or
//     /usr/share/applications: L("桌面"), L("文稿"), L("下载"), L("应用程序");
//  3. "/" or an empty last component: "Macintosh HD";
//  4. the last path component.
QString folderDisplayName(const QByteArray& folderPath);
QString folderDisplayName(const QString& folderPath);

// The one date-and-time form of lists and sheets: "yyyy-MM-dd HH:mm" in the
// local time zone, made once. Main thread (like every formatter of dates).
class TimestampFormatter {
public:
    QString string(std::chrono::system_clock::time_point date) const;
};
const TimestampFormatter& timestampFormatter();

// The lower-case extensions whose files show a thumbnail instead of an icon.
const QSet<QString>& thumbnailExtensions();

// The seven colour tags in menu order: "Red", "Orange", "Yellow", "Green",
// "Blue", "Purple", "Gray".
const QStringList& standardTagNames();
// The colour a tag is drawn in; names are compared exactly, so "red" and any
// other name get the muted foreground colour.
enum class TagColor { red, orange, yellow, green, blue, purple, gray, secondary };
TagColor tagColor(const QString& tag);
// The shown name of a tag: L("红") ... for the colour tags, else the name.
QString localizedTagName(const QString& tag);

}  // namespace brindlex
