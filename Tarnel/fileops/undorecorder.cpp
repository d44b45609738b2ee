// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/undorecorder.h"

#include "common/loctext.h"
#include "fileops/undojournal.h"
#include "fileops/workspacetx.h"

namespace brindlex {

// Turns the outcome of a finished file task into one undo entry in the host's journal. Action
// lists are compacted first, and all routes end in the recordUndo that takes pairs; an empty step
// list from the compaction is passed on as no steps. The intent is closed once the entry is
// written or when there is nothing to record.
QString undoNotSavedText() { return Lq("已完成，但撤销记录未能保存"); }

bool recordUndo(TaskHost& host, const QString& name, UndoKind kind,
                const std::vector<std::pair<QByteArray, QByteArray>>& pairs,
                const std::optional<std::vector<UndoStep>>& steps, UndoIntent* intent) {
    if (pairs.empty()) {
        if (intent) intent->close();
        return true;
    }
    std::optional<QString> tx;
    // This runs before the journal write because the entry stores the transaction's id, by which a
    // later undo finds the transaction and marks it undone.
    if (kind == UndoKind::move || kind == UndoKind::rename) {
        host.itemsMoved(pairs);
        if (auto id = recordWorkspaceTransaction(kind, pairs)) tx = QString::fromStdString(*id);
    }
    const bool written =
        host.journal().record(name, kind, pairs, steps, tx, {}, intent ? intent->id() : QString()).has_value();
    // Unwritten (a full disk): the intent stays, and the next start records it.
    if (written && intent) intent->close();
    return written;
}

bool recordUndo(TaskHost& host, const QString& name, const CompactedActions& actions, UndoIntent* intent) {
    std::optional<std::vector<UndoStep>> steps;
    if (!actions.steps.empty()) steps = actions.steps;
    return recordUndo(host, name, actions.kind, actions.pairs, steps, intent);
}

bool recordActions(TaskHost& host, const QString& name, const std::vector<FileAction>& actions, UndoKind preferred,
                   UndoIntent* intent) {
    if (auto compact = compactActions(actions, preferred)) return recordUndo(host, name, *compact, intent);
    if (intent) intent->close();
    return true;
}

}  // namespace brindlex
