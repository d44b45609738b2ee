// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/clipboard.h"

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
#include "windowactions/windowtaskhost.h"
#include "platform/mimedata.h"

namespace brindlex {

// Turns the active pane's selection into clipboard content, and the clipboard's files into
// transfers. A cut leaves two marks, the flag on the clipboard and the window's cut set, and paste
// moves the files when either one applies. Paste and Duplicate both end in the local
// planAndTransfer, which fills in a TransferRequest and passes it to the engine through the
// window's task host.
void SystemPasteboard::writeFiles(const std::vector<QByteArray>& paths, bool cut) {
    platform::setClipboardData(platform::filesMimeData(paths, cut));
}

void SystemPasteboard::writeText(const QString& text) { platform::setClipboardData(platform::textMimeData(text)); }

std::vector<QByteArray> SystemPasteboard::readFiles() { return platform::filePaths(platform::clipboardData()); }

bool SystemPasteboard::readCut() { return platform::isCut(platform::clipboardData()); }

void SystemPasteboard::clear() { platform::clearClipboard(); }

namespace {

// Each single quote closes the quoting, adds an escaped quote and opens the quoting again: it's
// becomes 'it'\''s'. An empty path gives ''.
QByteArray shellQuoted(const QByteArray& path) {
    QByteArray out = "'";
    for (char c : path) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

QByteArray tildePath(const QByteArray& path, const QByteArray& home) {
    // With an empty home the prefix below would be just "/", and /etc would turn into ~/etc.
    if (home.isEmpty()) return path;
    if (path == home) return "~";
    if (path.startsWith(home + "/")) return "~" + path.mid(home.size());
    return path;
}

// No pane gives the same empty list as no selection, so the callers need one test for both.
std::vector<QByteArray> selectionPaths(PaneState* pane) {
    std::vector<QByteArray> out;
    if (!pane) return out;
    for (const QByteArray& url : pane->selection()) out.push_back(url);
    return out;
}

// Plans the sources into the folder off the main thread and starts their
// transfer; a plan with nothing to do only sets the status.
void planAndTransfer(BrowserState& window, const std::vector<QByteArray>& sources, const QByteArray& folder,
                     TransferMode mode, const QString& undoName, std::function<QString(long long)> doneMessage,
                     std::function<void()> beforeStart) {
    TransferRequest request;
    request.mode = mode;
    request.beforeStart = std::move(beforeStart);
    request.destination = folder;
    request.undoName = undoName;
    request.reportLabel = Lq(undoName.toStdString());
    request.selectResults = true;
    request.doneMessage = std::move(doneMessage);
    brindlex::planAndTransfer(WindowTaskHost::of(window), sources, folder, std::move(request));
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
        // Decoded last, so that quoting and shortening work on the file system's bytes.
        lines << QFile::decodeName(line);
    }
    return lines.join(QLatin1Char('\n'));
}

void ClipboardActions::copySelection() {
    std::vector<QByteArray> urls = selectionPaths(window.activePane());
    if (urls.empty()) return;
    // An earlier cut has to be forgotten here: if the same files were copied now, paste would find
    // them equal to the old cut set and move them.
    window.setCutSet({});
    pasteboard.writeFiles(urls, false);
    window.setStatus(urls.size() == 1 ? Lq("已复制 1 项") : Lq("已复制 %lld 项", static_cast<long long>(urls.size())));
}

void ClipboardActions::cutSelection() {
    PaneState* pane = window.activePane();
    std::vector<QByteArray> urls = selectionPaths(pane);
    if (urls.empty()) return;
    // The window's own record of the cut, which paste compares with the clipboard's files.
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
        if (pasteContent) pasteContent();
        return;
    }
    PaneState* pane = window.activePane();
    if (!pane) return;
    const QByteArray destination = pane->current();
    // A set, because the comparison with the cut set must not depend on order. If the clipboard's
    // flag is missing, exactly the same files still count as cut; one file more or fewer does not.
    QSet<QByteArray> pasted(urls.begin(), urls.end());
    // A cut (ours or another program's) is moved once: the clipboard goes
    // empty, so a second paste finds nothing left to move.
    const bool cut = pasteboard.readCut() || (!window.cutSet().isEmpty() && window.cutSet() == pasted);
    const bool move = asMove || cut;
    // The paths are already in urls, so nothing is lost. A move asked for by asMove alone leaves
    // the clipboard as it is, and the files' old paths stay on it.
    if (cut) pasteboard.clear();
    std::function<void()> beforeStart;
    if (move) {
        QPointer<BrowserState> weak = &window;
        // Runs later, from the transfer request, so the cut marks stay until then. The window may
        // have closed in the meantime, hence the weak pointer.
        beforeStart = [weak] {
            if (weak) weak->setCutSet({});
        };
    }
    planAndTransfer(
        window, urls, destination, move ? TransferMode::move : TransferMode::copy, move ? LqKey("移动") : LqKey("粘贴"),
        [move](long long n) { return move ? Lq("已移动 %lld 项", n) : Lq("已粘贴 %lld 项", n); }, std::move(beforeStart));
}

void ClipboardActions::duplicateSelection() {
    std::vector<QByteArray> urls = selectionPaths(window.activePane());
    if (urls.empty()) return;
    // Each copy belongs beside its source, and a transfer has a single destination, so the
    // selection is split by parent folder: /a/x, /a/y and /b/z become two transfers, one into /a
    // and one into /b.
    std::map<QByteArray, std::vector<QByteArray>> groups;
    for (const QByteArray& u : urls) groups[parentPath(u)].push_back(u);
    for (const auto& [folder, group] : groups)
        planAndTransfer(window, group, folder, TransferMode::copy, LqKey("重复"),
                        [](long long n) { return Lq("已重复 %lld 项", n); }, nullptr);
}

}  // namespace brindlex
