// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/linkactions.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/links.h"
#include "windowactions/itemsupport.h"

namespace brindlex::ItemActions {

namespace {

// Makes symbolic links as one background task and brings the result back to the window.
// createLinks filters the items and starts makeLinks through the task centre; its completion calls
// finishLinks, which reloads the panes, selects the new links, records the undo and reports
// failures. A retry from that report goes through createLinks again with the failed items only.
// Both the completion and the retry hold the window by a QPointer, so they do nothing once it is
// gone.
void finishLinks(BrowserState& window, const FileTaskOutcome& outcome, bool symbolic) {
    const QString name = symbolic ? Lq("创建符号链接") : Lq("制作替身");
    window.reloadPanes();
    if (!outcome.completed.empty())
        if (PaneState* pane = window.activePane())
            pane->select(QSet<QByteArray>(outcome.completed.begin(), outcome.completed.end()));
    bool saved = true;
    // No compacted action means there is nothing to undo. `saved` then stays true, and the status
    // doesn't claim a lost undo record.
    if (auto compact = compactActions(outcome.actions, UndoKind::create)) saved = window.recordUndo(name, *compact);
    const long long completed = static_cast<long long>(outcome.completed.size());
    const long long failed = static_cast<long long>(outcome.failures.size());
    QString summary = linkSummary(completed, symbolic);
    if (outcome.cancelled) summary = Lq("已取消，%@", summary);
    if (failed > 0) summary += Lq("，失败 %lld 项", failed);
    window.setStatus(saved ? summary : Lq("已完成，但撤销记录未能保存"));
    if (failed == 0) return;
    QList<QByteArray> again;
    // Only retryable failures are offered again, though the report lists them all. When none is
    // retryable, `retry` stays an empty function.
    for (const FileFailure& f : outcome.failures)
        if (f.retryable) again << f.url;
    std::function<void()> retry;
    if (!again.isEmpty()) {
        // The report can outlive the window, so the retry checks a weak pointer and carries its
        // own copy of the list.
        QPointer<BrowserState> weak = &window;
        retry = [weak, again, symbolic] {
            if (weak) createLinks(*weak, again, symbolic);
        };
    }
    reportFailures(window, Lq("%@：成功 %lld 项，失败 %lld 项", name, completed, failed), outcome.failures,
                   std::move(retry));
}

}  // namespace

bool canMakeLinks(BrowserState& window) {
    PaneState* pane = window.activePane();
    if (!pane || pane->selection().isEmpty() || atOrInsideTrash(pane->current())) return false;
    for (const QByteArray& url : pane->selection())
        if (!insideTrash(url)) return true;
    return false;
}

void createLinks(BrowserState& window, const QList<QByteArray>& items, bool symbolic) {
    std::vector<QByteArray> kept;
    for (const QByteArray& url : items)
        if (!insideTrash(url)) kept.push_back(url);
    // This comes before the alias check, so a list wholly in a Trash produces no status at all.
    if (kept.empty()) return;
    if (!symbolic) {
        window.setStatus(aliasUnavailableReason());
        return;
    }
    QPointer<BrowserState> weak = &window;
    // The work captures only the paths and never the window. The window is touched in the
    // completion alone, and only if it still exists.
    FileTaskCenter::shared().run<FileTaskOutcome>(
        Lq("正在创建符号链接"), [kept](FileTaskControl& control) { return makeLinks(kept, true, control); },
        [weak](FileTaskOutcome outcome) {
            if (weak) finishLinks(*weak, outcome, true);
        });
}

void revealOriginal(BrowserState& window, const QByteArray& link) {
    const std::optional<QByteArray> target = linkTarget(link);
    PaneState* pane = window.activePane();
    if (!target || !pane) {
        window.setStatus(Lq("找不到「%@」的原身（已被移动或删除）", QFile::decodeName(lastComponent(link))));
        return;
    }
    pane->navigateSelecting(parentPath(*target), {*target});
}

}  // namespace brindlex::ItemActions
