// SPDX-License-Identifier: GPL-3.0-or-later
// Pane navigation and history: every way of opening a folder ends in
// navigate(), which saves what the pane remembers of the folder it leaves,
// ends a search beyond that folder, updates the history, applies the new
// folder's remembered sort, records the visit, saves the session and starts
// the listing.
#include <QDir>

#include "browserstate/browserstate.h"
#include "browserstate/history.h"
#include "browser/pathutil.h"
#include "browserstate/panestate.h"

namespace brindlex {

void PaneState::navigate(const QByteArray& url, NavigateOptions options, std::function<void()> after) {
    const bool pushHistory = options.pushHistory;
    const bool restoreMemory = options.restoreMemory;
    const QByteArray target = standardizedFolder(url);

    // A background tab that missed listings is refreshed when shown again,
    // keeping its folder, selection, history and memory.
    if (staleWhileHidden && !pushHistory && !after && target == current_) {
        staleWhileHidden = false;
        deferredLoad = false;
        load(true);
        return;
    }
    staleWhileHidden = false;
    afterNextLoad = std::move(after);
    deferredLoad = false;

    const bool sameFolder = target == current_;
    rememberFolderView();
    if (!sameFolder) search_->endResultsSearch();
    if (pushHistory && !sameFolder) {
        appendBack(current_);
        setForward({});
    }
    setCurrent(target);
    prepareFolderRestore(target, restoreMemory);

    if (auto entry = store().folderView(target)) {
        if (auto key = sortKeyFromRaw(entry->sortKey)) {
            setSortKey(*key);
            setSortAsc(entry->asc);
        }
    }
    if (BrowserState* w = owner_.data()) {
        w->saveSession();
        w->applyFolderViewMode(this);
    }
    // The start may already be listing and watching this folder.
    const bool adopted = phase_.kind != LoadPhase::Kind::loaded && adoptEarlyListing();
    if (!adopted) restartWatcher();

    if (sameFolder && phase_.kind == LoadPhase::Kind::loaded) {
        load(false);
        return;
    }
    setItems({});
    setSelection({});
    setPhase(LoadPhase::loading());
    startLoadingTimer();
    if (!adopted) load(false);
}

void PaneState::navigateSelecting(const QByteArray& url, const QList<QByteArray>& select) {
    QSet<QByteArray> pending;
    for (const QByteArray& u : select) pending.insert(standardizedFolder(u));
    pendingSelection = pending;
    navigate(url, {.pushHistory = true});
}

void PaneState::goUp() {
    if (standardizedFolder(current_) == "/") return;
    navigate(parentPath(current_), {.pushHistory = true});
}

void PaneState::goBack() { stepHistory(true); }
void PaneState::goForward() { stepHistory(false); }
void PaneState::goBack(long long steps) { jumpHistory(true, steps); }
void PaneState::goForward(long long steps) { jumpHistory(false, steps); }

void PaneState::stepHistory(bool backwards) {
    QList<QByteArray>& source = backwards ? back_ : forward_;
    if (source.isEmpty()) return;
    const QByteArray target = source.takeLast();
    emit(backwards ? backChanged() : forwardChanged());
    if (backwards)
        appendForward(current_);
    else
        appendBack(current_);
    navigate(target, {.restoreMemory = true});
}

void PaneState::jumpHistory(bool backwards, long long steps) {
    const QList<QByteArray>& source = backwards ? back_ : forward_;
    const QList<QByteArray>& other = backwards ? forward_ : back_;
    auto jump = history::jump(std::vector<QByteArray>(source.begin(), source.end()),
                              std::vector<QByteArray>(other.begin(), other.end()), current_, steps);
    if (!jump) return;
    const QList<QByteArray> newSource(jump->source.begin(), jump->source.end());
    const QList<QByteArray> newOther(jump->other.begin(), jump->other.end());
    setBack(backwards ? newSource : newOther);
    setForward(backwards ? newOther : newSource);
    navigate(jump->target, {.restoreMemory = true});
}

}  // namespace brindlex
