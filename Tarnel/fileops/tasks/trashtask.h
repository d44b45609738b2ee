// SPDX-License-Identifier: GPL-3.0-or-later
// The Trash as file tasks: moving items there ("正在移到废纸篓", with the
// task's intent record item by item), putting items back where they were
// trashed from (a move transfer), and emptying every trash of the user
// after the host's window confirmed. Each completion records the undo
// entry, re-lists the panes, writes the summary and reports failures with a
// retry through the host. Main thread; the walks run on the task pool.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "common/habits.h"
#include "fileops/records.h"
#include "fileops/taskhost.h"
#include "platform/trash.h"

namespace brindlex {

// The URL to select once `removed` leave the displayed `order`, or none.
std::optional<QByteArray> selectionAfterRemoval(const QSet<QByteArray>& removed, const QList<QByteArray>& order,
                                                SelectAfterDelete habit);

// What to select once the trash task is done: `item` in `folder`, while the
// active pane still shows it.
struct SelectionAfter {
    QByteArray folder;
    std::optional<QByteArray> item;
};

// Moves the items to the Trash as one file task.
void trashItemsTask(const TaskHostPtr& host, const std::vector<QByteArray>& items, SelectionAfter after = {});

// Removes the items that lie inside a Trash for good, each with its
// .trashinfo, as one file task ("正在删除"); items outside every Trash are
// left alone. Nothing to undo: the caller asked first.
void deleteImmediatelyTask(const TaskHostPtr& host, const std::vector<QByteArray>& items);
// Of `items`, those inside a Trash (below a trash's files/).
std::vector<QByteArray> itemsInsideTrash(const std::vector<QByteArray>& items);

// What putting items back will do: moves of items to their origins, items
// that cannot go back, and items whose origin nobody recorded.
struct PutBackPlan {
    std::vector<TransferEntry> entries;
    std::vector<FileFailure> failures;
    std::vector<QByteArray> noOrigin;
};
PutBackPlan planPutBack(const std::vector<QByteArray>& items, const std::map<QByteArray, QByteArray>& origins);

// Puts the items that lie in a Trash back to their origins: those the undo
// journal recorded, else those their .trashinfo names. Items without a known
// origin go to `unknownOrigins` (also on a retry), after the move started.
void putBackTask(const TaskHostPtr& host, const std::vector<QByteArray>& items,
                 std::function<void(const std::vector<QByteArray>&)> unknownOrigins = {});

// Top-level items in the trashes.
long long trashedItemCount(const std::vector<platform::TrashFolder>& trashes);

// Counts the trashes' items off the main thread, asks `confirm` with the
// count (main thread; none: no) and empties them off the main thread; the
// outcome is the host's status. `trashes` is called off the main thread.
void emptyTrashTask(const TaskHostPtr& host, std::function<bool(long long count)> confirm,
                    std::function<std::vector<platform::TrashFolder>()> trashes = platform::existingTrashes);

}  // namespace brindlex
