// SPDX-License-Identifier: GPL-3.0-or-later
// How wide the right pane is laid out, and what a drag of its left edge
// makes of that width. The pane is 270 to 560 px wide and leaves the
// browser area at least 560 px plus the 1 px separator while there is room;
// in a window narrower than that it keeps its 270 px all the same.
#pragma once

namespace brindlex {

inline constexpr double kRightPaneMinWidth = 270;
inline constexpr double kRightPaneMaxWidth = 560;
inline constexpr double kBrowserMinWidth = 560;
inline constexpr double kRightPaneSeparator = 1;

// The widest the pane may be in a host `available` wide.
double rightPaneUpperWidth(double available);
// The pane's laid-out width for the stored "rightPaneWidth".
double rightPaneLaidOutWidth(double available, double stored);
// The width a drag gives: it began at `startWidth` and has moved
// `translation` px to the right (dragging left widens the pane).
double rightPaneDraggedWidth(double startWidth, double translation, double available);

}  // namespace brindlex
