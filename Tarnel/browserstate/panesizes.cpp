// SPDX-License-Identifier: GPL-3.0-or-later
// A pane's folder sizes and its free-space refresh.
#include <algorithm>
#include <optional>
#include <utility>

#include <QPointer>

#include "browser/pathkey.h"
#include "browserstate/foldersizedriver.h"
#include "browserstate/listingpool.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

namespace brindlex {

// Looks for a change first and writes second, both through newSize, so results that change nothing
// emit no signal and leave the revision alone.
void PaneState::applyFolderSizes(const QHash<QByteArray, PendingFolderSize>& results) {
    if (results.isEmpty()) return;
    // The new size of an item, when it changes.
    auto newSize = [&results](const FileItem& item) -> std::optional<qint64> {
        if (!isSizeCandidate(item)) return std::nullopt;
        auto it = results.constFind(pathKey(item.url));
        // A different modification date means the folder changed since it was measured, so that
        // result is ignored.
        if (it == results.cend() || it->modified != item.modified) return std::nullopt;
        // -1 records a measurement that came back empty, as distinct from nullopt, no size at all.
        const qint64 value = it->measure ? it->measure->logical : -1;
        if (item.folderSize() && *item.folderSize() == value) return std::nullopt;
        return value;
    };
    // The listing is shared with the views: copy it only when a size changes.
    if (std::none_of(items_.cbegin(), items_.cend(), [&](const FileItem& i) { return newSize(i).has_value(); })) return;
    QList<FileItem> copy = items_;
    for (FileItem& item : copy)
        if (auto value = newSize(item)) item.setFolderSize(*value);
    setItems(std::move(copy));
    // Only after setItems(), because resort() works on items_.
    if (sortKey_ == SortKey::size) resort();
}

// Without a stored size nothing is assigned, so the views get no needless itemsChanged.
void PaneState::clearFolderSizes() {
    bool any = false;
    for (const FileItem& item : std::as_const(items_))  // no detach: the views share it
        if (item.folderSize()) any = true;
    if (!any) return;
    QList<FileItem> copy = items_;
    for (FileItem& item : copy) item.setFolderSize(std::nullopt);
    setItems(std::move(copy));
    if (sortKey_ == SortKey::size) resort();
}

// `caption` runs on a pool thread and must not touch the pane; it gets a copy of the folder path.
void PaneState::refreshFreeSpace(std::function<QString(const QByteArray&)> caption, std::function<bool()> stillWanted) {
    const QByteArray url = current_;
    QPointer<PaneState> self(this);
    backgroundPool().start([self, url, caption = std::move(caption), stillWanted = std::move(stillWanted)] {
        QString text = caption ? caption(url) : QString();
        postToMain([self, url, text, stillWanted] {
            // The pane may have been destroyed meanwhile, so `self` is tested before anything
            // else.
            if (!self || (stillWanted && !stillWanted())) return;
            // After a move to another folder the caption would describe the wrong one.
            if (self->current_ != url || text.isEmpty()) return;
            self->setFreeSpace(text);
        });
    });
}

}  // namespace brindlex
