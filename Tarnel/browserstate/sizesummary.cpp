// SPDX-License-Identifier: GPL-3.0-or-later
// Selection size totals and text; the free-space refresh.
#include "browserstate/sizesummary.h"

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"

namespace brindlex {

// Totals the sizes of the active pane's selection, words the result, and refreshes free space once
// changes settle. Window signals reach watchActivePane(), which moves the pane connections and
// calls evaluate(); a new trigger there restarts the timer, and fire() hands the work to the pane.
// generation_ joins both ends: a caption is wanted only while the number captured in fire() is
// still current.
QString selectionSummaryText(long long count, std::int64_t bytes, long long uncountedFolders) {
    if (bytes < 1) return count == 1 ? Lq("选中 1 项") : Lq("选中 %lld 项", count);
    QString text = count == 1 ? Lq("选中 1 项，共 %@", formatSize(bytes)) : Lq("选中 %lld 项，共 %@", count, formatSize(bytes));
    if (uncountedFolders == 1)
        text += Lq("（不含 1 个未计算的文件夹）");
    else if (uncountedFolders > 1)
        text += Lq("（不含 %lld 个未计算的文件夹）", uncountedFolders);
    return text;
}

BrowserState::SizeTotals BrowserState::selectionSizeTotals() {
    SizeTotals t;
    const auto& cached = listing_->cachedFolderSize;
    for (const FileItem& item : activePane()->selectedItems()) {
        // A package is sized like a folder even when isDir is false, so its item.size is not used.
        if (!item.isDir && !item.isPackage) {
            t.bytes += item.size;
        } else if (item.isSymlink || item.isAlias) {
            // Links and aliases to folders add no bytes and are not reported as uncounted either.
            continue;
        } else if (item.folderSize() && *item.folderSize() >= 0) {
            t.bytes += *item.folderSize();
        } else if (auto hit = cached ? cached(pathKey(item.url), item.modified) : std::nullopt) {
            // The lookup takes the modification time as well as the path; without a cache function
            // the folder counts as uncounted.
            t.bytes += *hit;
        } else {
            ++t.uncountedFolders;
        }
    }
    return t;
}

FreeSpaceRefresh::FreeSpaceRefresh(BrowserState& window, Caption caption, int delayMs)
    : window_(&window), caption_(std::move(caption)) {
    if (!caption_) caption_ = window.listingServices()->freeSpaceCaption;
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, &FreeSpaceRefresh::fire);
    connect(&window, &BrowserState::slotsChanged, this, &FreeSpaceRefresh::watchActivePane);
    connect(&window, &BrowserState::activeIndexChanged, this, &FreeSpaceRefresh::watchActivePane);
    watchActivePane();
}

FreeSpaceRefresh::~FreeSpaceRefresh() = default;

void FreeSpaceRefresh::watchActivePane() {
    if (!window_ || window_->paneSlots().isEmpty()) return;
    PaneState* pane = window_->activePane();
    // Reconnecting to the same pane would stack connections and run evaluate() several times per
    // signal.
    if (pane != watched_.data()) {
        disconnect(currentConn_);
        disconnect(itemsConn_);
        watched_ = pane;
        currentConn_ = connect(pane, &PaneState::currentChanged, this, &FreeSpaceRefresh::evaluate);
        itemsConn_ = connect(pane, &PaneState::itemsChanged, this, &FreeSpaceRefresh::evaluate);
    }
    evaluate();
}

void FreeSpaceRefresh::evaluate() {
    PaneState* pane = watched_.data();
    if (!pane) return;
    const Trigger t{pane->id(), pane->current(), pane->itemsRevision()};
    // A signal that leaves pane, folder and revision alone must not push the pending refresh back.
    if (t == trigger_) return;
    trigger_ = t;
    ++generation_;  // a caption still being made for the old trigger is dropped
    timer_.start();
}

void FreeSpaceRefresh::fire() {
    PaneState* pane = watched_.data();
    if (!pane) return;
    ++fired_;
    const long long gen = generation_;
    // The check handed to the pane may be called after this object is gone, hence the weak
    // pointer.
    QPointer<FreeSpaceRefresh> self(this);
    pane->refreshFreeSpace(caption_, [self, gen] { return self && self->generation_ == gen; });
}

}  // namespace brindlex
