// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/trashtask.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include <QFile>
#include <QThreadPool>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "fileops/batch.h"
#include "fileops/filetaskcenter.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/undointent.h"
#include "fileops/undojournal.h"
#include "fileops/undorecorder.h"
#include "platform/filecopy.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {
// Runs the Trash operations in the background and reports their results through the host.
// trashItemsTask and deleteImmediatelyTask each run a file task whose outcome feeds the status
// text, the failure report and a retry that calls the same function again. putBackTask looks up
// origins, lets planPutBack sort the items and hands the moves to transfer. emptyTrashTask instead
// hops between the pool and the main thread without a file task. The helpers here convert between
// byte paths and the filesystem paths that the platform calls take.
fs::path fsPath(const QByteArray& p) { return fs::path(p.toStdString()); }
QByteArray bytes(const fs::path& p) { return QByteArray::fromStdString(p.string()); }
}  // namespace

std::optional<QByteArray> selectionAfterRemoval(const QSet<QByteArray>& removed, const QList<QByteArray>& order,
                                                SelectAfterDelete habit) {
    const auto kept = [&](qsizetype i) { return !removed.contains(order[i]); };
    const qsizetype n = order.size();
    if (habit == SelectAfterDelete::none) return std::nullopt;
    // Looks below the last removed item first, then upwards from it. In the order A B C D E,
    // removing B and D selects E; removing B, D and E leaves nothing below, so C is selected.
    if (habit == SelectAfterDelete::next) {
        qsizetype last = n - 1;
        while (last >= 0 && kept(last)) --last;
        // None of the removed items is in the displayed order, so there is no place to select
        // from.
        if (last < 0) return std::nullopt;
        for (qsizetype i = last + 1; i < n; ++i)
            if (kept(i)) return order[i];
        for (qsizetype i = last - 1; i >= 0; --i)
            if (kept(i)) return order[i];
        return std::nullopt;
    }
    // Other habits mirror this: start at the first removed item, look upwards, then downwards. In
    // A B C D E, removing B and D selects A; removing A and B selects C, since nothing lies above.
    qsizetype first = 0;
    while (first < n && kept(first)) ++first;
    if (first == n) return std::nullopt;
    for (qsizetype i = first - 1; i >= 0; --i)
        if (kept(i)) return order[i];
    for (qsizetype i = first + 1; i < n; ++i)
        if (kept(i)) return order[i];
    return std::nullopt;
}

void trashItemsTask(const TaskHostPtr& host, const std::vector<QByteArray>& items, SelectionAfter after) {
    if (items.empty()) return;
    const QString name = LqKey("移到废纸篓");
    // Begun before the task and shared by both lambdas: the worker hands it to trashItems, and the
    // completion passes it to recordActions with the finished actions.
    std::shared_ptr<UndoIntent> intent = UndoIntent::begin(host->journal(), name, UndoKind::trash);
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在移到废纸篓"), [items, intent](FileTaskControl& c) { return FileOps::trashItems(items, c, intent.get()); },
        [host, after, name, intent](FileTaskOutcome outcome) {
            const bool saved = recordActions(*host, name, outcome.actions, UndoKind::trash, intent.get());
            host->reloadPanes();
            const long long done = static_cast<long long>(outcome.completed.size());
            QString message = transferSummary(Lq("已移到废纸篓 %lld 项", done), static_cast<long long>(outcome.skipped.size()),
                                              outcome.cancelled, static_cast<long long>(outcome.failures.size()));
            // When the undo entry could not be saved, that message takes the place of the summary,
            // because the user can then not count on undoing the move.
            host->setStatus(saved ? message : undoNotSavedText());
            if (!outcome.failures.empty()) {
                std::function<void()> retry;
                // The retry passes no `after`, so it leaves the selection alone when it finishes.
                if (const std::vector<QByteArray> again = retryableURLs(outcome.failures); !again.empty())
                    retry = [host, again] { trashItemsTask(liveHost(host), again); };
                reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", name, done, static_cast<long long>(outcome.failures.size())),
                               outcome.failures, std::move(retry));
            }
            // Comes after reloadPanes, and is skipped when nothing was moved, since the old
            // selection then still has its items.
            if (done > 0 && after.item) host->select(after.folder, {*after.item});
        });
}

