// SPDX-License-Identifier: GPL-3.0-or-later
// What the program says about itself and the system: its version (from the
// build) and the operating system's name and kernel. Reads /etc/os-release
// and uname at each call; never fails (unknown parts are left out).
#pragma once

#include <map>
#include <string>

namespace platform {

// The program's version, "0.1.0" and the like.
std::string appVersion();
// PRETTY_NAME of /etc/os-release (else "Linux"), then " (kernel " + the
// uname release + ")" when uname answers.
std::string osVersionText();

// The kernel's release as uname gives it ("6.1.0-18-amd64"); empty when
// uname does not answer.
std::string kernelRelease();
// "major.minor" of a kernel release ("6.1"); empty when it does not start
// with two numbers.
std::string kernelMajorMinor(const std::string& release);
// The assignments of an os-release text, quotes removed; comments, blank
// and malformed lines are skipped.
std::map<std::string, std::string> parseOsRelease(const std::string& text);
// /etc/os-release, else /usr/lib/os-release, parsed; empty when neither reads.
std::map<std::string, std::string> osRelease();

}  // namespace platform
