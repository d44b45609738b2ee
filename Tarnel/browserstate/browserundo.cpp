// SPDX-License-Identifier: GPL-3.0-or-later
// After a file operation: re-listing the panes, the outcome of an undo, and
// the folder context that creating actions need.
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/undojournal.h"
#include "fileops/undorun.h"

namespace brindlex {

// Picks the window's own undo journal when one is set, re-lists the open tabs after an undo and
// words its outcome in the status line, and starts a search by changing the active pane's search
// state and then raising the focus tick.
UndoJournal& BrowserState::journal() const { return undoJournal ? *undoJournal : UndoJournal::shared(); }

void BrowserState::reloadPanes() {
    // Tabs whose load is still deferred are skipped, so re-listing does not force them to be read.
    for (const PaneSlot& slot : slots_)
        for (const PanePtr& tab : slot.tabs)
            if (!tab->deferredLoad) tab->load(true);
}

void BrowserState::undoFinished(const UndoOutcome& outcome, const std::optional<UndoableRecord>& record) {
    // Comes before the switch, so the panes are re-listed even when nothing was undone.
    reloadPanes();
    switch (outcome.kind) {
        case UndoOutcome::Kind::full: setStatus(Lq("已撤销：%@", record ? shownUndoName(record->name) : QString())); break;
        case UndoOutcome::Kind::partial:
            setStatus(Lq("已撤销 %lld 项，%lld 项跳过（%@）", outcome.count, outcome.skipped,
                         outcome.reason.value_or(Lq("文件已被移动或原位置被占用"))));
            break;
        case UndoOutcome::Kind::none: setStatus(outcome.reason.value_or(QString())); break;
    }
}

bool BrowserState::requireFolderContext() {
    PaneState* pane = activePane();
    // With no active pane the check passes; a refusal needs a pane whose scope is not folder.
    if (pane && pane->search().scope() != SearchScope::folder) {
        setStatus(Lq("搜索结果里没有「当前文件夹」，请先退出搜索或进入一个文件夹"));
        return false;
    }
    return true;
}

void BrowserState::beginSearch(SearchScope scope) {
    activePane()->search().setScope(scope);
    setFilterFocusTick(filterFocusTick() + 1);
}

void BrowserState::searchContents() { beginSearch(SearchScope::content); }

void BrowserState::showSearch() {
    activePane()->search().setBarVisible(true);
    setFilterFocusTick(filterFocusTick() + 1);
}

}  // namespace brindlex
