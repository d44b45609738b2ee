// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/transfers.h"

#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/conflictrequest.h"
#include "fileops/executor.h"
#include "fileops/filetaskcenter.h"
#include "fileops/planning.h"
#include "windowactions/askconflicts.h"

namespace brindlex {

// Runs a window's copies and moves from request to report. transfer() scans for conflicts on a
// thread of its own and asks about those it finds; startTask() then runs runTransferEntries() as a
// file task, and complete() turns the outcome into selection, undo record, status and report. The
// report's retry plans the failed sources again and goes back through transfer(). One shared
// TransferRequest travels through these steps, and the window is checked again after each wait
// because it may have closed.
QString transferSummary(const QString& done, long long skipped, bool cancelled, long long failures) {
    QString message = done;
    if (skipped > 0) message += Lq("，跳过 %lld 项", skipped);
    // The prefix wraps what was built so far and failures are appended after it: "A" with 2
    // skipped, cancelled and 1 failed gives "已取消，A，跳过 2 项，失败 1 项".
    if (cancelled) message = Lq("已取消，%@", message);
    if (failures > 0) message += Lq("，失败 %lld 项", failures);
    return message;
}

// Gives only the first reason in full; 3 refusals show that reason and a count of 3 - 1 = 2
// others.
QString refusalStatus(const std::vector<FileFailure>& refusals) {
    if (refusals.empty()) return {};
    if (refusals.size() == 1) return refusals.front().reason;
    return Lq("%@（另有 %lld 项同样无法处理）", refusals.front().reason, static_cast<long long>(refusals.size() - 1));
}

// Refusals win over items already in place. An empty text means there is nothing to tell, and
// retry() then leaves the status as it is.
QString emptyPlanStatus(const std::vector<FileFailure>& refusals, bool alreadyInPlace) {
    if (!refusals.empty()) return refusalStatus(refusals);
    if (alreadyInPlace) return Lq("已经在这个文件夹里了，不用移动");
    return {};
}

namespace {

// A move on one device is a rename and copies no bytes.
std::int64_t plannedSize(const TransferEntry& e, TransferMode mode, FileTaskControl& control) {
    // Once cancelled, the remaining entries are not measured, but each still yields a size, so
    // sizes keeps the indexes of entries.
    if (control.isCancelled()) return 0;
    if (mode == TransferMode::move) {
        struct ::stat s, d;
        // The source is examined with lstat because a rename moves a link itself, while the target
        // folder is followed through links. The parent is used since the destination need not
        // exist yet. If either call fails, the size is measured as for a copy.
        if (::lstat(e.source.constData(), &s) == 0 && ::stat(parentPath(e.destination).constData(), &d) == 0 &&
            s.st_dev == d.st_dev)
            return 0;
    }
    return FileOps::itemSize(e.source, &control);
}

}  // namespace

FileTaskOutcome runTransferEntries(const std::vector<TransferEntry>& entries, TransferMode mode,
                                   const ConflictResolution& resolution, FileTaskControl& control) {
    FileOps::TransferState state(mode, control.shared_from_this(), resolution);
    std::vector<std::int64_t> sizes;
    // All entries are measured before the first one runs, so the totals are known when progress
    // begins.
    for (const TransferEntry& e : entries) sizes.push_back(plannedSize(e, mode, control));
    control.setTotals(static_cast<std::int64_t>(entries.size()), sizes);
    std::int64_t sum = 0;
    bool cancelled = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (control.isCancelled()) {
            cancelled = true;
            break;
        }
        // The sum passed along is that of the entries already finished, the base for this entry's
        // progress.
        control.setCurrentName(entries[i].source, sum);
        FileOps::executeTransfer(entries[i], state);
        // An entry broken off by a cancel leaves the loop here, before its size is added or it is
        // counted as finished.
        if (state.cancelled) {
            cancelled = true;
            break;
        }
        // Adds the planned size, so progress lands on the running sum after each entry: sizes 10,
        // 0 and 5 give 10, 10 and 15.
        sum += sizes[i];
        control.setBytesDone(sum);
        control.itemFinished(control.finishItem());
    }
    FileTaskOutcome outcome = state.outcome();
    // Set from the loop alone: a cancel requested after the last entry has finished does not mark
    // the outcome as cancelled.
    outcome.cancelled = cancelled;
    return outcome;
}

