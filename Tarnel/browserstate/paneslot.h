// SPDX-License-Identifier: GPL-3.0-or-later
// PaneSlot: one pane position of a window, holding its tabs left to right
// and the index of the shown tab. A value; the window keeps at least one tab
// in every slot, and readers clamp `current` before use.
#pragma once

#include <memory>

#include <QList>

namespace brindlex {

class PaneState;
using PanePtr = std::shared_ptr<PaneState>;

// One pane position of a window: its tabs and the shown one.
struct PaneSlot {
    QList<PanePtr> tabs;
    int current = 0;

    // The shown tab's index, clamped into the tabs (0 for an empty slot).
    int clampedCurrent() const;
    // The shown tab (clamped), or null for an empty slot.
    PaneState* shown() const;
    bool contains(const PaneState* pane) const;

    // Inserts a tab at the clamped index; the shown tab stays shown.
    void insert(PanePtr pane, int index);
    // Removes a tab; refused (null) for the last tab or an index out of range.
    PanePtr removeTab(int index);
    // Reorders the tabs; the shown tab stays shown.
    void moveTab(int from, int to);
};

}  // namespace brindlex
