// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/newitems.h"

#include <QFile>
#include <QMimeData>
#include <QPointer>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/planning.h"
#include "fileops/undorun.h"
#include "platform/mimedata.h"
#include "windowactions/itemsupport.h"
#include "windowactions/transfers.h"

namespace brindlex::ItemActions {

namespace {

// Creates folders and files in the active pane's folder as background tasks. Each command reads
// the folder and selection up front, and the work function captures only copies of them. The
// completion gets the window through a QPointer, reloads the panes, selects the new item and
// records the undo. New documents and pasted content share startCreation, while the two folder
// commands have their own completion functions. Failures are reported against the parent folder,
// since no item exists to name.
FileFailure failureAt(const QByteArray& folder, const QString& reason) {
    return FileFailure{folder, reason, std::nullopt, true};
}

// Completes newFolder. A failure goes both to the status line and to a report, and leaves panes
// and undo untouched. On success the status line is written only when the undo record could not be
// stored.
void finishNewFolder(BrowserState& window, const QByteArray& parent, const OpResult<QByteArray>& made) {
    if (!made.ok()) {
        const QString message = errorMessage(*made.error);
        window.setStatus(Lq("新建文件夹失败：%@", message));
        reportFailures(window, Lq("新建文件夹失败"), {failureAt(parent, message)});
        return;
    }
    window.reloadPanes();
    selectNewItem(window, parent, made.value, true);
    if (!window.recordUndo(Lq("新建文件夹"), UndoKind::create, {{made.value, made.value}}))
        window.setStatus(Lq("已完成，但撤销记录未能保存"));
}

// Carries the worker's result to the completion. `folder` is empty exactly when the folder could
// not be created; `outcome` then holds that single failure and no moves.
struct FolderWithSelection {
    std::optional<QByteArray> folder;
    FileTaskOutcome outcome;
};

// Runs as the task's work: it creates the folder, plans the moves into it and carries them out.
// The plan has to come second, because the folder's final name is known only from made.value.
FolderWithSelection makeFolderWithSelection(const QByteArray& parent, const std::vector<QByteArray>& sources,
                                            FileTaskControl& control) {
    FolderWithSelection result;
    const OpResult<QByteArray> made = createUntitledFolder(parent, kSelectionFolderNames, true);
    if (!made.ok()) {
        result.outcome.failures.push_back(failureAt(parent, errorMessage(*made.error)));
        return result;
    }
    result.folder = made.value;
    const FileOps::TransferPlan plan = FileOps::planTransfer(sources, made.value, TransferMode::move);
    // This replaces the whole outcome, so the creation and the plan's refusals can be added only
    // afterwards.
    result.outcome = runTransferEntries(plan.entries, TransferMode::move, {}, control);
    // The creation goes to the front to keep the actions in the order they happened: two moves
    // give create, move, move.
    result.outcome.actions.insert(result.outcome.actions.begin(),
                                  FileAction::make(UndoKind::create, made.value, made.value));
    // Refused sources never reach the transfer. Counting them as failures keeps the summary
    // honest: of three sources with one refused and two moved, it shows 2 moved and 1 failed.
    result.outcome.failures.insert(result.outcome.failures.end(), plan.refusals.begin(), plan.refusals.end());
    return result;
}

// Completes newFolderWithSelection. Partial success is normal here, so undo, summary, failure
// report and selection are handled independently and not as alternatives.
void finishFolderWithSelection(BrowserState& window, const QByteArray& parent, const FolderWithSelection& result) {
    const QString name = Lq("以选中项新建文件夹");
    const FileTaskOutcome& outcome = result.outcome;
    window.reloadPanes();
    bool saved = true;
    // Folder and moves become one undo entry. When nothing was done there is no entry, and `saved`
    // stays true.
    if (auto compact = compactActions(outcome.actions, UndoKind::move)) saved = window.recordUndo(name, *compact);
    const long long completed = static_cast<long long>(outcome.completed.size());
    const long long failed = static_cast<long long>(outcome.failures.size());
    window.setStatus(saved ? transferSummary(Lq("已移动 %lld 项", completed),
                                             static_cast<long long>(outcome.skipped.size()), outcome.cancelled, failed)
                           : Lq("已完成，但撤销记录未能保存"));
    if (failed > 0) reportFailures(window, Lq("%@：成功 %lld 项，失败 %lld 项", name, completed, failed), outcome.failures);
    // The folder is selected for renaming even when some or all of the moves failed, since it
    // exists anyway.
    if (result.folder) selectNewItem(window, parent, *result.folder, true);
}

// The exclusive creation of one file as a task, shared by new documents
// and pasted content.
struct CreationTexts {
    QString taskTitle;
    QString undoName;
    // Kept as a raw format because the error message is filled in only on completion. The pointer
    // must stay valid until then, so pass string literals.
    const char* failedStatus;  // "…：%@"
    QString failedReport;
    bool rename = false;
};

// Creates one file with `data` as its content and finishes on the window. `created` may be null;
// otherwise it runs last, and only after a full success.
void startCreation(BrowserState& window, const QByteArray& folder, const QByteArray& name, const QByteArray& data,
                   const CreationTexts& texts, std::function<void(BrowserState&, const QByteArray&)> created) {
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        texts.taskTitle,
        [folder, name, data](FileTaskControl&) { return createFileExclusively(folder, name, data); },
        [weak, folder, size = data.size(), texts, created](OpResult<QByteArray> made) {
            // If the window has closed, the result is dropped: a file already made stays on disk,
            // without a selection or an undo entry.
            if (!weak) return;
            if (!made.ok()) {
                const QString message = errorMessage(*made.error);
                weak->setStatus(Lq(texts.failedStatus, message));
                reportFailures(*weak, texts.failedReport, {failureAt(folder, message)});
                return;
            }
            weak->reloadPanes();
            selectNewItem(*weak, folder, made.value, texts.rename);
            // `created` is skipped when the undo could not be recorded. Its own status would
            // otherwise hide the warning that recordCreation has just set.
            if (recordCreation(*weak, made.value, size, texts.undoName) && created) created(*weak, made.value);
        });
}

}  // namespace

