// SPDX-License-Identifier: GPL-3.0-or-later
// Recording finished operations and showing the outcome of an undo.
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/workspacetx.h"


#include "ai/scenariocache.h"
#include "common/loctext.h"
#include "fileops/undojournal.h"
#include "fileops/undorun.h"

namespace brindlex {

namespace {
// Writes finished operations to the undo journal and, after an undo, reloads the panes and words
// the outcome as a status. Both recordUndo() forms end in the one taking pairs, which checks the
// paths, then updates the scenario store and workspace transaction for moves and renames, and
// records last so that the entry can carry the transaction's id. Paths are tested by a round trip
// through QString: an invalid UTF-8 byte becomes a replacement character, so the bytes no longer
// match.
bool isText(const QByteArray& b) { return QString::fromUtf8(b).toUtf8() == b; }
}  // namespace

UndoJournal& BrowserState::journal() const { return undoJournal ? *undoJournal : UndoJournal::shared(); }

bool BrowserState::recordUndo(const QString& name, UndoKind kind,
                              const std::vector<std::pair<QByteArray, QByteArray>>& pairs,
                              const std::optional<std::vector<UndoStep>>& steps) {
    // An empty operation counts as recorded, though no journal entry is made.
    if (pairs.empty()) return true;
    // A path that is not text cannot be recorded faithfully anywhere.
    for (const auto& [from, to] : pairs)
        if (!isText(from) || !isText(to)) return false;
    if (steps && !pathsAreText({}, &*steps)) return false;
    std::optional<QString> tx;
    // All path checks must stay above this point: a refusal after it would leave the store already
    // moved.
    if (kind == UndoKind::move || kind == UndoKind::rename) {
        if (scenarioStore)
            for (const auto& [from, to] : pairs) scenarioStore->move(from.toStdString(), to.toStdString());
        // Without a transaction id tx stays empty and the operation is still recorded.
        if (auto id = recordWorkspaceTransaction(kind, pairs)) tx = QString::fromStdString(*id);
    }
    return journal().record(name, kind, pairs, steps, tx, {}).has_value();
}

bool BrowserState::recordUndo(const QString& name, const CompactedActions& actions) {
    std::optional<std::vector<UndoStep>> steps;
    // An empty list is passed on as no steps at all.
    if (!actions.steps.empty()) steps = actions.steps;
    return recordUndo(name, actions.kind, actions.pairs, steps);
}

void BrowserState::reloadPanes() {
    for (const PaneSlot& slot : slots_)
        for (const PanePtr& tab : slot.tabs)
            if (!tab->deferredLoad) tab->load(true);
}

void BrowserState::undoFinished(const UndoOutcome& outcome, const std::optional<UndoableRecord>& record) {
    reloadPanes();
    switch (outcome.kind) {
        case UndoOutcome::Kind::full: setStatus(Lq("已撤销：%@", record ? record->name : QString())); break;
        case UndoOutcome::Kind::partial:
            setStatus(Lq("已撤销 %lld 项，%lld 项跳过（%@）", outcome.count, outcome.skipped,
                         outcome.reason.value_or(Lq("文件已被移动或原位置被占用"))));
            break;
        case UndoOutcome::Kind::none: setStatus(outcome.reason.value_or(QString())); break;
    }
}

bool BrowserState::requireFolderContext() {
    PaneState* pane = activePane();
    // With no active pane the answer is true, so callers still have to handle a null pane.
    if (pane && pane->search().scope() != SearchScope::folder) {
        setStatus(Lq("搜索结果里没有「当前文件夹」，请先退出搜索或进入一个文件夹"));
        return false;
    }
    return true;
}

}  // namespace brindlex
