// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the tab being dragged, one for the process, and the move a
// tab drop on a tab makes. The record is set when a tab drag starts and
// cleared by every tab drop on a tab, whether it moved anything or not.
// Main thread.
#pragma once

#include <optional>

#include <QUuid>

namespace brindlex {

class BrowserState;

struct DraggedTab {
    int slot = 0;
    QUuid id;
};

std::optional<DraggedTab>& draggedTab();

// A tab drag is accepted over a tab of the same slot only.
bool acceptsTabDrag(int slot);
// Moves the dragged tab to `index` of `slot`; false (and nothing moved) when
// no tab drag is recorded, it came from another slot, or its tab is gone.
bool performTabMove(BrowserState& state, int slot, int index);

}  // namespace brindlex