namespace {

void retry(QPointer<BrowserState> weak, const TransferRequest& base, const std::vector<QByteArray>& urls,
           const std::map<QByteArray, QByteArray>& retryMap) {
    // Groups the sources by the folder each was meant for, since a plan has a single destination:
    // two failures into /x and one into /y become two transfers.
    std::map<QByteArray, std::vector<QByteArray>> groups;
    for (const QByteArray& u : urls) {
        auto it = retryMap.find(u);
        groups[it != retryMap.end() ? it->second : base.destination].push_back(u);
    }
    for (const auto& [folder, group] : groups) {
        if (!weak) return;
        FileOps::TransferPlan plan = FileOps::planTransfer(group, folder, base.mode);
        if (plan.entries.empty()) {
            QString text = emptyPlanStatus(plan.refusals, !plan.alreadyInPlace.empty());
            if (!text.isEmpty()) weak->setStatus(text);
            continue;
        }
        // The copy keeps the mode, names and callbacks of the first request, so finished is called
        // again for each group. No conflict answer is carried over; transfer() scans and asks
        // anew.
        TransferRequest again = base;
        again.entries = plan.entries;
        // The preparation belongs to the first start and must not run again.
        again.beforeStart = nullptr;
        again.destination = folder;
        // Items the new plan refuses never reach the task, so they are carried here to be counted
        // and reported with its failures.
        again.earlierFailures = plan.refusals;
        transfer(*weak, std::move(again));
    }
}

void complete(BrowserState& window, const TransferRequest& request, const FileTaskOutcome& outcome) {
    // Remembers where each failed source should go on a retry: its own folder if the failure names
    // one, else the request's. For a repeated source emplace keeps the first.
    std::map<QByteArray, QByteArray> retryMap;
    for (const FileFailure& f : outcome.failures)
        retryMap.emplace(f.url, f.retryInto.value_or(request.destination));
    window.reloadPanes();
    // Selects only while the active pane still shows the folder it had when transfer() was called,
    // so a user who has moved on keeps their selection.
    if (request.selectResults && !outcome.completed.empty())
        if (PaneState* pane = window.activePane(); pane && pane->current() == request.startFolder) {
            QSet<QByteArray> selection;
            for (const QByteArray& c : outcome.completed) selection.insert(c);
            pane->select(selection);
        }
    bool saved = true;
    const std::vector<FileAction> actions =
        request.actionsTransform ? request.actionsTransform(outcome.actions) : outcome.actions;
    // When compacting leaves nothing to undo, no record is written and saved stays true.
    if (auto compact = compactActions(actions, request.mode == TransferMode::copy ? UndoKind::copy : UndoKind::move))
        saved = window.recordUndo(request.undoName, *compact);
    std::vector<FileFailure> all = request.earlierFailures;
    all.insert(all.end(), outcome.failures.begin(), outcome.failures.end());
    const long long completed = static_cast<long long>(outcome.completed.size());
    QString message = transferSummary(request.doneMessage ? request.doneMessage(completed) : QString(),
                                      static_cast<long long>(outcome.skipped.size()), outcome.cancelled,
                                      static_cast<long long>(all.size()));
    window.setStatus(saved ? message : Lq("已完成，但撤销记录未能保存"));
    if (all.empty()) return;
    FileTaskCenter::shared().noteFailures(all);
    // Offers only this run's retryable failures; earlierFailures are listed in the report but not
    // tried again.
    std::vector<QByteArray> retryable;
    for (const FileFailure& f : outcome.failures)
        if (f.retryable) retryable.push_back(f.url);
    auto report = std::make_shared<FileTaskReport>();
    report->id = QUuid::createUuid();
    report->title = Lq("%@：成功 %lld 项，失败 %lld 项", request.reportLabel, completed, static_cast<long long>(all.size()));
    report->failures = all;
    if (!retryable.empty()) {
        // The report may outlive the window, so its retry holds the window weakly and copies the
        // request.
        QPointer<BrowserState> weak = &window;
        if (request.retryHandler)
            report->retry = [handler = request.retryHandler, retryable] { handler(retryable); };
        else
            report->retry = [weak, request, retryable, retryMap] { retry(weak, request, retryable, retryMap); };
    }
    // The task centre picks the window that shows the report, which need not be this one; if it
    // gives no BrowserState, no report is shown.
    QObject* host = FileTaskCenter::shared().host(&window);
    if (auto* hostWindow = qobject_cast<BrowserState*>(host)) hostWindow->setTaskReport(report);
}

// A transfer that never started hands its caller an empty outcome.
void abandon(const TransferRequest& request) {
    if (request.finished) request.finished(FileTaskOutcome{});
}

void startTask(BrowserState& window, TransferRequest request, ConflictResolution resolution) {
    // Runs after the conflict answers and just before the task, so a transfer given up at the
    // question never triggers it.
    if (request.beforeStart) request.beforeStart();
    QPointer<BrowserState> weak = &window;
    const QString title = request.mode == TransferMode::copy ? Lq("正在拷贝") : Lq("正在移动");
    auto shared = std::make_shared<TransferRequest>(std::move(request));
    FileTaskCenter::shared().run<FileTaskOutcome>(
        title,
        [entries = shared->entries, mode = shared->mode, resolution](FileTaskControl& c) {
            return runTransferEntries(entries, mode, resolution, c);
        },
        [weak, shared](FileTaskOutcome outcome) {
            // The window's part comes first; finished is then called whether or not the window is
            // still there.
            if (weak) complete(*weak, *shared, outcome);
            if (shared->finished) shared->finished(outcome);
        });
}

}  // namespace

void transfer(BrowserState& window, TransferRequest request) {
    // Recorded before any waiting, so that complete() can tell whether the user has changed folder
    // since.
    if (PaneState* pane = window.activePane()) request.startFolder = pane->current();
    QPointer<BrowserState> weak = &window;
    auto shared = std::make_shared<TransferRequest>(std::move(request));
    QMetaObject::invokeMethod(
        &window,
        [weak, shared] {
            if (!weak) return abandon(*shared);
            // The conflict scan examines every destination: off the main thread.
            std::thread([weak, shared] {
                auto conflicts = std::make_shared<std::vector<FileConflict>>(FileOps::scanConflicts(shared->entries));
                // Goes back to the main thread through the application object, as the window may
                // be gone by now; weak is tested there and not on the scan thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, shared, conflicts] {
                        if (!weak) return abandon(*shared);
                        if (conflicts->empty()) {
                            startTask(*weak, std::move(*shared), {});
                            return;
                        }
                        askConflicts(*weak, std::move(*conflicts), shared->mode,
                                     [weak, shared](std::optional<ConflictResolution> r) {
                                         // The request is moved out only when there is an answer
                                         // and a window; otherwise abandon() still finds its
                                         // finished callback in place.
                                         if (r && weak) startTask(*weak, std::move(*shared), *r);
                                         else abandon(*shared);
                                     });
                    },
                    Qt::QueuedConnection);
            }).detach();
        },
        Qt::QueuedConnection);
}

}  // namespace brindlex
