// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/closedtab.h"

namespace brindlex {

// Appends, then trims from the front: at limit 10 an eleventh entry drops the first; zero empties
// it.
void appendClosedTab(QList<ClosedTab>& history, ClosedTab tab, int limit) {
    history.append(std::move(tab));
    const int keep = std::max(limit, 0);
    if (history.size() > keep) history.erase(history.begin(), history.begin() + (history.size() - keep));
}

}  // namespace brindlex