void newFolder(BrowserState& window) {
    if (!window.requireFolderContext()) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    // The folder is fixed when the command is given. If the user navigates away meanwhile, the new
    // folder is still made here, and selectNewItem leaves the other folder's selection alone.
    const QByteArray parent = pane->current();
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<OpResult<QByteArray>>(
        Lq("正在新建文件夹"),
        [parent](FileTaskControl&) { return createUntitledFolder(parent, kEmptyFolderNames, false); },
        [weak, parent](OpResult<QByteArray> made) {
            if (weak) finishNewFolder(*weak, parent, made);
        });
}

void newFolderWithSelection(BrowserState& window) {
    if (!window.requireFolderContext()) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    const QSet<QByteArray> selection = pane->selection();
    if (selection.isEmpty()) return newFolder(window);
    // The listing's order, so that the moves go in the order the user sees.
    std::vector<QByteArray> sources;
    for (const FileItem& item : pane->selectedItems()) sources.push_back(item.url);
    // Adds selected paths that selectedItems() did not return; the search keeps a path from being
    // moved twice.
    for (const QByteArray& url : selection)
        if (std::find(sources.begin(), sources.end(), url) == sources.end()) sources.push_back(url);
    const QByteArray parent = pane->current();
    QPointer<BrowserState> weak = &window;
    FileTaskCenter::shared().run<FolderWithSelection>(
        Lq("正在移动"),
        [parent, sources](FileTaskControl& control) { return makeFolderWithSelection(parent, sources, control); },
        [weak, parent](FolderWithSelection result) {
            if (weak) finishFolderWithSelection(*weak, parent, result);
        });
}

void newFile(BrowserState& window, NewFileKind kind) {
    if (!window.requireFolderContext()) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    const QByteArray folder = pane->current();
    if (atOrInsideTrash(folder)) {
        window.setStatus(Lq("不能在废纸篓里新建文件"));
        return;
    }
    // The last flag opens the inline rename. No callback is passed, so success leaves the status
    // line as it was.
    startCreation(window, folder, QFile::encodeName(newFileDefaultName(kind)), newFileTemplate(kind),
                  {Lq("正在新建文件"), Lq("新建文件"), "新建文件失败：%@", Lq("新建文件失败"), true}, nullptr);
}

// An image wins over text, so a clipboard that offers both is saved as a picture.
std::optional<PastedContent> readPastedContent(const QMimeData* data) {
    if (!data) return std::nullopt;
    PastedContent content;
    // Both image returns below rely on this kind; the text branch has to change it.
    content.kind = PastedContent::Kind::image;
    content.png = data->data(QStringLiteral("image/png"));
    if (!content.png.isEmpty()) return content;
    const QByteArray tiff = data->data(QStringLiteral("image/tiff"));
    if (!tiff.isEmpty()) {
        // A TIFF that can't be converted gives empty data and falls through to the text instead of
        // ending the paste.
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

// Looks only at the offered formats and decodes nothing, so it is cheap but only a hint: an empty
// text passes here, yet readPastedContent returns none for it.
bool canPasteContent(const QMimeData* data) {
    return data && (data->hasFormat(QStringLiteral("image/png")) || data->hasFormat(QStringLiteral("image/tiff")) ||
                    data->hasText());
}

bool pasteContent(BrowserState& window, const QMimeData* data, const QDateTime& date) {
    const std::optional<PastedContent> content = readPastedContent(data);
    if (!content) return false;
    PaneState* pane = window.activePane();
    if (!pane) return false;
    const QByteArray folder = pane->current();
    if (atOrInsideTrash(folder)) {
        window.setStatus(Lq("不能在废纸篓里粘贴文件"));
        // True means that the paste was dealt with, so that the caller doesn't put its own status
        // over this one.
        return true;
    }
    // The file gets its name from the content and the date, and no rename opens. The callback
    // names the file from the path actually created.
    startCreation(window, folder, QFile::encodeName(pastedContentName(*content, date)), content->data(),
                  {Lq("正在粘贴"), Lq("粘贴"), "粘贴失败：%@", Lq("粘贴失败"), false},
                  [](BrowserState& w, const QByteArray& file) {
                      w.setStatus(Lq("已粘贴为 %@", QFile::decodeName(lastComponent(file))));
                  });
    return true;
}

void pasteClipboardContent(BrowserState& window) {
    if (!pasteContent(window, platform::clipboardData(), QDateTime::currentDateTime()))
        window.setStatus(Lq("剪贴板里没有可以粘贴的内容"));
}

bool recordCreation(BrowserState& window, const QByteArray& file, std::int64_t size, const QString& name) {
    // The size is the number of bytes handed to the creation, while the stamp is taken now. Call
    // this right after creating the file, or a later edit would be recorded as its original state.
    UndoPair pair{file, file, std::nullopt, size, modificationStamp(file), std::nullopt, std::nullopt};
    if (window.recordUndo(name, UndoKind::create, {{file, file}}, std::vector<UndoStep>{{UndoKind::create, {pair}}}))
        return true;
    window.setStatus(Lq("已完成，但撤销记录未能保存"));
    return false;
}

}  // namespace brindlex::ItemActions
