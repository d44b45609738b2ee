// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/transfertask.h"

#include <map>
#include <memory>
#include <sys/stat.h>

#include <QList>
#include <QThreadPool>
#include <QUuid>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "fileops/conflictrequest.h"
#include "fileops/executor.h"
#include "fileops/filetaskcenter.h"
#include "fileops/planning.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/undointent.h"
#include "fileops/undorecorder.h"

namespace brindlex {

// Runs copy and move transfers as a chain of callbacks between the main thread and the task pool.
// planAndTransfer turns sources into entries on the pool and passes them to transfer, which scans
// for conflicts and then asks or starts at once. startTask uses runTransferEntries as the task's
// worker and complete as its completion. One shared TransferRequest carries entries and callbacks
// through these steps, and once inside transfer an exit before the start goes through abandon. The
// text functions that come first build the status lines.
QString transferSummary(const QString& done, long long skipped, bool cancelled, long long failures) {
    QString message = done;
    if (skipped > 0) message += Lq("，跳过 %lld 项", skipped);
    // The prefix wraps the text built so far, so it must come after the skipped count and before
    // the failures. With 2 skipped, a cancel and 1 failure, done text X becomes "已取消，X，跳过 2 项，失败 1
    // 项".
    if (cancelled) message = Lq("已取消，%@", message);
    if (failures > 0) message += Lq("，失败 %lld 项", failures);
    return message;
}

QString refusalStatus(const std::vector<FileFailure>& refusals) {
    if (refusals.empty()) return {};
    if (refusals.size() == 1) return refusals.front().reason;
    return Lq("%@（另有 %lld 项同样无法处理）", refusals.front().reason, static_cast<long long>(refusals.size() - 1));
}

QString emptyPlanStatus(const std::vector<FileFailure>& refusals, bool alreadyInPlace) {
    // Refusals win over items already in place. An empty result tells planAndTransfer to leave the
    // host's status as it is.
    if (!refusals.empty()) return refusalStatus(refusals);
    if (alreadyInPlace) return Lq("已经在这个文件夹里了，不用移动");
    return {};
}

void askConflicts(const TaskHostPtr& host, std::vector<FileConflict> conflicts, TransferMode mode,
                  std::function<void(std::optional<ConflictResolution>)> completion) {
    // The callback has to read its own request, which does not exist yet when the lambda is built.
    // The holder is filled afterwards, and it is weak because a strong pointer would let the
    // request own itself through its callback.
    auto holder = std::make_shared<std::weak_ptr<ConflictRequest>>();
    auto request = std::make_shared<ConflictRequest>(
        std::move(conflicts), mode, [host, holder, completion = std::move(completion)](std::optional<ConflictResolution> r) {
            if (!r) {
                auto req = holder->lock();
                // The watchdog in FileTaskSheets sets stoppedUnshown before it calls finish, so
                // the flag is ready here. If the request can no longer be locked, the plain
                // stopped text is used.
                const bool unshown = req && req->stoppedUnshown;
                host->setStatus(unshown ? Lq("冲突窗口没能弹出来，已停止，没有改动任何文件")
                                        : Lq("已停止，没有改动任何文件"));
            }
            completion(std::move(r));
        });
    *holder = request;
    // The holder is filled before this call because the move gives up the local pointer, and an
    // answer could arrive while ask is still running.
    host->ask(std::move(request));
}

namespace {

// A move on one device is a rename and copies no bytes.
std::int64_t plannedSize(const TransferEntry& e, TransferMode mode, FileTaskControl& control) {
    // Returning 0 after a cancel still gives the caller one size per entry, which keeps sizes and
    // entries parallel.
    if (control.isCancelled()) return 0;
    if (mode == TransferMode::move) {
        struct ::stat s, d;
        // lstat looks at a link itself, since the link is what moves. The destination may not
        // exist yet, so its parent folder stands for the target device. If either call fails, the
        // size is measured as for a copy.
        if (::lstat(e.source.constData(), &s) == 0 && ::stat(parentPath(e.destination).constData(), &d) == 0 &&
            s.st_dev == d.st_dev)
            return 0;
    }
    return FileOps::itemSize(e.source, &control);
}

}  // namespace

FileTaskOutcome runTransferEntries(const std::vector<TransferEntry>& entries, TransferMode mode,
                                   const ConflictResolution& resolution, FileTaskControl& control,
                                   UndoIntent* intent) {
    FileOps::TransferState state(mode, control.shared_from_this(), resolution);
    std::vector<std::int64_t> sizes;
    for (const TransferEntry& e : entries) sizes.push_back(plannedSize(e, mode, control));
    control.setTotals(static_cast<std::int64_t>(entries.size()), sizes);
    std::int64_t sum = 0;
    bool cancelled = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (control.isCancelled()) {
            cancelled = true;
            break;
        }
        control.setCurrentName(entries[i].source, sum);
        // state.actions grows over the whole run, so this index marks where the entry's own
        // actions begin. With 3 actions before and 5 after, the intent gets those at indexes 3 and
        // 4.
        const std::size_t before = state.actions.size();
        if (intent) intent->starting(entries[i].source, entries[i].destination);
        FileOps::executeTransfer(entries[i], state);
        if (intent)
            intent->finished(entries[i].source,
                             std::vector<FileAction>(state.actions.begin() + static_cast<std::ptrdiff_t>(before),
                                                     state.actions.end()));
        // This stop came from inside the entry. Its actions up to that point have already gone to
        // the intent, but the entry is not added to the bytes or the finished items.
        if (state.cancelled) {
            cancelled = true;
            break;
        }
        // Progress advances by planned sizes. With sizes 100, 0 and 50, the sum reads 100, 100 and
        // 150, so a rename finishes an item without moving the byte count.
        sum += sizes[i];
        control.setBytesDone(sum);
        control.itemFinished(control.finishItem());
    }
    FileTaskOutcome outcome = state.outcome();
    // The loop's flag replaces the one in the state's outcome, because a cancel noticed between
    // two entries is seen by the loop alone.
    outcome.cancelled = cancelled;
    return outcome;
}

