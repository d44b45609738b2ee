// SPDX-License-Identifier: GPL-3.0-or-later
// ISO 8601 date-times in the one form the program writes and reads:
// whole seconds in UTC, "2025-03-01T09:30:00Z".
//
// Invariants:
//  - formatIsoDate gives exactly 20 characters for the years 0000 to 9999
//    (the year always has four digits), and parseIsoDate reads every such
//    text back to the same instant;
//  - parseIsoDate accepts nothing else: no fractional seconds, no offset
//    other than "Z", no missing "Z", no space for "T", no impossible day.
// Pure functions with no state, so any thread may call them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string formatIsoDate(std::chrono::sys_seconds date);
std::optional<std::chrono::sys_seconds> parseIsoDate(std::string_view text);

}  // namespace platform
