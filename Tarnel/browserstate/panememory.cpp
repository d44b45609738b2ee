// SPDX-License-Identifier: GPL-3.0-or-later
// Per-folder view memory: the selection and scroll anchor a pane had in the
// folders it left (the 64 most recent), given back on Back and Forward, and
// the pending scroll restore that the file table applies once it shows the
// folder's rows.
#include <algorithm>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "browserstate/panetable.h"

namespace brindlex {

namespace {
// Counts distinct folder keys: remembering a 65th folder drops the one left longest ago, while
// leaving a known folder again just moves it to the recent end.
constexpr int kFolderMemoryLimit = 64;
}

PaneTableRegistry& PaneTableRegistry::shared() {
    static PaneTableRegistry registry;
    return registry;
}

void PaneTableRegistry::registerTable(const QUuid& pane, std::weak_ptr<PaneTable> table) {
    std::lock_guard<std::mutex> g(lock_);
    tables_.insert(pane, std::move(table));
}

void PaneTableRegistry::unregisterTable(const QUuid& pane) {
    std::lock_guard<std::mutex> g(lock_);
    tables_.remove(pane);
}

// The map holds weak pointers, so it keeps no table alive; an unknown pane and a destroyed table
// both give null.
std::shared_ptr<PaneTable> PaneTableRegistry::table(const QUuid& pane) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = tables_.find(pane);
    return it == tables_.end() ? nullptr : it.value().lock();
}

// Records the first visible row and its top relative to the viewport. With the view at 105 and
// that row at 100, delta is -5; if the row later sits at 140, applyScrollAnchor scrolls to 140 + 5
// = 145.
std::optional<ScrollAnchor> scrollAnchor(const PaneTable& table) {
    if (!table.hasCoordinator() || table.rows().isEmpty()) return std::nullopt;
    const QRectF visible = table.visibleRect();
    if (visible.top() <= 1.0) return std::nullopt;
    const auto [first, count] = table.rowsInRect(visible);
    if (count <= 0 || first < 0 || first >= table.rows().size()) return std::nullopt;
    return ScrollAnchor{table.rows()[first].url, table.rectOfRow(first).top() - visible.top()};
}

bool applyScrollAnchor(const ScrollAnchor& anchor, PaneTable& table) {
    if (!table.hasCoordinator()) return false;
    const auto row = table.row(anchor.url);
    if (!row) return false;
    if (!table.hasScrollView()) return false;
    const double y = std::max(0.0, table.rectOfRow(*row).top() - anchor.delta);
    table.scrollToY(y);
    return true;
}

void PaneState::rememberFolderView() {
    // A folder left while loading or after a failure keeps the entry it had before.
    if (phase_.kind != LoadPhase::Kind::loaded) return;
    const QByteArray key = pathKey(current_);
    folderMemory.insert(key, FolderViewMemory{selection_.set(), captureScrollAnchor()});
    // Removing the key first keeps it in the order list once, so trimming from the front cannot
    // drop a folder that was just revisited.
    folderMemoryOrder.removeAll(key);
    folderMemoryOrder.append(key);
    while (folderMemoryOrder.size() > kFolderMemoryLimit) folderMemory.remove(folderMemoryOrder.takeFirst());
}

void PaneState::prepareFolderRestore(const QByteArray& folder, bool restore) {
    // Cleared even without a restore, so an anchor meant for another folder does not linger.
    scrollRestore.reset();
    if (!restore) return;
    const QByteArray key = pathKey(folder);
    auto it = folderMemory.constFind(key);
    if (it == folderMemory.constEnd()) return;
    // A selection already pending wins over the remembered one; applyListing applies it once the
    // items are in.
    if (pendingSelection.isEmpty()) pendingSelection = it->selection;
    if (it->scroll) scrollRestore = PendingScrollRestore{key, *it->scroll};
}

std::optional<ScrollAnchor> PaneState::captureScrollAnchor() const {
    auto table = PaneTableRegistry::shared().table(id_);
    if (!table || !table->hasCoordinator() || table->pane() != this || table->rows().isEmpty()) return std::nullopt;
    // The table can still show another folder's rows after current_ has changed, so the first
    // row's parent decides whether its scroll position belongs here.
    const QByteArray shownFolder = pathKey(parentPath(table->rows().first().url));
    if (shownFolder != pathKey(current_)) return std::nullopt;
    return scrollAnchor(*table);
}

void PaneState::prepareScrollRestore() {
    if (auto anchor = captureScrollAnchor())
        scrollRestore = PendingScrollRestore{pathKey(current_), *anchor};
    else
        scrollRestore.reset();
}

bool PaneState::applyPendingScroll(PaneTable& table, const QByteArray& folder) {
    if (!scrollRestore) return false;
    if (scrollRestore->folderKey != pathKey(folder)) {
        scrollRestore.reset();
        return false;
    }
    if (applyScrollAnchor(scrollRestore->anchor, table)) {
        scrollRestore.reset();
        return true;
    }
    // The rows may still be coming, so the restore stays pending for a later call.
    if (phase_.kind != LoadPhase::Kind::loaded || !table.hasCoordinator() || table.rows().isEmpty()) return false;
    // Loaded rows without a usable anchor end the attempt, so a later call does not make the view
    // jump.
    scrollRestore.reset();
    return false;
}

void BrowserState::applyFolderViewMode(PaneState* pane) {
    if (slots_.isEmpty()) return;
    // The clamp needs at least one slot, hence the empty check above.
    const PaneSlot& slot = slots_[std::clamp(activeIndex_, 0, static_cast<int>(slots_.size()) - 1)];
    if (slot.shown() != pane) return;
    const auto text = store().folderViewMode(pane->current());
    if (!text) return;
    const auto mode = viewModeFromRaw(*text);
    if (!mode || *mode == viewMode_) return;
    // Raised around setViewMode so that code it runs can tell a folder's stored mode being
    // applied.
    applyingFolderView = true;
    setViewMode(*mode);
    applyingFolderView = false;
}

}  // namespace brindlex
