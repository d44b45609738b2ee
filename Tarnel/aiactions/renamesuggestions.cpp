// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/renamesuggestions.h"

#include <QFile>
#include <QPointer>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/tasks/renametask.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

// Collects the ticked suggestions of the active pane into one batch rename, or wipes the
// suggestion state from its rows. Applying passes through acceptedRenames(), which leaves out
// unticked rows, rows without a suggestion and names that would stay the same, so an empty result
// means there is nothing to rename. The window's applying flag spans the batch and is lowered by
// the task's callback.
std::vector<std::pair<QByteArray, QByteArray>> acceptedRenames(const QList<FileItem>& items) {
    std::vector<std::pair<QByteArray, QByteArray>> out;
    for (const FileItem& item : items) {
        if (!item.accept || !item.suggestion() || *item.suggestion() == item.name) continue;
        out.emplace_back(item.url, QFile::encodeName(*item.suggestion()));
    }
    return out;
}

void RenameSuggestions::applyAcceptedRenames(BrowserState& window) {
    // One batch at a time: a second one would find every file already renamed.
    if (window.applying() || window.paneSlots().isEmpty()) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    const auto renames = acceptedRenames(pane->items());
    if (renames.empty()) {
        window.setStatus(Lq("没有勾选的改名建议"));
        return;
    }
    // Raised only once there is a batch, and before the task starts, because its callback is what
    // lowers the flag again.
    window.setApplying(true);
    QPointer<BrowserState> guard = &window;
    batchRenameTask(WindowTaskHost::of(window), renames, [guard] {
        if (guard) guard->setApplying(false);
    });
}

void RenameSuggestions::clearSuggestions(BrowserState& window) {
    PaneState* pane = window.activePane();
    if (!pane) return;
    QList<FileItem> items = pane->items();
    bool changed = false;
    for (FileItem& item : items) {
        // Untouched rows are skipped, so a listing with nothing to clear is neither reassigned nor
        // reported.
        if (!item.suggestion() && !item.accept && item.reason().isEmpty() && !item.organizing) continue;
        item.setSuggestion(std::nullopt);
        item.setReason({});
        item.setConf(noConfidence());
        item.accept = false;
        item.organizing = false;
        changed = true;
    }
    if (!changed) return;
    pane->setItems(std::move(items));
    window.setStatus(Lq("已清除改名建议"));
}

}  // namespace brindlex
