// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/windowfileactions.h"

#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "fileops/undorun.h"
#include "windowactions/transfers.h"

namespace brindlex {

WindowFileActions::WindowFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard)
    : window_(&window), pasteboard_(pasteboard ? std::move(pasteboard) : std::make_shared<SystemPasteboard>()) {}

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
    request.destination = window_->activePane() ? window_->activePane()->current() : QByteArray();
    request.undoName = move ? Lq("移动") : Lq("粘贴");
    request.reportLabel = request.undoName;
    request.doneMessage = [move](long long n) { return move ? Lq("已移动 %lld 项", n) : Lq("已粘贴 %lld 项", n); };
    brindlex::transfer(*window_, std::move(request));
}

void WindowFileActions::moveToTrash(const std::vector<QByteArray>& items) {
    if (!window_ || items.empty()) return;
    QPointer<BrowserState> weak = window_;
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在移到废纸篓"),
        [items](FileTaskControl& c) {
            FileTaskOutcome out;
            c.setItemsTotal(static_cast<std::int64_t>(items.size()));
            for (const QByteArray& item : items) {
                if (c.isCancelled()) {
                    out.cancelled = true;
                    break;
                }
                c.setCurrentName(item);
                OpResult<QByteArray> r = FileOps::trashItem(item);
                if (r.ok()) {
                    out.actions.push_back(FileAction::make(UndoKind::trash, item, r.value, fileIdentityOf(r.value)));
                    out.completed.push_back(r.value);
                } else {
                    out.failures.push_back(FileFailure{item, errorMessage(*r.error), std::nullopt, false});
                }
                c.finishItem();
            }
            return out;
        },
        [weak](FileTaskOutcome outcome) {
            if (!weak) return;
            weak->reloadPanes();
            bool saved = true;
            if (auto compact = compactActions(outcome.actions, UndoKind::trash))
                saved = weak->recordUndo(Lq("移到废纸篓"), *compact);
            QString message = transferSummary(Lq("已移到废纸篓 %lld 项", static_cast<long long>(outcome.completed.size())),
                                              0, outcome.cancelled, static_cast<long long>(outcome.failures.size()));
            weak->setStatus(saved ? message : Lq("已完成，但撤销记录未能保存"));
            FileTaskCenter::shared().noteFailures(outcome.failures);
        });
}

void WindowFileActions::recoverParkedItems() {
    if (recovered_ || !window_) return;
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
    if (!journal.isUndoing && journal.peekUndoable()) window_->setStatus(Lq("正在撤销…"));
    QPointer<BrowserState> weak = window_;
    startUndo(journal, [weak](const UndoOutcome& outcome, const std::optional<UndoableRecord>& record) {
        if (weak) weak->undoFinished(outcome, record);
    });
}

QString WindowFileActions::undoableName() {
    if (!window_) return {};
    UndoJournal& journal = window_->journal();
    if (journal.isUndoing) return {};
    auto r = journal.peekUndoable();
    return r ? r->name : QString();
}

}  // namespace brindlex
