// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasks/newitemtasks.h"

#include <QFile>
#include <QMimeData>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/planning.h"
#include "fileops/tasks/taskreport.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/undointent.h"
#include "fileops/undorecorder.h"
#include "fileops/undorun.h"
#include "platform/mimedata.h"

namespace brindlex {

namespace {

// New folders have their own task and completion, while new documents and pasted content share one
// exclusive file creation and differ in their texts and a callback. The task body does the disk
// work and returns a result value; the completion records undo, reloads the panes and then selects
// the new item. Moving items into a new folder also carries an undo intent, begun before the task
// starts and handed to both halves. When a creation fails, the failure names the containing
// folder, as there is no new path to name. Clipboard data is first turned into a content value,
// which the paste task then saves.
FileFailure failureAt(const QByteArray& folder, const QString& reason) {
    return FileFailure{folder, reason, std::nullopt, true};
}

// Failure and success part ways here: without a folder there is nothing to record or select, so
// the error goes to both the status and a report, and the panes are not reloaded.
void finishNewFolder(const TaskHostPtr& host, const QByteArray& parent, const OpResult<QByteArray>& made) {
    if (!made.ok()) {
        const QString message = errorMessage(*made.error);
        host->setStatus(Lq("新建文件夹失败：%@", message));
        reportFailures(host, Lq("新建文件夹失败"), {failureAt(parent, message)});
        return;
    }
    // A creation has no earlier place, so the pair holds the new path on both sides.
    const bool saved = recordUndo(*host, LqKey("新建文件夹"), UndoKind::create, {{made.value, made.value}});
    host->reloadPanes();
    host->select(parent, {made.value}, true);
    if (!saved) host->setStatus(undoNotSavedText());
}

// The result of the body. The folder is empty only when it could not be created; it stays set when
// some or all of the moves failed, so the completion can still select it.
struct FolderWithItems {
    std::optional<QByteArray> folder;
    FileTaskOutcome outcome;
};

// Creates the folder, then moves the sources in. The folder has to come first because the plan
// needs its path as the destination. If it cannot be made, the result holds that one failure and
// no source is touched.
FolderWithItems makeFolderWithItems(const QByteArray& parent, const std::vector<QByteArray>& sources,
                                    FileTaskControl& control, UndoIntent* intent) {
    FolderWithItems result;
    const OpResult<QByteArray> made = createUntitledFolder(parent, kSelectionFolderNames, true);
    if (!made.ok()) {
        result.outcome.failures.push_back(failureAt(parent, errorMessage(*made.error)));
        return result;
    }
    result.folder = made.value;
    const FileAction created = FileAction::make(UndoKind::create, made.value, made.value);
    // The intent learns of the folder before any item moves, so its record follows the order of
    // the work on disk. The intent may be null.
    if (intent) intent->finished(made.value, {created});
    const FileOps::TransferPlan plan = FileOps::planTransfer(sources, made.value, TransferMode::move);
    result.outcome = runTransferEntries(plan.entries, TransferMode::move, {}, control, intent);
    // The transfer's outcome has just replaced the whole outcome, so the creation can only be
    // added now. It goes to the front because the folder existed before the moves: with 3 move
    // actions the list holds 4, the creation at index 0. It is not added to the completed items,
    // so the summary does not count the folder as moved.
    result.outcome.actions.insert(result.outcome.actions.begin(), created);
    // Sources the plan refused never reached the transfer; they are added here so that the failure
    // count and the report include them.
    result.outcome.failures.insert(result.outcome.failures.end(), plan.refusals.begin(), plan.refusals.end());
    return result;
}

void finishFolderWithItems(const TaskHostPtr& host, const QByteArray& parent, const FolderWithItems& result,
                           UndoIntent* intent) {
    const QString name = Lq("以选中项新建文件夹");
    const FileTaskOutcome& outcome = result.outcome;
    // The whole job becomes one undo entry of kind move, although its first action is a creation.
    // The intent goes along so that the recorder can tie the entry to it.
    const bool saved = recordActions(*host, LqKey("以选中项新建文件夹"), outcome.actions, UndoKind::move, intent);
    host->reloadPanes();
    const long long completed = static_cast<long long>(outcome.completed.size());
    const long long failed = static_cast<long long>(outcome.failures.size());
    host->setStatus(saved ? transferSummary(Lq("已移动 %lld 项", completed),
                                            static_cast<long long>(outcome.skipped.size()), outcome.cancelled, failed)
                          : undoNotSavedText());
    // No retry is given: running this task again would create another folder.
    if (failed > 0) reportFailures(host, Lq("%@：成功 %lld 项，失败 %lld 项", name, completed, failed), outcome.failures);
    // Selection comes last and does not depend on the moves, so a folder that received nothing is
    // still selected and opened for renaming.
    if (result.folder) host->select(parent, {*result.folder}, true);
}

// The exclusive creation of one file as a task, shared by new documents
// and pasted content.
struct CreationTexts {
    QString taskTitle;
    QString undoName;  // a key (LqKey)
    // Only the pointer is copied into the completion, so the text must outlive the task; the
    // callers pass string literals.
    const char* failedStatus;  // "…：%@"
    QString failedReport;
    // Passed on to select: true opens the inline rename, as for a new document; pasted content
    // keeps its name.
    bool rename = false;
};

void startCreation(const TaskHostPtr& host, const QByteArray& folder, const QByteArray& name, const QByteArray& data,
                   const CreationTexts& texts, std::function<void(TaskHost&, const QByteArray&)> created) {
    // The completion captures the byte count rather than the data, because the undo entry needs
    // only the size.
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        texts.taskTitle,
        [folder, name, data](FileTaskControl&) { return createFileExclusively(folder, name, data); },
        [host, folder, size = data.size(), texts, created](OpResult<QByteArray> made) {
            if (!made.ok()) {
                const QString message = errorMessage(*made.error);
                host->setStatus(Lq(texts.failedStatus, message));
                reportFailures(host, texts.failedReport, {failureAt(folder, message)});
                return;
            }
            const bool saved = recordCreation(*host, made.value, size, texts.undoName);
            host->reloadPanes();
            host->select(folder, {made.value}, texts.rename);
            // The callback is skipped when the undo entry was not saved, because its status text
            // would replace the warning recordCreation has just set. It may also be empty, as for
            // new documents.
            if (saved && created) created(*host, made.value);
        });
}

}  // namespace

