// SPDX-License-Identifier: GPL-3.0-or-later
// FileActions: the one interface through which the windows and views reach
// the file operations (paste, drops, the Trash, the launch recovery). The
// window model holds one; UI tests use a recording fake. Implementations
// run the work as file tasks and report through the window's model.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/planning.h"
#include "fileops/records.h"

namespace brindlex {

// The forms in which Copy Path writes paths, in menu order.
enum class PathCopyStyle { full, tilde, quoted, name };
QString pathCopyStyleTitle(PathCopyStyle style);

class FileActions {
public:
    virtual ~FileActions() = default;

    // Runs the planned entries as one copy or move task, asking about name
    // conflicts first.
    virtual void transfer(const std::vector<TransferEntry>& entries, TransferMode mode) = 0;
    // Moves the items to the Trash as one task.
    virtual void moveToTrash(const std::vector<QByteArray>& items) = 0;
    // Offers back the items that an interrupted replace or rename left
    // parked (once per process, after the first window is shown).
    virtual void recoverParkedItems() = 0;

    // The clipboard actions on the active pane's selection and folder.
    virtual void copySelection() = 0;
    virtual void cutSelection() = 0;
    virtual void copyPaths(PathCopyStyle style) = 0;
    virtual void paste(bool asMove) = 0;
    virtual void duplicateSelection() = 0;
    // Reverses the newest undoable operation (of any window), showing the
    // outcome in this window's status text.
    virtual void undo() = 0;
    // The title of what undo() would reverse; empty when nothing can be
    // undone now (an undo running, or an empty journal).
    virtual QString undoableName() = 0;

    // Plans a paste or drop and hands what is to be done to transfer(); the
    // plan comes back for the caller to report refusals and items already in
    // place. Nothing is started when no entry remains.
    FileOps::TransferPlan copyOrMove(const std::vector<QByteArray>& sources, const QByteArray& destination,
                                     TransferMode mode) {
        FileOps::TransferPlan plan = FileOps::planTransfer(sources, destination, mode);
        if (!plan.entries.empty()) transfer(plan.entries, mode);
        return plan;
    }
};

}  // namespace brindlex
