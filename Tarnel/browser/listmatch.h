// SPDX-License-Identifier: GPL-3.0-or-later
// Matching URLs against listed items by path key, so that a URL spelled
// through "/private/tmp" finds the item listed under "/tmp". Header-only:
// the pane search uses it too.
#pragma once

#include <QList>
#include <QSet>
#include <QByteArray>

#include "browser/records.h"
#include "browser/pathkey.h"

namespace brindlex {

// The URLs of the listed items whose path key is the path key of one of
// `urls` (the listed item's own URL, not the given one).
inline QSet<QByteArray> matchListedURLs(const QSet<QByteArray>& urls, const QList<FileItem>& items) {
    QSet<QByteArray> out;
    if (urls.isEmpty()) return out;
    QSet<QByteArray> keys;
    keys.reserve(urls.size());
    for (const QByteArray& u : urls) keys.insert(pathKey(u));
    for (const FileItem& i : items)
        if (keys.contains(pathKey(i.url))) out.insert(i.url);
    return out;
}

}  // namespace brindlex
