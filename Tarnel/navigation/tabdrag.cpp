// SPDX-License-Identifier: GPL-3.0-or-later
// Tab drags.
#include "navigation/tabdrag.h"

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "navigation/tabs.h"

namespace brindlex {

// Keeps the process's one drag record and resolves a drop by finding the recorded tab by its id in
// the slot, then leaving the reordering to `tabs::moveTab`.
std::optional<DraggedTab>& draggedTab() {
    static std::optional<DraggedTab> record;
    return record;
}

bool acceptsTabDrag(int slot) { return draggedTab() && draggedTab()->slot == slot; }

bool performTabMove(BrowserState& state, int slot, int index) {
    // Copied before the reset, so each early return below also ends the drag and no stale record
    // can match a later drop.
    const std::optional<DraggedTab> record = draggedTab();
    draggedTab().reset();
    if (!record || record->slot != slot) return false;
    const auto& slotList = state.paneSlots();
    if (slot < 0 || slot >= slotList.size()) return false;
    const auto& tabList = slotList[slot].tabs;
    for (int i = 0; i < tabList.size(); ++i)
        if (tabList[i]->id() == record->id) {
            tabs::moveTab(state, slot, i, index);
            return true;
        }
    return false;
}

}  // namespace brindlex
