// SPDX-License-Identifier: GPL-3.0-or-later
// Drop zones of sidebar rows.
#include "navigation/sidebardrop.h"

#include <sys/stat.h>

#include <QFile>

#include "browser/pathutil.h"

namespace brindlex {

// Decides from the pointer's height in a row whether a drop lands before, into or after it.
// sidebarDropZone asks allFolders, whose optional predicate replaces the stat call, and answers
// into when the row has no favourite index or a path is not a folder. The reference returned here
// leads to one static record shared by all callers, empty until one assigns it.
std::optional<QByteArray>& draggedFavoritePath() {
    static std::optional<QByteArray> record;
    return record;
}

bool allFolders(const QList<QByteArray>& paths, const std::function<bool(const QByteArray&)>& isFolder) {
    if (paths.isEmpty()) return false;
    for (const QByteArray& p : paths) {
        if (isFolder) {
            if (!isFolder(p)) return false;
            continue;
        }
        struct stat st {};
        if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

SidebarDropZone sidebarDropZone(const QList<QByteArray>& paths, std::optional<int> favoriteIndex, double y,
                                double rowHeight, const QStringList& favorites,
                                const std::function<bool(const QByteArray&)>& isFolder) {
    // Scales y to the 28-unit row: in a row 56 high, y = 20 becomes 10, which is before for a
    // reorder and into for new folders. A height of zero or less leaves y unscaled, so nothing is
    // divided by zero.
    const double at = rowHeight > 0 && rowHeight != 28.0 ? y * 28.0 / rowHeight : y;
    bool reorder = !paths.isEmpty();
    for (const QByteArray& p : paths)
        if (!favorites.contains(QFile::decodeName(standardizedPath(p)))) reorder = false;
    if (!favoriteIndex || !allFolders(paths, isFolder)) return SidebarDropZone::into;
    if (reorder) return at < 14.0 ? SidebarDropZone::before : SidebarDropZone::after;
    if (at < 7.84) return SidebarDropZone::before;
    if (at > 20.16) return SidebarDropZone::after;
    return SidebarDropZone::into;
}

}  // namespace brindlex
