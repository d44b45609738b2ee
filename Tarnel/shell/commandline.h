// SPDX-License-Identifier: GPL-3.0-or-later
// The paths a command line asks the program to show: plain paths (relative
// ones taken from the working folder), file:// URIs (as the desktop entry's
// %U passes them) and "--reveal PATH". "-key value" pairs are the launch
// arguments of the user defaults and other "--" options are skipped;
// "--help" and "--version" print and end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindlex {

std::vector<std::string> requestedPaths(const std::vector<std::string>& args, const std::string& workingFolder);

// The text "--help" or "--version" asks for (the first of them on the
// command line, not the value of a launch argument), in the interface
// language; absent when neither is there. The program prints it and ends.
std::optional<std::string> informationRequested(const std::vector<std::string>& args, const std::string& version);

}  // namespace brindlex
