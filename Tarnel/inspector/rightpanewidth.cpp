// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/rightpanewidth.h"

#include <algorithm>

namespace brindlex {

// Clamps the pane's width, applying the upper bound last; that bound is itself never below the
// minimum, so both limits hold.
double rightPaneUpperWidth(double available) {
    // 900 available gives 339; 700 gives 139, raised to 270.
    const double upper = std::max(available - kBrowserMinWidth - kRightPaneSeparator, kRightPaneMinWidth);
    return std::min(upper, kRightPaneMaxWidth);
}

double rightPaneLaidOutWidth(double available, double stored) {
    return std::min(rightPaneUpperWidth(available), std::max(stored, kRightPaneMinWidth));
}

double rightPaneDraggedWidth(double startWidth, double translation, double available) {
    return std::min(rightPaneUpperWidth(available), std::max(startWidth - translation, kRightPaneMinWidth));
}

}  // namespace brindlex
