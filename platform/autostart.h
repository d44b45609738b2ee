// SPDX-License-Identifier: GPL-3.0-or-later
// Launch at login through XDG autostart: $XDG_CONFIG_HOME/autostart/
// brindlex.desktop. The login item is on while that file exists and does not
// say Hidden=true. Turning it on writes the entry (or, for an entry the user
// already has, only drops its Hidden line, keeping every other line);
// turning it off removes the file. Errors come back as errno values.
#pragma once

#include <filesystem>

namespace platform {

struct Autostart {
    static std::filesystem::path entryFile();
    static bool enabled();
    // 0 or the errno value.
    static int setEnabled(bool on);
};

}  // namespace platform
