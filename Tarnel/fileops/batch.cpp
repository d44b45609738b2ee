// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/batch.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/primitives.h"
#include "fileops/undointent.h"
#include "platform/trash.h"

namespace brindlex::FileOps {

namespace {

// The empty third field means no folder to retry into, since these batches work on an item where
// it lies; the final true marks the item as worth trying again.
FileFailure retryableFailure(const QByteArray& item, QString reason) {
    return FileFailure{item, std::move(reason), std::nullopt, true};
}

QString goneText() { return Lq("原文件已不在（可能已移动或删除）"); }

// Workers of one trash batch, the task's own thread included.
constexpr std::size_t kTrashWorkers = 8;

}  // namespace

// A "/" would let a rename move the item into another folder, and a NUL would end the path early
// in a system call, so both are refused along with the two names that stand for folders.
bool isOneComponent(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

FileTaskOutcome trashItems(const std::vector<QByteArray>& items, FileTaskControl& control, UndoIntent* intent) {
    control.setItemsTotal(static_cast<std::int64_t>(items.size()));
    // Each move waits for its .trashinfo to reach the disk; several workers
    // let the file system commit those writes together. Every worker takes
    // the next item only while the task is not cancelled, so an item is
    // handled completely or not at all, and the outcome keeps list order.
    struct Result {
        // Stays false for an item no worker claimed before a cancel; such an item ends up in
        // neither the failures nor the completed lists.
        bool handled = false;
        std::optional<FileFailure> failure;
        QByteArray trashed;
        std::optional<FileIdentity> identity;
    };
    // Sized before any thread starts and never resized, so each worker can write its own slot
    // without a lock.
    std::vector<Result> results(items.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    auto work = [&] {
        for (;;) {
            if (control.isCancelled()) {
                cancelled = true;
                return;
            }
            // The atomic increment hands every worker a different index. The counter may run past
            // the end, which just ends that worker.
            const std::size_t i = next++;
            if (i >= items.size()) return;
            const QByteArray& item = items[i];
            Result& r = results[i];
            control.setCurrentName(item);
            if (!itemExists(item)) {
                r.failure = retryableFailure(item, goneText());
            } else if (OpResult<QByteArray> t = trashItem(item); t.ok()) {
                r.trashed = t.value;
                r.identity = fileIdentityOf(t.value);
                // Written right after the move, not at the end of the batch, and possibly by
                // several workers at once.
                if (intent) intent->finished(item, {FileAction::make(UndoKind::trash, item, r.trashed, r.identity)});
            } else {
                // Trying again cannot move what is in the Trash already.
                r.failure = FileFailure{item, errorMessage(*t.error), std::nullopt,
                                        !platform::isInsideTrash(std::filesystem::path(item.toStdString()))};
            }
            r.handled = true;
            control.itemFinished(control.finishItem());
        }
    };
    // One helper for every 16 items, at most seven beside this thread: 15 items start none, 40
    // start two, 112 or more start seven.
    const std::size_t helpers = std::min<std::size_t>(items.size() / 16, kTrashWorkers - 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    // The results may be read only after every join, which also makes the workers' writes visible
    // here.
    for (std::thread& t : threads) t.join();

    FileTaskOutcome out;
    // Can be true with every item handled, because a worker tests the flag once more before it
    // finds the list used up.
    out.cancelled = cancelled;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Result& r = results[i];
        if (!r.handled) continue;
        if (r.failure) {
            out.failures.push_back(std::move(*r.failure));
            continue;
        }
        out.actions.push_back(FileAction::make(UndoKind::trash, items[i], r.trashed, r.identity));
        out.completed.push_back(r.trashed);
        out.completedSources.push_back(items[i]);
    }
    return out;
}

FileTaskOutcome renameItems(const std::vector<std::pair<QByteArray, QByteArray>>& renames, FileTaskControl& control) {
    FileTaskOutcome out;
    control.setItemsTotal(static_cast<std::int64_t>(renames.size()));
    std::set<QByteArray> taken;
    for (const auto& [item, name] : renames) {
        if (control.isCancelled()) {
            out.cancelled = true;
            break;
        }
        const QByteArray folder = parentPath(item);
        if (!isOneComponent(name)) {
            // Not retryable, since the same name would be refused again.
            out.failures.push_back(
                FileFailure{item, Lq("名字不合法：%@", QFile::decodeName(name)), std::nullopt, false});
        } else if (!itemExists(item)) {
            out.failures.push_back(retryableFailure(item, goneText()));
        } else if (name != lastComponent(item)) {
            // The free name is only a forecast: should another process take it before the rename,
            // renameExclusive fails and the item is reported as retryable. An item that already
            // bears its name skips this branch and counts as finished, with no action recorded.
            const QByteArray free = uniqueURL(folder, name, taken);
            const QByteArray target = childPath(folder, free);
            if (OpStatus s = renameExclusive(item, target); !s) {
                out.failures.push_back(retryableFailure(item, errorMessage(*s.error)));
            } else {
                out.actions.push_back(FileAction::make(UndoKind::rename, item, target));
                out.completed.push_back(target);
                out.completedSources.push_back(item);
                taken.insert(free);
            }
        }
        control.itemFinished(control.finishItem());
    }
    return out;
}

}  // namespace brindlex::FileOps
