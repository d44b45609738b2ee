// SPDX-License-Identifier: GPL-3.0-or-later
// Recording what a finished file task changed, for undo: the one recorder
// every task calls from its completion. It appends the undo entry to the
// host's journal (under the task's intent id, whose record then goes),
// journals a move or rename inside an authorised workspace as a transaction
// of the core where the agents see it, and tells the host of moved items.
// It needs no window: a task whose window closed records all the same, and
// the next window's Undo offers the entry. Main thread.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/records.h"
#include "fileops/taskhost.h"
#include "fileops/undointent.h"

namespace brindlex {

// True when the entry was written, or there was nothing to write. False
// when the journal could not be written; the change
// itself stays done, and the caller says so.
bool recordUndo(TaskHost& host, const QString& name, UndoKind kind,
                const std::vector<std::pair<QByteArray, QByteArray>>& pairs,
                const std::optional<std::vector<UndoStep>>& steps = std::nullopt, UndoIntent* intent = nullptr);
bool recordUndo(TaskHost& host, const QString& name, const CompactedActions& actions, UndoIntent* intent = nullptr);
// Compacts the actions under the preferred kind and records them; true when
// there was nothing to record. The intent goes either way.
bool recordActions(TaskHost& host, const QString& name, const std::vector<FileAction>& actions, UndoKind preferred,
                   UndoIntent* intent = nullptr);

// The status of a completion whose undo entry could not be written.
QString undoNotSavedText();

}  // namespace brindlex
