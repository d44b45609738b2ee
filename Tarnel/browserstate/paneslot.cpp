// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/paneslot.h"

#include <algorithm>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

namespace brindlex {

namespace {
// Compares by identity, not by folder: two tabs may show the same one.
int indexOf(const QList<PanePtr>& tabs, const PaneState* p) {
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].get() == p) return i;
    return -1;
}
}  // namespace

int PaneSlot::clampedCurrent() const {
    if (tabs.isEmpty()) return 0;
    return std::clamp(current, 0, static_cast<int>(tabs.size()) - 1);
}

PaneState* PaneSlot::shown() const { return tabs.isEmpty() ? nullptr : tabs[clampedCurrent()].get(); }

bool PaneSlot::contains(const PaneState* pane) const { return indexOf(tabs, pane) >= 0; }

// The shown tab is looked up again afterwards: with A, B and B shown, inserting at 0 moves
// `current` from 1 to 2.
void PaneSlot::insert(PanePtr pane, int index) {
    PaneState* wasShown = shown();
    const int at = std::clamp(index, 0, static_cast<int>(tabs.size()));
    tabs.insert(at, std::move(pane));
    if (wasShown) current = indexOf(tabs, wasShown);
}

// Removing a tab left of the shown one shifts `current` down. Removing the shown tab keeps the
// index, so its right neighbour appears, or the new last tab: of three tabs, removing shown tab 2
// shows 1.
PanePtr PaneSlot::removeTab(int index) {
    if (tabs.size() < 2) return nullptr;
    if (index < 0 || index >= tabs.size()) return nullptr;
    PanePtr removed = tabs.takeAt(index);
    if (index < current)
        --current;
    else if (current >= tabs.size())
        current = static_cast<int>(tabs.size()) - 1;
    return removed;
}

// `to` counts positions after the tab is taken out: in A, B, C, moving 0 to 2 gives B, C, A.
void PaneSlot::moveTab(int from, int to) {
    if (from < 0 || from >= tabs.size() || from == to) return;
    PaneState* wasShown = shown();
    PanePtr moving = tabs.takeAt(from);
    tabs.insert(std::clamp(to, 0, static_cast<int>(tabs.size())), std::move(moving));
    current = std::max(0, indexOf(tabs, wasShown));
}

}  // namespace brindlex
