// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing the newest entry of the undo journal: a file task "正在撤销" that
// turns the entry back into single actions, checks each item before it
// touches it, reverses what it safely can (nothing is ever overwritten),
// skips the rest with a reason, and closes the entry with an "undone" line.
// An entry whose every item fails is offered once more and given up at the
// second attempt in a row; a cancelled run records what it did not reach as
// a new entry. At most one undo runs in the process.
//
// Existence is always tested with lstat, so a moved or trashed dangling
// link is undone like any item; an item in the Trash whose identity is not
// the recorded one is left where it is (another program trashed it under
// the same name).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"
#include "fileops/undojournal.h"

namespace brindlex {

struct UndoOutcome {
    enum class Kind { full, partial, none };
    Kind kind = Kind::none;
    long long count = 0;    // full: actions reversed; partial: done
    long long skipped = 0;  // partial
    std::optional<QString> reason;  // partial: the first failure; none: the text to show

    static UndoOutcome full(long long n) { return {Kind::full, n, 0, std::nullopt}; }
    static UndoOutcome partial(long long done, long long skipped, std::optional<QString> reason) {
        return {Kind::partial, done, skipped, std::move(reason)};
    }
    static UndoOutcome none(QString reason) { return {Kind::none, 0, 0, std::move(reason)}; }
};

struct UndoRunResult {
    long long done = 0;
    std::vector<QByteArray> skipped;
    std::vector<QString> reasons;
    bool cancelled = false;
    std::vector<FileAction> remaining;
};

// The result of reversing one action.
struct UndoStepResult {
    enum class Kind { reversed, failed, cancelled };
    Kind kind = Kind::reversed;
    QString reason;
};

using TrashOperation = std::function<OpResult<QByteArray>(const QByteArray&)>;

// The actions of a record in the order the undo takes them.
std::vector<FileAction> undoActions(const UndoableRecord& record);
UndoRunResult performUndo(const UndoableRecord& record, const TrashOperation& trash, FileTaskControl& control);
UndoStepResult undoAction(const FileAction& action, const std::map<QByteArray, FileIdentity>& identities,
                          const TrashOperation& trash, FileTaskControl& control);

// Main thread: writes the outcome into the journal.
UndoOutcome finishUndo(UndoJournal& journal, const UndoableRecord& record, const UndoRunResult& result);
bool markUndone(UndoJournal& journal, const UndoableRecord& record, const std::vector<QByteArray>& skipped);
void markCollaborationUndone(const UndoableRecord& record);

using UndoCompletion = std::function<void(const UndoOutcome&, const std::optional<UndoableRecord>&)>;
// Starts the undo of the newest entry as a file task; the completion runs
// once on the main thread (at once when nothing can start).
void startUndo(UndoJournal& journal, UndoCompletion completion);

// The stamp of an item's modification time in nanoseconds (lstat), or
// nothing when lstat fails.
std::optional<std::int64_t> modificationStamp(const QByteArray& path);

}  // namespace brindlex
