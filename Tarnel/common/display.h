// Display helpers shared by every part of the interface, so that files are
// shown the same way everywhere: byte counts and the names of the standard
// folders. Pure functions of their arguments, the user's habits and the home
// folder; callable from any thread; no widgets.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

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

}  // namespace brindlex
