// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/renametask.h"

#include <algorithm>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/batch.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/undojournal.h"
#include "fileops/undorecorder.h"

namespace brindlex {

// A single rename and a batch each run as one task, and their completions turn the result into an
// undo entry, reloaded panes, a selection and a status text. The batch completion is a function of
// its own, so that other tasks can end the same way with their own summary. New names are encoded
// for the file system before the single task starts, while the typed text is kept for the
// messages.
void renameTask(const TaskHostPtr& host, const QByteArray& item, const QString& name, bool quiet) {
    const QByteArray newName = QFile::encodeName(name);
    FileTaskCenter::shared().run<FileOps::RenameResult>(
        Lq("正在重命名"), [item, newName](FileTaskControl&) { return FileOps::renameItem(item, newName); },
        [host, item, name, quiet](FileOps::RenameResult r) {
            if (!r.ok()) {
                const RenameFailure& f = *r.failure;
                // Quiet mode uses short texts without the name or the reason, and does not tell a
                // missing item from other failures.
                if (quiet)
                    host->setStatus(f.kind == RenameFailure::Kind::exists ? Lq("已存在同名") : Lq("重命名失败"));
                else if (f.kind == RenameFailure::Kind::missing)
                    host->setStatus(Lq("原文件已不在（可能已移动/改名），请刷新"));
                else if (f.kind == RenameFailure::Kind::exists)
                    host->setStatus(Lq("已存在同名文件：%@", name));
                else
                    host->setStatus(Lq("重命名失败：%@", f.message));
                return;
            }
            // The new path comes from the result, not from joining the folder and the name again,
            // so undo and selection use the path the rename returned.
            const bool saved = recordUndo(*host, LqKey("重命名"), UndoKind::rename, {{item, r.url}});
            host->reloadPanes();
            host->select(parentPath(r.url), {r.url});
            if (!saved)
                host->setStatus(undoNotSavedText());
            else if (!quiet)
                host->setStatus(Lq("已重命名为 %@", name));
        });
}

void finishBatchRename(const TaskHostPtr& host, const FileTaskOutcome& outcome, long long submitted,
                       const std::function<QString(long long renamed)>& summary) {
    // Comes before the early return, so the panes are re-listed even when nothing was renamed.
    host->reloadPanes();
    if (outcome.actions.empty() && outcome.failures.empty()) return;
    // The entry is named after the pairs submitted, while the summary counts those renamed: with
    // 10 submitted and 8 done, the entry says 10 and the status says 8.
    const bool saved =
        recordActions(*host, undoNameKey("改名（%lld 个）", submitted), outcome.actions, UndoKind::rename);
    const long long done = static_cast<long long>(outcome.completed.size());
    // The folder is taken from the first renamed item, and front() needs the list not to be empty.
    if (!outcome.completed.empty())
        host->select(parentPath(outcome.completed.front()),
                     QList<QByteArray>(outcome.completed.begin(), outcome.completed.end()));
    const long long failed = static_cast<long long>(outcome.failures.size());
    // The zero is the skipped count: a batch rename has no skipped items to tell.
    const QString message =
        transferSummary(summary ? summary(done) : Lq("已改名 %lld 个（可撤销）", done), 0, outcome.cancelled, failed);
    host->setStatus(saved ? message : undoNotSavedText());
    if (outcome.failures.empty()) return;
    reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", Lq("改名"), done, failed), outcome.failures, {});
}

void batchRenameTask(const TaskHostPtr& host, const std::vector<std::pair<QByteArray, QByteArray>>& renames,
                     std::function<void()> done) {
    // No task is started for an empty list, but done still runs, here before the function returns,
    // so a caller waiting for it is not left hanging.
    if (renames.empty()) {
        if (done) done();
        return;
    }
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在重命名"), [renames](FileTaskControl& c) { return FileOps::renameItems(renames, c); },
        [host, submitted = static_cast<long long>(renames.size()), finished = std::move(done)](FileTaskOutcome outcome) {
            // The outcome is reported before the callback runs, so whatever the callback does
            // comes after the reload and the selection.
            finishBatchRename(host, outcome, submitted);
            if (finished) finished();
        });
}

}  // namespace brindlex