std::vector<QByteArray> itemsInsideTrash(const std::vector<QByteArray>& items) {
    std::vector<QByteArray> out;
    for (const QByteArray& item : items)
        if (platform::isInsideTrash(fsPath(item))) out.push_back(item);
    return out;
}

void deleteImmediatelyTask(const TaskHostPtr& host, const std::vector<QByteArray>& items) {
    // This filter decides what may be deleted: removeTree below sees nothing but its result. A
    // retry enters through this function and is filtered again.
    const std::vector<QByteArray> doomed = itemsInsideTrash(items);
    if (doomed.empty()) return;
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在删除"),
        [doomed](FileTaskControl& c) {
            FileTaskOutcome out;
            c.setItemsTotal(static_cast<std::int64_t>(doomed.size()));
            for (const QByteArray& item : doomed) {
                // Cancelling is checked between items. Those already removed stay in completed, so
                // the summary still counts them.
                if (c.isCancelled()) {
                    out.cancelled = true;
                    break;
                }
                c.setCurrentName(item);
                struct ::stat st;
                // lstat does not follow links, so a link whose target is gone still counts as
                // present and is removed like other items.
                if (::lstat(item.constData(), &st) != 0) {
                    out.failures.push_back(FileFailure{item, Lq("原文件已不在（可能已移动或删除）"), std::nullopt, false});
                } else if (platform::FsResult r = platform::removeTree(fsPath(item), nullptr, true); !r) {
                    out.failures.push_back(FileFailure{item, errorMessage(FileOpError::posix(r.err)), std::nullopt, true});
                } else {
                    // Done after the tree is gone. If removal fails, the .trashinfo stays, and
                    // with it the record of where the item came from.
                    platform::forgetTrashInfo(fsPath(item));
                    out.completed.push_back(item);
                }
                // Failed items are counted as finished too, so the item count can reach the total
                // set above.
                c.itemFinished(c.finishItem());
            }
            return out;
        },
        [host](FileTaskOutcome outcome) {
            host->reloadPanes();
            const long long done = static_cast<long long>(outcome.completed.size());
            host->setStatus(transferSummary(Lq("已删除 %lld 项", done), 0, outcome.cancelled,
                                            static_cast<long long>(outcome.failures.size())));
            if (!outcome.failures.empty()) {
                std::function<void()> retry;
                if (const std::vector<QByteArray> again = retryableURLs(outcome.failures); !again.empty())
                    retry = [host, again] { deleteImmediatelyTask(liveHost(host), again); };
                reportFailures(host,
                               Lq("%@：成功 %lld 项，失败 %lld 项", Lq("立即删除"), done,
                                  static_cast<long long>(outcome.failures.size())),
                               outcome.failures, std::move(retry));
            }
        });
}

PutBackPlan planPutBack(const std::vector<QByteArray>& items, const std::map<QByteArray, QByteArray>& origins) {
    PutBackPlan plan;
    for (const QByteArray& item : items) {
        auto it = origins.find(item);
        // Each item ends up in exactly one of the three lists. The origin is checked first, so an
        // item that has vanished and has no known origin lands in noOrigin, not in failures.
        if (it == origins.end()) {
            plan.noOrigin.push_back(item);
            continue;
        }
        struct ::stat st;
        if (::lstat(item.constData(), &st) != 0) {
            plan.failures.push_back(FileFailure{item, Lq("原文件已不在（可能已移动或删除）"), std::nullopt, false});
            continue;
        }
        const QByteArray parent = parentPath(it->second);
        // The item can go back only if its old folder still exists: an origin of /a/b.txt needs /a
        // to be a directory. stat follows links, so a link to a directory will do. `st` is reused,
        // as the item's own data is no longer needed.
        if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            plan.failures.push_back(FileFailure{
                item, Lq("原来所在的文件夹「%@」已不在", QFile::decodeName(lastComponent(parent))), std::nullopt, false});
            continue;
        }
        plan.entries.push_back(TransferEntry{item, it->second, false});
    }
    return plan;
}

