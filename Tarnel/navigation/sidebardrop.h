// SPDX-License-Identifier: GPL-3.0-or-later
// Where a drag over a sidebar row would land: before or after a favourite
// (folders become favourites there, favourites move there) or into the
// row's folder. Zones are measured on a 28-unit row: favourites being
// reordered split it at 14; new folders over a favourite get the outer 28 %
// on each side, the middle going into the folder. The record of the
// favourite being dragged is one for the process. Main thread.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace brindlex {

enum class SidebarDropZone { before, into, after };

std::optional<QByteArray>& draggedFavoritePath();

// Whether every path is an existing folder (links to folders count); false
// for none.
bool allFolders(const QList<QByteArray>& paths, const std::function<bool(const QByteArray&)>& isFolder = {});

// `y` in the row's own units of `rowHeight`.
SidebarDropZone sidebarDropZone(const QList<QByteArray>& paths, std::optional<int> favoriteIndex, double y,
                                double rowHeight, const QStringList& favorites,
                                const std::function<bool(const QByteArray&)>& isFolder = {});

// The favourites index a drop in that zone of the favourite at `index` takes.
inline int favoriteInsertIndex(int index, SidebarDropZone zone) {
    return zone == SidebarDropZone::after ? index + 1 : index;
}

}  // namespace brindlex
