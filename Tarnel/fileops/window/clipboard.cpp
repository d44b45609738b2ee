// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/window/clipboard.h"

#include <map>

#include <QDateTime>
#include <QFile>
#include <QMimeData>
#include <QSet>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/planning.h"
#include "fileops/window/transfers.h"
#include "platform/mimedata.h"

namespace brindlex {

// Carries out copy, cut, paste and duplicate for the window's active pane, with the system
// clipboard behind a small pasteboard class. Cutting records the selection in the window's cut set
// as well as on the clipboard, and paste compares the two to choose between moving and copying.
// Paste and duplicate first plan the transfer, then either show why nothing can be done or hand a
// filled request to transfer(). An empty selection ends an action without a status message.
void SystemPasteboard::writeFiles(const std::vector<QByteArray>& paths, bool cut) {
    platform::setClipboardData(platform::filesMimeData(paths, cut));
}

void SystemPasteboard::writeText(const QString& text) { platform::setClipboardData(platform::textMimeData(text)); }

std::vector<QByteArray> SystemPasteboard::readFiles() { return platform::filePaths(platform::clipboardData()); }

namespace {

// Inside single quotes a shell takes every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QByteArray& path) {
    QByteArray out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

QByteArray tildePath(const QByteArray& path, const QByteArray& home) {
    // With an empty home the prefix test below would be for "/" alone, and every absolute path
    // would gain a tilde.
    if (home.isEmpty()) return path;
    if (path == home) return "~";
    // The added slash keeps siblings apart: with home /home/me, /home/me/a becomes ~/a but
    // /home/me2 stays whole.
    if (path.startsWith(home + "/")) return "~" + path.mid(home.size());
    return path;
}

std::vector<QByteArray> selectionPaths(PaneState* pane) {
    std::vector<QByteArray> out;
    // No pane gives the same empty list as no selection, so callers need one check.
    if (!pane) return out;
    for (const QByteArray& url : pane->selection()) out.push_back(url);
    return out;
}

}  // namespace

QString copyPathText(PathCopyStyle style, const std::vector<QByteArray>& paths, const QByteArray& home) {
    QStringList lines;
    for (const QByteArray& p : paths) {
        QByteArray line;
        switch (style) {
            case PathCopyStyle::full: line = p; break;
            case PathCopyStyle::tilde: line = tildePath(p, home); break;
            case PathCopyStyle::quoted: line = shellQuoted(p); break;
            case PathCopyStyle::name: line = lastComponent(p); break;
        }
        // The styles work on raw path bytes; decoding to text comes last.
        lines << QFile::decodeName(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void ClipboardActions::copySelection() {
    std::vector<QByteArray> urls = selectionPaths(window.activePane());
    if (urls.empty()) return;
    // Without this, copying files that were cut before would leave a matching cut set, and paste
    // would move them.
    window.setCutSet({});
    pasteboard.writeFiles(urls, false);
    window.setStatus(urls.size() == 1 ? Lq("已复制 1 项") : Lq("已复制 %lld 项", static_cast<long long>(urls.size())));
}

void ClipboardActions::cutSelection() {
    PaneState* pane = window.activePane();
    std::vector<QByteArray> urls = selectionPaths(pane);
    if (urls.empty()) return;
    // The cut set and the clipboard must come from the same selection, because paste() moves only
    // when they match or when asMove is set.
    window.setCutSet(pane->selection());
    pasteboard.writeFiles(urls, true);
    window.setStatus(urls.size() == 1 ? Lq("已剪切 1 项") : Lq("已剪切 %lld 项", static_cast<long long>(urls.size())));
}

void ClipboardActions::copyPaths(PathCopyStyle style) {
    PaneState* pane = window.activePane();
    if (!pane) return;
    std::vector<QByteArray> paths;
    for (const FileItem& item : pane->selectedItems()) paths.push_back(item.url);
    if (paths.empty()) return;
    pasteboard.writeText(copyPathText(style, paths, window.windowServices().homeFolder()));
    window.setStatus(style == PathCopyStyle::name ? Lq("已拷贝文件名") : Lq("已拷贝路径"));
}

void ClipboardActions::paste(bool asMove) {
    if (!window.requireFolderContext()) return;
    std::vector<QByteArray> urls = pasteboard.readFiles();
    if (urls.empty()) {
        // A clipboard without files goes to this optional handler, if one is set.
        if (pasteContent) pasteContent();
        return;
    }
    PaneState* pane = window.activePane();
    if (!pane) return;
    const QByteArray destination = pane->current();
    // As sets, order and duplicates do not matter: after cutting a and b, a clipboard with b, a
    // still moves. If another program has since put c there, the sets differ and c is copied.
    QSet<QByteArray> pasted(urls.begin(), urls.end());
    const bool move = asMove || (!window.cutSet().isEmpty() && window.cutSet() == pasted);
    const TransferMode mode = move ? TransferMode::move : TransferMode::copy;
    FileOps::TransferPlan plan = FileOps::planTransfer(urls, destination, mode);
    if (plan.entries.empty()) {
        QString text = emptyPlanStatus(plan.refusals, !plan.alreadyInPlace.empty());
        if (!text.isEmpty()) window.setStatus(text);
        return;
    }
    TransferRequest request;
    request.entries = plan.entries;
    request.mode = mode;
    request.destination = destination;
    request.undoName = move ? Lq("移动") : Lq("粘贴");
    request.reportLabel = request.undoName;
    request.selectResults = true;
    request.doneMessage = [move](long long n) { return move ? Lq("已移动 %lld 项", n) : Lq("已粘贴 %lld 项", n); };
    // Items the plan refused travel with the request, although the others go ahead.
    request.earlierFailures = plan.refusals;
    if (move) {
        // The callback may outlive the window, hence the weak pointer. Once it has emptied the cut
        // set, pasting the same files again copies them unless asMove is set.
        QPointer<BrowserState> weak = &window;
        request.beforeStart = [weak] {
            if (weak) weak->setCutSet({});
        };
    }
    transfer(window, std::move(request));
}

void ClipboardActions::duplicateSelection() {
    std::vector<QByteArray> urls = selectionPaths(window.activePane());
    if (urls.empty()) return;
    // A plan has one destination, so the selection is split by parent folder: /a/x, /a/y and /b/z
    // make two transfers, each with its own request.
    std::map<QByteArray, std::vector<QByteArray>> groups;
    for (const QByteArray& u : urls) groups[parentPath(u)].push_back(u);
    for (const auto& [folder, group] : groups) {
        FileOps::TransferPlan plan = FileOps::planTransfer(group, folder, TransferMode::copy);
        if (plan.entries.empty()) {
            QString text = emptyPlanStatus(plan.refusals, !plan.alreadyInPlace.empty());
            if (!text.isEmpty()) window.setStatus(text);
            // A folder with nothing to duplicate does not stop the remaining ones.
            continue;
        }
        TransferRequest request;
        request.entries = plan.entries;
        request.mode = TransferMode::copy;
        request.destination = folder;
        request.undoName = Lq("重复");
        request.reportLabel = request.undoName;
        request.selectResults = true;
        request.doneMessage = [](long long n) { return Lq("已重复 %lld 项", n); };
        request.earlierFailures = plan.refusals;
        transfer(window, std::move(request));
    }
}

}  // namespace brindlex
