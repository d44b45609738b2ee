// SPDX-License-Identifier: GPL-3.0-or-later
// Tab operations of a window.
#include "navigation/tabs.h"

#include <algorithm>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

namespace brindlex::tabs {

namespace {

// Edits a window's slots and tabs by copying the slot list, changing the copy and writing it back
// with `setPaneSlots`. Opening, duplicating and reopening insert a new pane and give `activateTab`
// a callback that lists it; selecting gives none, so a listing is made only if it was deferred.
// Closing records the panes in the closed-tab history first, and `reopenClosedTab` takes the last
// entry from there. The session is saved once the new arrangement is in place, and the focus
// request comes last.
void askForFocus(BrowserState& state, PaneState* pane) {
    if (state.focusPaneTable && pane) state.focusPaneTable(pane, false);
}

// Navigating to the pane's own current folder makes the listing that was put off; a pane without
// the flag is not listed again on a switch.
void listDeferred(PaneState* pane) {
    if (pane && pane->deferredLoad) pane->navigate(pane->current());
}

// Gives a reopened or duplicated pane the sort it had, after its first
// listing (which applies the folder's remembered sort).
void restoreSort(PaneState* pane, SortKey key, bool asc) {
    if (pane->sortKey() != key) pane->setSortKey(key);
    if (pane->sortAsc() != asc) pane->setSortAsc(asc);
}

}  // namespace

// The stored index may lie past the slots: 3 with 2 slots gives 1. The 0 for an empty list is not
// a valid index into it, so callers that index must check for that case.
int activeSlotIndex(const BrowserState& state) {
    const auto& slotList = state.paneSlots();
    if (slotList.isEmpty()) return 0;
    return std::clamp(state.activeIndex(), 0, int(slotList.size()) - 1);
}

int activeSlotTabCount(const BrowserState& state) {
    const auto& slotList = state.paneSlots();
    if (slotList.isEmpty()) return 1;
    return int(slotList[activeSlotIndex(state)].tabs.size());
}

void activateTab(BrowserState& state, PaneState* pane, int slot, std::function<void()> then) {
    QList<PaneSlot> all = state.paneSlots();
    if (slot < 0 || slot >= all.size()) return;
    PaneSlot& s = all[slot];
    int found = -1;
    for (int i = 0; i < s.tabs.size(); ++i)
        if (s.tabs[i].get() == pane) found = i;
    if (found < 0) return;
    PaneState* shown = s.shown();
    // The outgoing pane prepares its scroll restore before the switch is written back; selecting
    // the tab already shown skips this.
    if (shown && shown != pane) shown->prepareScrollRestore();
    s.current = std::clamp(found, 0, int(s.tabs.size()) - 1);
    state.setPaneSlots(all);
    if (state.activeIndex() != slot) state.setActiveIndex(slot);
    // `then` replaces the deferred listing because the callbacks passed here navigate the pane
    // themselves. It runs when the pane is in its slot and active, and before the view mode is
    // applied and the session saved.
    if (then)
        then();
    else
        listDeferred(pane);
    state.applyFolderViewMode(pane);
    state.saveSession();
    askForFocus(state, pane);
}

// Expects the shortened slot list to be written back already: it takes whatever tab the slot now
// shows and has no outgoing pane to prepare.
void activateCurrentTab(BrowserState& state, int slot) {
    const auto& all = state.paneSlots();
    if (slot < 0 || slot >= all.size()) return;
    PaneState* pane = all[slot].shown();
    if (!pane) return;
    if (state.activeIndex() != slot) state.setActiveIndex(slot);
    listDeferred(pane);
    state.applyFolderViewMode(pane);
    state.saveSession();
    askForFocus(state, pane);
}

PaneState* newTab(BrowserState& state, const std::optional<QByteArray>& folder, std::optional<int> slot) {
    // The result is dropped, as the call is made for its effect on the state, so the slots are
    // read only afterwards. The clamp below needs at least one slot; with none its upper bound
    // would be -1.
    state.activePane();
    QList<PaneSlot> all = state.paneSlots();
    const int s = std::clamp(slot.value_or(activeSlotIndex(state)), 0, int(all.size()) - 1);
    PaneState* shown = all[s].shown();
    const QByteArray at = folder ? *folder : (shown ? shown->current() : QByteArray("/"));
    PanePtr pane = state.makePane(at);
    all[s].insert(pane, all[s].clampedCurrent() + 1);
    state.setPaneSlots(all);
    PaneState* p = pane.get();
    activateTab(state, p, s, [p] { p->navigate(p->current()); });
    return p;
}

void selectTab(BrowserState& state, int index, int slot) {
    const auto& all = state.paneSlots();
    if (slot < 0 || slot >= all.size() || index < 0 || index >= all[slot].tabs.size()) return;
    activateTab(state, all[slot].tabs[index].get(), slot);
}

void cycleTab(BrowserState& state, int offset) {
    const auto& all = state.paneSlots();
    if (all.isEmpty()) return;
    const int s = activeSlotIndex(state);
    const int n = int(all[s].tabs.size());
    if (n < 2) return;
    // The second modulo handles steps below zero: with 3 tabs, going from 0 by -1 gives -1 % 3 =
    // -1, then (-1 + 3) % 3 = 2, the last tab.
    selectTab(state, ((all[s].clampedCurrent() + offset) % n + n) % n, s);
}

void closeTab(BrowserState& state, int index, int slot) {
    QList<PaneSlot> all = state.paneSlots();
    if (slot < 0 || slot >= all.size()) return;
    if (all[slot].tabs.size() < 2 || index < 0 || index >= all[slot].tabs.size()) return;
    // Read before the removal, which can change it. Closing a hidden tab only saves the session,
    // while closing the shown one must activate the tab that takes its place.
    const int shownBefore = all[slot].current;
    // Holds the pane until the function returns, after the slots have let go of it.
    PanePtr closing = all[slot].tabs[index];
    state.rememberClosedTab(closing.get(), slot, index, closedTabHistoryLimit);
    all[slot].removeTab(index);
    state.setPaneSlots(all);
    if (index == shownBefore)
        activateCurrentTab(state, slot);
    else
        state.saveSession();
}

bool closeCurrentTab(BrowserState& state) {
    const auto& all = state.paneSlots();
    const int s = activeSlotIndex(state);
    // The bound check covers a window without slots, where the active index comes back as 0.
    if (s < all.size() && all[s].tabs.size() >= 2) {
        closeTab(state, all[s].clampedCurrent(), s);
        return true;
    }
    if (all.size() >= 2) {
        closeSlot(state, s);
        return true;
    }
    return false;
}

void closeOtherTabs(BrowserState& state, int keeping, int slot) {
    QList<PaneSlot> all = state.paneSlots();
    if (slot < 0 || slot >= all.size()) return;
    if (keeping < 0 || keeping >= all[slot].tabs.size() || all[slot].tabs.size() < 2) return;
    const QList<PanePtr> tabsBefore = all[slot].tabs;  // keeps the closed panes alive until the end
    for (int i = 0; i < tabsBefore.size(); ++i)
        if (i != keeping) state.rememberClosedTab(tabsBefore[i].get(), slot, i, closedTabHistoryLimit);
    all[slot].tabs = {tabsBefore[keeping]};
    all[slot].current = 0;
    state.setPaneSlots(all);
    activateCurrentTab(state, slot);
}

void closeSlot(BrowserState& state, int slot) {
    QList<PaneSlot> all = state.paneSlots();
    if (all.size() < 2 || slot < 0 || slot >= all.size()) return;
    const PaneSlot closing = all[slot];
    const int count = int(closing.tabs.size());
    // A slot with more than 9 tabs passes its own count as the history limit: closing one with 12
    // tabs uses 12.
    const int limit = count > 9 ? count : closedTabHistoryLimit;
    for (int i = 0; i < count; ++i) state.rememberClosedTab(closing.tabs[i].get(), slot, i, limit);
    all.removeAt(slot);
    state.setPaneSlots(all);
    PaneLayout layout = PaneLayout::single;
    // The layout has to fit the slots that are left, so the first one with that slot count is
    // taken; `single` stays if none fits.
    for (PaneLayout l : {PaneLayout::single, PaneLayout::dual, PaneLayout::triPin, PaneLayout::quad})
        if (slotCount(l) == all.size()) {
            layout = l;
            break;
        }
    if (state.layout() != layout) state.setLayoutValue(layout);
    // The next slot moves into the freed index, and closing the last slot falls back to the one
    // before: slot 2 of 3 gives min(1, 2) = 1.
    const int active = std::min(int(all.size()) - 1, slot);
    if (state.activeIndex() != active) state.setActiveIndex(active);
    PaneState* shown = state.paneSlots()[active].shown();
    listDeferred(shown);
    state.saveSession();
    askForFocus(state, shown);
}

void duplicateTab(BrowserState& state, int index, int slot) {
    QList<PaneSlot> all = state.paneSlots();
    if (slot < 0 || slot >= all.size() || index < 0 || index >= all[slot].tabs.size()) return;
    PaneState* source = all[slot].tabs[index].get();
    PanePtr copy = state.makePane(source->current());
    copy->setBack(source->back());
    copy->setForward(source->forward());
    copy->setFilterText(source->filterText());
    copy->search().queryDidChange();
    copy->pendingSelection = source->selection();
    // Scroll position and sort are read from the source before the copy is shown, then captured by
    // value for the callback.
    const std::optional<ScrollAnchor> anchor = source->captureScrollAnchor();
    const SortKey key = source->sortKey();
    const bool asc = source->sortAsc();
    all[slot].insert(copy, index + 1);
    state.setPaneSlots(all);
    PaneState* p = copy.get();
    activateTab(state, p, slot, [p, key, asc, anchor] {
        p->navigate(p->current());
        restoreSort(p, key, asc);
        // Set after navigating and keyed by the folder's path, so the anchor is tied to the folder
        // it was taken in.
        if (anchor) p->scrollRestore = PendingScrollRestore{pathKey(p->current()), *anchor};
    });
}

void moveTab(BrowserState& state, int slot, int from, int to) {
    QList<PaneSlot> all = state.paneSlots();
    if (slot < 0 || slot >= all.size()) return;
    if (from < 0 || from >= all[slot].tabs.size() || from == to) return;
    all[slot].moveTab(from, to);
    state.setPaneSlots(all);
    state.saveSession();
}

void reopenClosedTab(BrowserState& state) {
    QList<ClosedTab> history = state.closedTabs();
    if (history.isEmpty()) return;
    const ClosedTab entry = history.takeLast();
    // The shortened history is stored before the tab is built, so calling again goes on to the
    // next older entry.
    state.setClosedTabs(history);
    state.activePane();
    QList<PaneSlot> all = state.paneSlots();
    // An entry from slot 3 in a window that now has 2 slots goes to the active slot instead.
    const int s = entry.slot >= 0 && entry.slot < all.size() ? entry.slot : activeSlotIndex(state);
    PanePtr pane = state.makePane(entry.folder);
    pane->setBack(entry.back);
    pane->setForward(entry.forward);
    // Filter and selection are set before activation, so they are in place when the callback lists
    // the folder.
    pane->setFilterText(entry.filterText);
    pane->search().queryDidChange();
    pane->pendingSelection = entry.selection;
    all[s].insert(pane, entry.index);
    state.setPaneSlots(all);
    PaneState* p = pane.get();
    activateTab(state, p, s, [p, entry] {
        p->navigate(entry.folder);
        restoreSort(p, entry.sortKey, entry.sortAsc);
        if (entry.scroll) p->scrollRestore = PendingScrollRestore{pathKey(p->current()), *entry.scroll};
    });
}

}  // namespace brindlex::tabs
