// SPDX-License-Identifier: GPL-3.0-or-later
// The tab operations of a window: opening, selecting, cycling, closing one
// tab, the other tabs or a whole slot, duplicating, moving, and reopening
// closed tabs from the window's closed-tab history. After a switch the shown
// tab's file table gets the keyboard focus through the window's
// `focusPaneTable` hook (which leaves a field being edited alone). Main
// thread only; indices out of range make an operation do nothing unless said
// otherwise.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>

namespace brindlex {

class BrowserState;
class PaneState;

namespace tabs {

// The active slot, clamped (0 without slots).
int activeSlotIndex(const BrowserState& state);
// The active slot's tab count (1 without slots).
int activeSlotTabCount(const BrowserState& state);

// Shows `pane` in `slot` and makes the slot active; `then` runs instead of
// the deferred listing. Applies the folder's view mode, saves the session and
// asks for the table focus.
void activateTab(BrowserState& state, PaneState* pane, int slot, std::function<void()> then = {});
// Re-activates the slot's shown tab after a removal.
void activateCurrentTab(BrowserState& state, int slot);

// A new tab right after the shown tab of the slot (clamped; the active slot
// when none) at the folder (the shown tab's folder when none). Lists it.
PaneState* newTab(BrowserState& state, const std::optional<QByteArray>& folder = std::nullopt,
                  std::optional<int> slot = std::nullopt);
void selectTab(BrowserState& state, int index, int slot);
// Steps through the active slot's tabs, wrapping at both ends.
void cycleTab(BrowserState& state, int offset);
void closeTab(BrowserState& state, int index, int slot);
// Closes the active slot's shown tab, else the active slot when there are
// several; false when nothing could be closed (the window should close).
bool closeCurrentTab(BrowserState& state);
void closeOtherTabs(BrowserState& state, int keeping, int slot);
void closeSlot(BrowserState& state, int slot);
void duplicateTab(BrowserState& state, int index, int slot);
void moveTab(BrowserState& state, int slot, int from, int to);
// Brings back the newest closed tab at its slot and index (clamped; the
// active slot when its slot is gone).
void reopenClosedTab(BrowserState& state);

}  // namespace tabs
}  // namespace brindlex
