// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/trashactions.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include <QFile>
#include <QUuid>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "fileops/batch.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "platform/trash.h"
#include "windowactions/transfers.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QByteArray& p) { return fs::path(p.toStdString()); }
QByteArray bytes(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

// Leaves a report of the failures on the window that hosts this one's sheets.
void reportFailures(BrowserState& window, const QString& label, long long completed,
                    const std::vector<FileFailure>& failures, std::function<void()> retry) {
    FileTaskCenter::shared().noteFailures(failures);
    auto report = std::make_shared<FileTaskReport>();
    report->id = QUuid::createUuid();
    report->title = Lq("%@：成功 %lld 项，失败 %lld 项", label, completed, static_cast<long long>(failures.size()));
    report->failures = failures;
    report->retry = std::move(retry);
    if (auto* host = qobject_cast<BrowserState*>(FileTaskCenter::shared().host(&window))) host->setTaskReport(report);
}

}  // namespace

std::optional<QByteArray> selectionAfterRemoval(const QSet<QByteArray>& removed, const QList<QByteArray>& order,
                                                SelectAfterDelete habit) {
    const auto kept = [&](qsizetype i) { return !removed.contains(order[i]); };
    const qsizetype n = order.size();
    if (habit == SelectAfterDelete::none) return std::nullopt;
    if (habit == SelectAfterDelete::next) {
        qsizetype last = n - 1;
        while (last >= 0 && kept(last)) --last;
        if (last < 0) return std::nullopt;
        for (qsizetype i = last + 1; i < n; ++i)
            if (kept(i)) return order[i];
        for (qsizetype i = last - 1; i >= 0; --i)
            if (kept(i)) return order[i];
        return std::nullopt;
    }
    qsizetype first = 0;
    while (first < n && kept(first)) ++first;
    if (first == n) return std::nullopt;
    for (qsizetype i = first - 1; i >= 0; --i)
        if (kept(i)) return order[i];
    for (qsizetype i = first + 1; i < n; ++i)
        if (kept(i)) return order[i];
    return std::nullopt;
}

void moveToTrash(BrowserState& window, const std::vector<QByteArray>& items) {
    if (items.empty()) return;
    QPointer<PaneState> pane = window.activePane();
    QByteArray folder;
    std::optional<QByteArray> after;
    if (pane) {
        folder = pane->current();
        QList<QByteArray> order;
        for (const FileItem& item : pane->displayedItems()) order.append(item.url);
        after = selectionAfterRemoval(QSet<QByteArray>(items.begin(), items.end()), order, selectAfterDeleteHabit());
    }
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在移到废纸篓"), [items](FileTaskControl& c) { return FileOps::trashItems(items, c); },
        [weak, pane, folder, after](FileTaskOutcome outcome) {
            if (!weak) return;
            const QString name = Lq("移到废纸篓");
            weak->reloadPanes();
            bool saved = true;
            if (auto compact = compactActions(outcome.actions, UndoKind::trash)) saved = weak->recordUndo(name, *compact);
            const long long done = static_cast<long long>(outcome.completed.size());
            QString message = transferSummary(Lq("已移到废纸篓 %lld 项", done), static_cast<long long>(outcome.skipped.size()),
                                              outcome.cancelled, static_cast<long long>(outcome.failures.size()));
            weak->setStatus(saved ? message : Lq("已完成，但撤销记录未能保存"));
            if (!outcome.failures.empty()) {
                std::vector<QByteArray> again;
                for (const FileFailure& f : outcome.failures)
                    if (f.retryable) again.push_back(f.url);
                std::function<void()> retry;
                if (!again.empty())
                    retry = [weak, again] {
                        if (weak) moveToTrash(*weak, again);
                    };
                reportFailures(*weak, name, done, outcome.failures, std::move(retry));
            }
            if (done > 0 && after && pane && pane->current() == folder) pane->select({*after});
        });
}

