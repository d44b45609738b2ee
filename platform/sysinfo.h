// SPDX-License-Identifier: GPL-3.0-or-later
// What the program says about itself and the system: its version (from the
// build) and the operating system's name and kernel. Reads /etc/os-release
// and uname at each call; never fails (unknown parts are left out).
#pragma once

#include <string>

namespace platform {

// The program's version, "0.1.0" and the like.
std::string appVersion();
// PRETTY_NAME of /etc/os-release (else "Linux"), then " (kernel " + the
// uname release + ")" when uname answers.
std::string osVersionText();

}  // namespace platform
