// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/itemactions.h"

#include <algorithm>

#include <QFile>
#include <QMimeData>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/links.h"
#include "fileops/tasks/linktasks.h"
#include "platform/mimedata.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex::ItemActions {

// Turns window commands on the active folder into engine tasks. Most functions read the active
// pane's folder or selection, refuse what only the window can judge (no folder context, a Trash),
// and pass the rest on with WindowTaskHost::of(window), through which the task reaches the window.
// Without a selection, newFolderWithSelection falls back to newFolder, and pasteClipboardContent
// wraps pasteContent. revealOriginal starts no task and navigates the pane itself.
void newFolder(BrowserState& window) {
    if (!window.requireFolderContext()) return;
    if (PaneState* pane = window.activePane()) newFolderTask(WindowTaskHost::of(window), pane->current());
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
    // Selected paths that selectedItems() did not return are appended, so none is lost. With b and
    // a listed and c selected but not listed, sources becomes b, a, c. The appended ones follow
    // the set's own order, which is arbitrary.
    for (const QByteArray& url : selection)
        if (std::find(sources.begin(), sources.end(), url) == sources.end()) sources.push_back(url);
    newFolderWithItemsTask(WindowTaskHost::of(window), pane->current(), sources);
}

void newFile(BrowserState& window, NewFileKind kind) {
    if (!window.requireFolderContext()) return;
    PaneState* pane = window.activePane();
    if (!pane) return;
    const QByteArray folder = pane->current();
    // The test covers the Trash folder itself as well as everything below it, and it comes before
    // the task so that nothing is created.
    if (atOrInsideTrash(folder)) {
        window.setStatus(Lq("不能在废纸篓里新建文件"));
        return;
    }
    newFileTask(WindowTaskHost::of(window), folder, kind);
}

bool pasteContent(BrowserState& window, const QMimeData* data, const QDateTime& date) {
    const std::optional<PastedContent> content = readPastedContent(data);
    if (!content) return false;
    PaneState* pane = window.activePane();
    if (!pane) return false;
    const QByteArray folder = pane->current();
    if (atOrInsideTrash(folder)) {
        window.setStatus(Lq("不能在废纸篓里粘贴文件"));
        // A refusal counts as handled. Returning false would let pasteClipboardContent replace
        // this status with the one about an empty clipboard.
        return true;
    }
    pasteContentTask(WindowTaskHost::of(window), folder, *content, date);
    return true;
}

void pasteClipboardContent(BrowserState& window) {
    if (!pasteContent(window, platform::clipboardData(), QDateTime::currentDateTime()))
        window.setStatus(Lq("剪贴板里没有可以粘贴的内容"));
}

bool canMakeLinks(BrowserState& window) {
    PaneState* pane = window.activePane();
    if (!pane || !pane->hasSelection() || atOrInsideTrash(pane->current())) return false;
    // One item outside a Trash is enough, because createLinks leaves the others out.
    return pane->selectedPaths().anyPath([](const QByteArray& url) { return !insideTrash(url); });
}

void createLinks(BrowserState& window, const QList<QByteArray>& items, bool symbolic) {
    std::vector<QByteArray> kept;
    for (const QByteArray& url : items)
        if (!insideTrash(url)) kept.push_back(url);
    // A list that lies wholly in a Trash ends here without a status, even when aliases were asked
    // for.
    if (kept.empty()) return;
    if (!symbolic) {
        window.setStatus(aliasUnavailableReason());
        return;
    }
    PaneState* pane = window.activePane();
    createLinksTask(WindowTaskHost::of(window), pane ? pane->current() : QByteArray(), kept);
}

void revealOriginal(BrowserState& window, const QByteArray& link) {
    const std::optional<QByteArray> target = linkTarget(link);
    PaneState* pane = window.activePane();
    // This guards both dereferences below: a link without a readable target and a window without
    // an active pane end in the same status.
    if (!target || !pane) {
        window.setStatus(Lq("找不到「%@」的原身（已被移动或删除）", QFile::decodeName(lastComponent(link))));
        return;
    }
    pane->navigateSelecting(parentPath(*target), {*target});
}

void setTags(BrowserState& window, const QString& tag, const QList<QByteArray>& items) {
    setTagsTask(WindowTaskHost::of(window), tag, items);
}

void receivePromisedFiles(BrowserState& window, const std::vector<PromisedFileSourcePtr>& sources,
                          const QByteArray& target, PromiseIntakeTiming timing) {
    // The qualifier selects the engine's function of the same name. Unqualified lookup would start
    // with this wrapper.
    brindlex::receivePromisedFiles(WindowTaskHost::of(window), sources, target, timing);
}

}  // namespace brindlex::ItemActions