PutBackPlan planPutBack(const std::vector<QByteArray>& items, const std::map<QByteArray, QByteArray>& origins) {
    PutBackPlan plan;
    for (const QByteArray& item : items) {
        auto it = origins.find(item);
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
        if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            plan.failures.push_back(FileFailure{
                item, Lq("原来所在的文件夹「%@」已不在", QFile::decodeName(lastComponent(parent))), std::nullopt, false});
            continue;
        }
        plan.entries.push_back(TransferEntry{item, it->second, false});
    }
    return plan;
}

long long trashedItemCount(const std::vector<platform::TrashFolder>& trashes) {
    long long n = 0;
    for (const platform::TrashFolder& t : trashes) {
        std::error_code ec;
        for (fs::directory_iterator it(t.files(), ec), end; !ec && it != end; it.increment(ec)) ++n;
    }
    return n;
}

TrashActions::TrashActions(BrowserState& window) : window_(&window) {}

void TrashActions::emptyTrash() {
    if (!window_) return;
    QPointer<BrowserState> weak = window_;
    auto confirm = confirmEmpty;
    std::function<std::vector<platform::TrashFolder>()> list = trashes;
    if (!list) list = platform::existingTrashes;
    // Listing the mounts and the trashes can wait on a slow volume.
    std::thread([weak, confirm, list] {
        const long long count = trashedItemCount(list());
        postToMain([weak, confirm, list, count] {
            if (!weak) return;
            if (count == 0) {
                weak->setStatus(Lq("废纸篓是空的"));
                return;
            }
            if (!confirm || !confirm(count) || !weak) {
                if (weak) weak->setStatus(Lq("已取消清空废纸篓"));
                return;
            }
            weak->setStatus(Lq("正在清空废纸篓…"));
            std::thread([weak, list] {
                int err = 0;
                for (const platform::TrashFolder& t : list()) {
                    platform::EmptyResult r = platform::emptyTrash(t);
                    if (!r.ok() && err == 0) err = r.err;
                }
                postToMain([weak, err] {
                    if (!weak) return;
                    weak->setStatus(err == 0 ? Lq("已清空废纸篓")
                                             : Lq("清空废纸篓失败（错误码 %lld）", static_cast<long long>(err)));
                });
            }).detach();
        });
    }).detach();
}

void TrashActions::putBack(const std::vector<QByteArray>& items) {
    if (!window_) return;
    std::vector<QByteArray> inTrash;
    for (const QByteArray& item : items)
        if (platform::isInsideTrash(fsPath(item))) inTrash.push_back(item);
    if (inTrash.empty()) return;
    std::map<QByteArray, QByteArray> origins = UndoJournal::trashOrigins(inTrash, window_->journal().readAllEntries());
    // Items other programs trashed: their .trashinfo knows where they were.
    for (const QByteArray& item : inTrash)
        if (!origins.count(item))
            if (auto origin = platform::originOf(fsPath(item))) origins.emplace(item, bytes(*origin));
    PutBackPlan plan = planPutBack(inTrash, origins);
    const QString label = Lq("放回原处");
    if (!plan.entries.empty()) {
        TransferRequest request;
        request.entries = plan.entries;
        request.mode = TransferMode::move;
        request.undoName = label;
        request.reportLabel = label;
        request.selectResults = false;
        request.doneMessage = [](long long n) { return Lq("已放回原处 %lld 项", n); };
        request.earlierFailures = plan.failures;
        TrashActions again = *this;
        request.retryHandler = [again](const std::vector<QByteArray>& urls) mutable { again.putBack(urls); };
        transfer(*window_, std::move(request));
    } else if (!plan.failures.empty()) {
        reportFailures(*window_, label, 0, plan.failures, {});
    }
    // The transfer starts on a later turn of the event loop, so it goes on
    // while the alert is open.
    if (!plan.noOrigin.empty() && alertUnknownOrigins && alertUnknownOrigins(plan.noOrigin) && reveal)
        reveal(QList<QByteArray>(plan.noOrigin.begin(), plan.noOrigin.end()));
}

}  // namespace brindlex