void putBackTask(const TaskHostPtr& host, const std::vector<QByteArray>& items,
                 std::function<void(const std::vector<QByteArray>&)> unknownOrigins) {
    const std::vector<QByteArray> inTrash = itemsInsideTrash(items);
    if (inTrash.empty()) return;
    // The journal is asked first. The loop after it consults .trashinfo just for items the journal
    // does not know, so a journal origin is not replaced.
    std::map<QByteArray, QByteArray> origins = UndoJournal::trashOrigins(inTrash, host->journal().readAllEntries());
    // Items other programs trashed: their .trashinfo knows where they were.
    for (const QByteArray& item : inTrash)
        if (!origins.count(item))
            if (auto origin = platform::originOf(fsPath(item))) origins.emplace(item, bytes(*origin));
    PutBackPlan plan = planPutBack(inTrash, origins);
    const QString label = Lq("放回原处");
    const QString undoName = LqKey("放回原处");
    if (!plan.entries.empty()) {
        TransferRequest request;
        request.entries = plan.entries;
        request.mode = TransferMode::move;
        request.undoName = undoName;
        request.reportLabel = label;
        request.selectResults = false;
        request.doneMessage = [](long long n) { return Lq("已放回原处 %lld 项", n); };
        // Items that cannot go back travel with the transfer and appear in its single report. With
        // 3 moves and 1 failure here, a clean run reports 3 done and 1 failed.
        request.earlierFailures = plan.failures;
        // The request has no destination, because each entry has its own target, so a retry
        // grouped by folder would not fit. This handler looks the origins up again and makes a new
        // plan.
        request.retryHandler = [host, unknownOrigins](const std::vector<QByteArray>& urls) {
            putBackTask(liveHost(host), urls, unknownOrigins);
        };
        transfer(host, std::move(request));
    } else if (!plan.failures.empty()) {
        // With no entries there is no transfer to carry the failures, so they are reported here
        // with a success count of 0. No retry is offered.
        reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", label, 0LL, static_cast<long long>(plan.failures.size())),
                       plan.failures);
    }
    // The transfer starts on a later turn of the event loop, so it goes on
    // while the caller's alert is open.
    if (!plan.noOrigin.empty() && unknownOrigins) unknownOrigins(plan.noOrigin);
}

long long trashedItemCount(const std::vector<platform::TrashFolder>& trashes) {
    long long n = 0;
    for (const platform::TrashFolder& t : trashes) {
        // A fresh error code for each trash: one that cannot be opened adds 0 and the count goes
        // on with the next.
        std::error_code ec;
        // The error_code overloads report trouble without throwing, which matters on a pool
        // thread. An error midway ends this trash but keeps what was counted so far.
        for (fs::directory_iterator it(t.files(), ec), end; !ec && it != end; it.increment(ec)) ++n;
    }
    return n;
}

void emptyTrashTask(const TaskHostPtr& host, std::function<bool(long long count)> confirm,
                    std::function<std::vector<platform::TrashFolder>()> trashes) {
    // The default argument covers an omitted parameter; this covers a caller that passes an empty
    // function.
    if (!trashes) trashes = platform::existingTrashes;
    // Listing the mounts and the trashes can wait on a slow volume.
    FileTaskCenter::pool().start([host, confirm, trashes] {
        const long long count = trashedItemCount(trashes());
        postToMain([host, confirm, trashes, count] {
            if (!host->present()) return;
            if (count == 0) return host->setStatus(Lq("废纸篓是空的"));
            // A missing `confirm` counts as no. The host is checked again after the answer because
            // the window may have closed while the question was open.
            if (!confirm || !confirm(count) || !host->present()) return host->setStatus(Lq("已取消清空废纸篓"));
            host->setStatus(Lq("正在清空废纸篓…"));
            FileTaskCenter::pool().start([host, trashes] {
                int err = 0;
                // The list is fetched anew here, so what gets emptied is the set of trashes found
                // now, not the one that was counted.
                for (const platform::TrashFolder& t : trashes()) {
                    platform::EmptyResult r = platform::emptyTrash(t);
                    // The first error is kept and the remaining trashes are still emptied. Results
                    // of 0, 13 and 5 are reported as 13.
                    if (!r.ok() && err == 0) err = r.err;
                }
                postToMain([host, err] {
                    host->setStatus(err == 0 ? Lq("已清空废纸篓")
                                             : Lq("清空废纸篓失败（错误码 %lld）", static_cast<long long>(err)));
                });
            });
        });
    });
}

}  // namespace brindlex