namespace {

void retry(const TaskHostPtr& host, const TransferRequest& base, const std::vector<QByteArray>& urls,
           const std::map<QByteArray, QByteArray>& retryMap) {
    std::map<QByteArray, std::vector<QByteArray>> groups;
    for (const QByteArray& u : urls) {
        auto it = retryMap.find(u);
        // A URL without a known folder falls back to the request's destination. Two failures for
        // folder A and one for B start two transfers.
        groups[it != retryMap.end() ? it->second : base.destination].push_back(u);
    }
    for (const auto& [folder, group] : groups) {
        TransferRequest again = base;
        again.beforeStart = nullptr;
        // complete uses this destination for failures that name no folder of their own, so it must
        // match the group if this retry fails again.
        again.destination = folder;
        planAndTransfer(host, group, folder, std::move(again));
    }
}

void complete(const TaskHostPtr& host, const TransferRequest& request, const FileTaskOutcome& outcome,
              UndoIntent* intent) {
    const std::vector<FileAction> actions =
        request.actionsTransform ? request.actionsTransform(outcome.actions) : outcome.actions;
    const bool saved = recordActions(*host, request.undoName, actions,
                                     request.mode == TransferMode::copy ? UndoKind::copy : UndoKind::move, intent);
    std::map<QByteArray, QByteArray> retryMap;
    // emplace keeps the first folder when one URL failed more than once.
    for (const FileFailure& f : outcome.failures) retryMap.emplace(f.url, f.retryInto.value_or(request.destination));
    host->reloadPanes();
    if (request.selectResults && !outcome.completed.empty())
        host->select(request.startFolder, QList<QByteArray>(outcome.completed.begin(), outcome.completed.end()));
    std::vector<FileFailure> all = request.earlierFailures;
    // Refusals from planning come first and count as failures too: 1 refusal and 2 failed entries
    // give a total of 3 in both the summary and the report.
    all.insert(all.end(), outcome.failures.begin(), outcome.failures.end());
    const long long completed = static_cast<long long>(outcome.completed.size());
    QString message = transferSummary(request.doneMessage ? request.doneMessage(completed) : QString(),
                                      static_cast<long long>(outcome.skipped.size()), outcome.cancelled,
                                      static_cast<long long>(all.size()));
    host->setStatus(saved ? message : undoNotSavedText());
    if (all.empty()) return;
    std::function<void()> again;
    // Retry looks at this run's failures and leaves out the plan's refusals, though the report
    // lists them. When nothing is retryable, the report gets an empty function.
    if (const std::vector<QByteArray> retryable = retryableURLs(outcome.failures); !retryable.empty()) {
        if (request.retryHandler)
            again = [handler = request.retryHandler, retryable] { handler(retryable); };
        else
            again = [host, request, retryable, retryMap] { retry(liveHost(host), request, retryable, retryMap); };
    }
    reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", request.reportLabel, completed, static_cast<long long>(all.size())),
                   all, std::move(again));
}

