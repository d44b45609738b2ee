// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's progress badge on Linux: the Unity launcher-entry protocol
// that docks and panels (Plank, Dash to Dock, KDE's task manager) follow, a
// signal com.canonical.Unity.LauncherEntry.Update on the session bus for
// "application://brindlex.desktop" with "progress" (0 to 1) and
// "progress-visible".
//
// Invariants:
//  - a signal goes out only when the shown value changes (hidden, or another
//    whole percentage);
//  - without a session bus every call is a silent no-op.
// Main thread only.
#pragma once

#include <optional>

namespace platform {

// Shows the percentage (0 to 100), or hides the progress when absent. True
// when an Update signal was sent.
bool setLauncherProgress(std::optional<int> percent);

}  // namespace platform
