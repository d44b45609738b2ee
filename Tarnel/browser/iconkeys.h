// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of a window's icon cache and the icons behind them. Most items
// share an icon: one per extension ("ext:pdf"), one per package extension
// ("pkg:…"), one for all plain folders ("__dir__") and one for files without
// an extension ("__file__"); only ".desktop" entries, links and the special
// folders of needsPathIcon() get one of their own ("path:" + path).
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>

namespace brindlex {

// The folders shown with an icon of their own: the home folder, the XDG user
// folders (and the usual names directly in the home folder), the top folders
// of "/" and volume mount points (those given and those under the volume
// folders by name). Paths are compared after standardising them.
bool needsPathIcon(const QByteArray& folder, const QByteArray& home, const QList<QByteArray>& volumes);

// The cache key for an item.
QString iconCacheKey(const QByteArray& url, bool isFolder, bool isPackage, bool isLink, bool pathIcon);

// The icon for a key from the theme (the item's path for "path:" keys), as
// kindIcon() gives it. Needs a QGuiApplication.
QIcon makeIcon(const QString& key, const QByteArray& path, bool isFolder);

// The icon of an item by its kind: the theme's icon named `preferred` when
// given and the theme has it, else the icon of the file type that
// `fileName`'s extension names, that type's generic icon, the plain folder
// or file icon, and without an icon theme a plainly drawn folder or page.
// Never null. Main thread, with a QGuiApplication.
QIcon kindIcon(const QString& fileName, bool isFolder, const QString& preferred = QString());
// The icon name and generic icon name of the file type a file name has by
// its globs (QMimeDatabase::MatchExtension), looked up once per name ending
// where the name's start cannot change the answer.
QStringList typeIconNamesFor(const QString& fileName);
// The name of that type (the one platform::mimeNameForFileName gives), from
// the same lookups. Main thread.
QString typeNameFor(const QString& fileName);
// How many times kindIcon() asked the type database (names that share their
// ending from the first dot share one lookup); for tests.
int kindIconTypeLookups();

}  // namespace brindlex
