// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming one item as a file task ("正在重命名"): the completion records the
// rename for undo, re-lists the panes, selects the item and writes the
// outcome into the status text (with `quiet`, only failures are told).
// The name was checked by the caller. Renaming many items at once is one
// task ("正在重命名") and one undo entry, "改名（N 个）" with N the pairs
// submitted: each item gets its new name in its own folder (a name taken on
// disk gets the first free numbered variant; a name that is not one
// component fails alone with its reason), the panes are re-listed, the
// renamed items selected, and failures are reported, with no retry: the
// rows they came from are listed anew. Main thread.
#pragma once

#include <utility>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/records.h"
#include "fileops/taskhost.h"

namespace brindlex {

void renameTask(const TaskHostPtr& host, const QByteArray& item, const QString& name, bool quiet);
// The renames are (item, new name) pairs; `done` (main thread, optional)
// runs once the task has ended and its outcome was reported.
void batchRenameTask(const TaskHostPtr& host, const std::vector<std::pair<QByteArray, QByteArray>>& renames,
                     std::function<void()> done = {});
// The completion of a batch rename of `submitted` pairs, for tasks that
// rename their own way: records the undo entry, re-lists the panes and
// writes the summary ("已改名 %lld 个（可撤销）" unless `summary` makes
// another of the count of renamed items) with the cancel and failure
// parts. An outcome with nothing done and nothing failed only re-lists.
void finishBatchRename(const TaskHostPtr& host, const FileTaskOutcome& outcome, long long submitted,
                       const std::function<QString(long long renamed)>& summary = {});

}  // namespace brindlex
