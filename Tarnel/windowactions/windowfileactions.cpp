// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/windowfileactions.h"

#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "fileops/undorun.h"
#include "windowactions/windowtaskhost.h"
#include "windowactions/trashactions.h"

namespace brindlex {

// Forwards one window's file operations to the transfer, Trash, clipboard and undo code, adding
// the names and messages that the window shows. Each operation first checks the weakly held
// window. The clipboard ones do so through clipboard(), which builds a short-lived
// ClipboardActions over the pasteboard kept here; without a given pasteboard the system's is used.
WindowFileActions::WindowFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard)
    : window_(&window), pasteboard_(pasteboard ? std::move(pasteboard) : std::make_shared<SystemPasteboard>()) {}

// Built anew for each call, so it takes pasteContent as it is set at that moment. Without a window
// it gives nullopt, and the callers below then do nothing.
std::optional<ClipboardActions> WindowFileActions::clipboard() {
    if (!window_) return std::nullopt;
    return ClipboardActions{*window_, *pasteboard_, pasteContent};
}

void WindowFileActions::transfer(const std::vector<TransferEntry>& entries, TransferMode mode) {
    if (!window_ || entries.empty()) return;
    const bool move = mode == TransferMode::move;
    TransferRequest request;
    request.entries = entries;
    request.mode = mode;
    // Without an active pane the destination stays empty; the entries carry their own
    // destinations, and this folder serves retries.
    request.destination = window_->activePane() ? window_->activePane()->current() : QByteArray();
    request.undoName = move ? LqKey("移动") : LqKey("粘贴");
    // The undo name is kept as a key and looked up only here for display; undoableName() likewise
    // goes through shownUndoName().
    request.reportLabel = Lq(request.undoName.toStdString());
    request.doneMessage = [move](long long n) { return move ? Lq("已移动 %lld 项", n) : Lq("已粘贴 %lld 项", n); };
    brindlex::transfer(*window_, std::move(request));
}

void WindowFileActions::moveToTrash(const std::vector<QByteArray>& items) {
    if (window_) brindlex::moveToTrash(*window_, items);
}

void WindowFileActions::recoverParkedItems() {
    if (recovered_ || !window_) return;
    // Set before the question, so a second call does nothing, even when nothing was found or no
    // askRecovery was set.
    recovered_ = true;
    TempLedger::RecoveryLists lists = TempLedger::prepareRecovery();
    if (lists.empty() || !askRecovery) return;
    TempLedger::restore(lists, askRecovery(lists));
}

void WindowFileActions::copySelection() {
    if (auto c = clipboard()) c->copySelection();
}
void WindowFileActions::cutSelection() {
    if (auto c = clipboard()) c->cutSelection();
}
void WindowFileActions::copyPaths(PathCopyStyle style) {
    if (auto c = clipboard()) c->copyPaths(style);
}
void WindowFileActions::paste(bool asMove) {
    if (auto c = clipboard()) c->paste(asMove);
}
void WindowFileActions::duplicateSelection() {
    if (auto c = clipboard()) c->duplicateSelection();
}

void WindowFileActions::undo() {
    if (!window_) return;
    UndoJournal& journal = window_->journal();
    // Announces the undo only when none is running and there is something to undo. startUndo() is
    // called in either case, and its outcome reaches the window through undoFinished().
    if (!journal.isUndoing && journal.peekUndoable()) window_->setStatus(Lq("正在撤销…"));
    QPointer<BrowserState> weak = window_;
    startUndo(journal, [weak](const UndoOutcome& outcome, const std::optional<UndoableRecord>& record) {
        if (weak) weak->undoFinished(outcome, record);
    });
}

QString WindowFileActions::undoableName() {
    if (!window_) return {};
    UndoJournal& journal = window_->journal();
    // While an undo runs no name is offered, as if there were nothing to undo.
    if (journal.isUndoing) return {};
    auto r = journal.peekUndoable();
    return r ? shownUndoName(r->name) : QString();
}

}  // namespace brindlex
