// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and move transfers: scan the destinations off the main thread, ask
// the host about conflicts, run one file task ("正在拷贝"/"正在移动") whose
// worker executes the entries with byte progress and keeps the task's
// intent record item by item, and on completion record the undo entry,
// re-list the panes, select the results, write the summary into the status
// text and leave a failure report with a retry grouped by folder.
//
// States of one transfer: asked → scanning → (asking →) running → done.
// asked: queued to the main thread; a host whose window went ends it here,
// untouched. scanning: the conflict scan on the task pool. asking: the
// host's conflict question; unanswered or stopped ends it untouched.
// running: the file task. done: the completion, which records whether or
// not the window is still there; only what it would show needs the window.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"
#include "fileops/taskhost.h"

namespace brindlex {

class UndoIntent;

struct TransferRequest {
    std::vector<TransferEntry> entries;
    TransferMode mode = TransferMode::copy;
    std::function<void()> beforeStart;  // main thread, right before the task starts
    QByteArray destination;
    QString undoName;     // the key of the undo entry's name (LqKey), shown in the language of the moment
    QString reportLabel;  // localised
    bool selectResults = true;
    std::function<QString(long long)> doneMessage;
    std::vector<FileFailure> earlierFailures;
    // Runs the report's retry on the retryable failures' URLs in place of
    // a new transfer into their folders (none: the transfer's own retry).
    std::function<void(const std::vector<QByteArray>&)> retryHandler;
    // The host's active folder when the action started (set by transfer());
    // results are selected only while the pane still shows it.
    QByteArray startFolder;
    // Applied to the executor's actions before they are recorded for undo.
    std::function<std::vector<FileAction>(std::vector<FileAction>)> actionsTransform;
    // Main thread, once, after the completion, with the task's own outcome;
    // with an empty outcome when the transfer never started (stopped at the
    // conflict question, or the window went before it started).
    std::function<void(const FileTaskOutcome&)> finished;
};

// Returns at once; everything else happens through the host.
void transfer(const TaskHostPtr& host, TransferRequest request);

// Plans the sources into the folder off the main thread (the plan resolves
// and examines paths, which can wait on a slow mount), then transfers what
// is to be done with `request` (its entries and earlier failures are the
// plan's). A plan with nothing to do only says why in the host's status.
void planAndTransfer(const TaskHostPtr& host, std::vector<QByteArray> sources, QByteArray folder,
                     TransferRequest request);

// Asks the host about the conflicts; the completion gets the answers, or
// nothing after the status text said why. Main thread.
void askConflicts(const TaskHostPtr& host, std::vector<FileConflict> conflicts, TransferMode mode,
                  std::function<void(std::optional<ConflictResolution>)> completion);

// The worker of a transfer: executes the entries in order with their
// planned sizes as the task's totals, stopping when the task is cancelled.
// Each entry is written to the intent before it starts and after it ends.
FileTaskOutcome runTransferEntries(const std::vector<TransferEntry>& entries, TransferMode mode,
                                   const ConflictResolution& resolution, FileTaskControl& control,
                                   UndoIntent* intent = nullptr);

// The status line of a finished transfer.
QString transferSummary(const QString& done, long long skipped, bool cancelled, long long failures);
// "reason" or "reason（另有 n 项同样无法处理）" for the refusals of a plan;
// empty when there are none.
QString refusalStatus(const std::vector<FileFailure>& refusals);
// The text of a plan that left nothing to do (refusals, or everything in
// place already); empty when there is nothing to say.
QString emptyPlanStatus(const std::vector<FileFailure>& refusals, bool alreadyInPlace);

}  // namespace brindlex
