// SPDX-License-Identifier: GPL-3.0-or-later
// Asking a window about name conflicts: the request waits its turn (one
// question per window; a second transfer looks again every 0.15 s), is
// published in BrowserState::conflictRequest for the window's sheet host,
// and is ended by a watchdog when no sheet appeared within 5 s, so that a
// transfer never hangs on a question nobody can see. The completion gets
// the answers, or nothing after the status text said why. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "fileops/records.h"

namespace brindlex {

class BrowserState;

void askConflicts(BrowserState& window, std::vector<FileConflict> conflicts, TransferMode mode,
                  std::function<void(std::optional<ConflictResolution>)> completion);

// The watchdog's delay in milliseconds (5000; tests shorten it).
int& conflictWatchdogDelay();

}  // namespace brindlex