void newFolderTask(const TaskHostPtr& host, const QByteArray& parent) {
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        Lq("正在新建文件夹"),
        [parent](FileTaskControl&) { return createUntitledFolder(parent, kEmptyFolderNames, false); },
        [host, parent](OpResult<QByteArray> made) { finishNewFolder(host, parent, made); });
}

void newFolderWithItemsTask(const TaskHostPtr& host, const QByteArray& parent, const std::vector<QByteArray>& sources) {
    // The intent is begun before the task is started, so it exists before anything changes on
    // disk. Both lambdas share ownership, which keeps it alive from the first move until the
    // completion has recorded the entry.
    std::shared_ptr<UndoIntent> intent = UndoIntent::begin(host->journal(), LqKey("以选中项新建文件夹"), UndoKind::move);
    FileTaskCenter::shared().run<FolderWithItems>(
        Lq("正在移动"),
        [parent, sources, intent](FileTaskControl& control) {
            return makeFolderWithItems(parent, sources, control, intent.get());
        },
        [host, parent, intent](FolderWithItems result) { finishFolderWithItems(host, parent, result, intent.get()); });
}

void newFileTask(const TaskHostPtr& host, const QByteArray& folder, NewFileKind kind) {
    startCreation(host, folder, QFile::encodeName(newFileDefaultName(kind)), newFileTemplate(kind),
                  {Lq("正在新建文件"), LqKey("新建文件"), "新建文件失败：%@", Lq("新建文件失败"), true}, nullptr);
}

void pasteContentTask(const TaskHostPtr& host, const QByteArray& folder, const PastedContent& content,
                      const QDateTime& date) {
    startCreation(host, folder, QFile::encodeName(pastedContentName(content, date)), content.data(),
                  {Lq("正在粘贴"), LqKey("粘贴"), "粘贴失败：%@", Lq("粘贴失败"), false},
                  [](TaskHost& h, const QByteArray& file) {
                      h.setStatus(Lq("已粘贴为 %@", QFile::decodeName(lastComponent(file))));
                  });
}

// Tries the richest form first and falls through on empty data, not merely on a missing format. A
// null pointer gives no content.
std::optional<PastedContent> readPastedContent(const QMimeData* data) {
    if (!data) return std::nullopt;
    PastedContent content;
    content.kind = PastedContent::Kind::image;
    content.png = data->data(QStringLiteral("image/png"));
    if (!content.png.isEmpty()) return content;
    const QByteArray tiff = data->data(QStringLiteral("image/tiff"));
    if (!tiff.isEmpty()) {
        // A TIFF that cannot be converted leaves png empty, so the text, if there is one, is still
        // tried.
        content.png = platform::pngFromImageData(tiff);
        if (!content.png.isEmpty()) return content;
    }
    if (data->hasText() && !data->text().isEmpty()) {
        content.kind = PastedContent::Kind::text;
        content.png.clear();
        content.text = data->text();
        return content;
    }
    return std::nullopt;
}

// Looks only at the offered formats and converts nothing, so it is cheap but optimistic: with an
// empty text, or a TIFF that does not convert, it says true while readPastedContent returns none.
bool canPasteContent(const QMimeData* data) {
    return data && (data->hasFormat(QStringLiteral("image/png")) || data->hasFormat(QStringLiteral("image/tiff")) ||
                    data->hasText());
}

bool recordCreation(TaskHost& host, const QByteArray& file, std::int64_t size, const QString& name) {
    // The modification stamp is read here, after the file was written, so that the entry describes
    // the finished file. For a file of 1200 bytes the pair holds its path twice, 1200 and that
    // stamp.
    UndoPair pair{file, file, std::nullopt, size, modificationStamp(file), std::nullopt, std::nullopt};
    if (recordUndo(host, name, UndoKind::create, {{file, file}}, std::vector<UndoStep>{{UndoKind::create, {pair}}}))
        return true;
    host.setStatus(undoNotSavedText());
    return false;
}

}  // namespace brindlex
