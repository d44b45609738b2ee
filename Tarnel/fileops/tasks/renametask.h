// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming one item as a file task ("正在重命名"): the completion records the
// rename for undo, re-lists the panes, selects the item and writes the
// outcome into the status text (with `quiet`, only failures are told).
// The name was checked by the caller. Renaming many items at once
// ("正在批量改名") is one task and one undo entry: each item gets its new
// name in its own folder (a name taken on disk gets the first free
// numbered variant), the panes are re-listed, the renamed items selected,
// and failures are reported with a retry of the failed ones. Main thread.
#pragma once

#include <utility>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/taskhost.h"

namespace brindlex {

void renameTask(const TaskHostPtr& host, const QByteArray& item, const QString& name, bool quiet);
// The renames are (item, new name) pairs; `done` (main thread, optional)
// runs once the task has ended and its outcome was reported.
void batchRenameTask(const TaskHostPtr& host, const std::vector<std::pair<QByteArray, QByteArray>>& renames,
                     std::function<void()> done = {});

}  // namespace brindlex
