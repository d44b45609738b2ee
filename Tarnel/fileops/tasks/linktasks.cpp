// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/linktasks.h"

#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/links.h"
#include "fileops/tagtoggle.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/undorecorder.h"

namespace brindlex {

namespace {

// Each task here pairs a body that does the disk work with a completion that tells the window
// about it. The completion records the undo actions first, then re-lists the panes, and only then
// selects links, so the selection is made on panes that were asked to reload. Failures end up in
// one report; for links it can carry a retry that starts the same task again with a smaller list.
// The host pointer is captured by the completions, so it stays valid until they have run.
void finishLinks(const TaskHostPtr& host, const QByteArray& folder, const FileTaskOutcome& outcome) {
    const QString name = Lq("创建符号链接");
    const bool saved = recordActions(*host, LqKey("创建符号链接"), outcome.actions, UndoKind::create);
    host->reloadPanes();
    if (!outcome.completed.empty())
        host->select(folder, QList<QByteArray>(outcome.completed.begin(), outcome.completed.end()));
    const long long completed = static_cast<long long>(outcome.completed.size());
    const long long failed = static_cast<long long>(outcome.failures.size());
    QString summary = linkSummary(completed, true);
    // The cancel prefix wraps the count before the failure part is appended, so a cancelled run
    // with 2 failures reads as cancelled, then the links made, then the 2 failures.
    if (outcome.cancelled) summary = Lq("已取消，%@", summary);
    if (failed > 0) summary += Lq("，失败 %lld 项", failed);
    host->setStatus(saved ? summary : undoNotSavedText());
    if (failed == 0) return;
    std::function<void()> retry;
    // Only retryable failures go into the new run, so links already made are not made twice. With
    // none, retry stays empty. The window is looked up when the retry runs, since the one that
    // asked may have gone by then.
    if (const std::vector<QByteArray> again = retryableURLs(outcome.failures); !again.empty())
        retry = [host, folder, again] { createLinksTask(liveHost(host), folder, again); };
    reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", name, completed, failed), outcome.failures, std::move(retry));
}

void finishTags(const TaskHostPtr& host, const TagToggleResult& result) {
    // A toggle that succeeds and is recorded leaves the status text alone.
    if (!recordActions(*host, LqKey("设置标签"), result.actions, UndoKind::tags)) host->setStatus(undoNotSavedText());
    host->reloadPanes();
    if (result.failures.empty()) return;
    const QString text = Lq("有 %lld 项的标签没设置成功", static_cast<long long>(result.failures.size()));
    host->setStatus(text);
    reportFailures(host, text, result.failures);
}

}  // namespace

void createLinksTask(const TaskHostPtr& host, const QByteArray& folder, const std::vector<QByteArray>& items) {
    if (items.empty()) return;
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在创建符号链接"), [items](FileTaskControl& control) { return makeLinks(items, true, control); },
        [host, folder](FileTaskOutcome outcome) { finishLinks(host, folder, outcome); });
}

void setTagsTask(const TaskHostPtr& host, const QString& tag, const QList<QByteArray>& items) {
    if (items.isEmpty()) return;
    // The items are copied into a vector for toggleTag, which gets no task control.
    FileTaskCenter::shared().run<TagToggleResult>(
        Lq("正在设置标签"),
        [tag, list = std::vector<QByteArray>(items.begin(), items.end())](FileTaskControl&) { return toggleTag(tag, list); },
        [host](TagToggleResult result) { finishTags(host, result); });
}

}  // namespace brindlex
