// SPDX-License-Identifier: GPL-3.0-or-later
// Application updates. Linux installs the program through its package
// manager, so there is no updater: available() is false, nothing checks for
// updates, no socket is opened, and the program never waits at quit for an
// installation.
#pragma once

namespace platform {

struct Updater {
    static bool available() { return false; }
    // Always false: no update framework relaunches the program.
    static bool willRelaunch() { return false; }
};

}  // namespace platform