// A transfer that never started hands its caller an empty outcome.
void abandon(const TransferRequest& request) {
    if (request.finished) request.finished(FileTaskOutcome{});
}

void startTask(const TaskHostPtr& host, std::shared_ptr<TransferRequest> request, ConflictResolution resolution) {
    if (request->beforeStart) request->beforeStart();
    const QString title = request->mode == TransferMode::copy ? Lq("正在拷贝") : Lq("正在移动");
    // Worker and completion share the intent, so it stays alive until complete has passed it to
    // recordActions.
    std::shared_ptr<UndoIntent> intent = UndoIntent::begin(
        host->journal(), request->undoName, request->mode == TransferMode::copy ? UndoKind::copy : UndoKind::move);
    FileTaskCenter::shared().run<FileTaskOutcome>(
        title,
        [entries = request->entries, mode = request->mode, resolution, intent](FileTaskControl& c) {
            return runTransferEntries(entries, mode, resolution, c, intent.get());
        },
        [host, request, intent](FileTaskOutcome outcome) {
            complete(host, *request, outcome, intent.get());
            if (request->finished) request->finished(outcome);
        });
}

}  // namespace

void transfer(const TaskHostPtr& host, TransferRequest request) {
    if (!host) return abandon(request);
    // Read before the first hop, so it names the folder that was active when the action began,
    // even if the user moves on during the scan.
    request.startFolder = host->activeFolder();
    auto shared = std::make_shared<TransferRequest>(std::move(request));
    postToMain([host, shared] {
            if (!host->present()) return abandon(*shared);
            // The conflict scan examines every destination: off the main thread.
            FileTaskCenter::pool().start([host, shared] {
                auto conflicts = std::make_shared<std::vector<FileConflict>>(FileOps::scanConflicts(shared->entries));
                postToMain([host, shared, conflicts] {
                    // The window may have closed during the scan, so presence is checked again
                    // after the hop, and once more after the question is answered.
                    if (!host->present()) return abandon(*shared);
                    if (conflicts->empty()) return startTask(host, shared, {});
                    askConflicts(host, std::move(*conflicts), shared->mode,
                                 [host, shared](std::optional<ConflictResolution> r) {
                                     if (r && host->present()) startTask(host, shared, *r);
                                     else abandon(*shared);
                                 });
                });
            });
        });
}

void planAndTransfer(const TaskHostPtr& host, std::vector<QByteArray> sources, QByteArray folder,
                     TransferRequest request) {
    if (!host || sources.empty()) return;
    auto shared = std::make_shared<TransferRequest>(std::move(request));
    FileTaskCenter::pool().start([host, sources = std::move(sources), folder = std::move(folder), shared] {
        auto plan = std::make_shared<FileOps::TransferPlan>(FileOps::planTransfer(sources, folder, shared->mode));
        postToMain([host, plan, shared] {
            if (plan->entries.empty()) {
                const QString text = emptyPlanStatus(plan->refusals, !plan->alreadyInPlace.empty());
                if (!text.isEmpty()) host->setStatus(text);
                return abandon(*shared);
            }
            shared->entries = plan->entries;
            // Refused sources do not hold up the others. With 5 sources and 1 refused, 4 are
            // transferred and the refusal waits here for the final report.
            shared->earlierFailures = plan->refusals;
            transfer(host, std::move(*shared));
        });
    });
}

}  // namespace brindlex
