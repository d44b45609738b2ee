// SPDX-License-Identifier: GPL-3.0-or-later
// Filing one file into a folder below the active folder: the folder is made
// with its missing parents, the file moved in under a free name, the move
// recorded for undo and the outcome written into the window's status. The
// destination, its deepest existing folder resolved through links, must lie
// inside the active folder, and the move never replaces an item. The file
// system steps run as a file task; its completion records the undo entry
// whether or not the window is still there.
#pragma once

#include <functional>

#include "windowactions/renameactions.h"

namespace brindlex {

// Starts the filing and returns at once. `done` (main thread, optional)
// runs after the status was set.
void performFiling(BrowserState& window, const FilingRequest& request, std::function<void()> done = {});

}  // namespace brindlex
