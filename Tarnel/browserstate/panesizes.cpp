// SPDX-License-Identifier: GPL-3.0-or-later
// A pane's folder sizes and its free-space refresh.
#include <QPointer>

#include "browser/pathkey.h"
#include "browserstate/foldersizedriver.h"
#include "browserstate/listingpool.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

namespace brindlex {

void PaneState::applyFolderSizes(const QHash<QByteArray, PendingFolderSize>& results) {
    if (results.isEmpty()) return;
    QList<FileItem> copy = items_;
    bool changed = false;
    for (FileItem& item : copy) {
        if (!isSizeCandidate(item)) continue;
        auto it = results.constFind(pathKey(item.url));
        if (it == results.cend() || it->modified != item.modified) continue;
        const qint64 value = it->measure ? it->measure->logical : -1;
        if (item.folderSize && *item.folderSize == value) continue;
        item.folderSize = value;
        changed = true;
    }
    if (!changed) return;
    setItems(std::move(copy));
    if (sortKey_ == SortKey::size) resort();
}

void PaneState::clearFolderSizes() {
    bool any = false;
    for (const FileItem& item : items_)
        if (item.folderSize) any = true;
    if (!any) return;
    QList<FileItem> copy = items_;
    for (FileItem& item : copy) item.folderSize.reset();
    setItems(std::move(copy));
    if (sortKey_ == SortKey::size) resort();
}

void PaneState::refreshFreeSpace(std::function<QString(const QByteArray&)> caption, std::function<bool()> stillWanted) {
    const QByteArray url = current_;
    QPointer<PaneState> self(this);
    backgroundPool().start([self, url, caption = std::move(caption), stillWanted = std::move(stillWanted)] {
        QString text = caption ? caption(url) : QString();
        postToMain([self, url, text, stillWanted] {
            if (!self || (stillWanted && !stillWanted())) return;
            if (self->current_ != url || text.isEmpty()) return;
            self->setFreeSpace(text);
        });
    });
}

}  // namespace brindlex
