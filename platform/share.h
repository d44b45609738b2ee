// SPDX-License-Identifier: GPL-3.0-or-later
// The system's sharing picker. Linux desktops offer none, so available() is
// false and the share entries are hidden.
#pragma once

namespace platform {

struct ShareService {
    static bool available() { return false; }
};

}  // namespace platform
