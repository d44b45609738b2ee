// SPDX-License-Identifier: GPL-3.0-or-later
// The core's JSON writer. nlohmann's dump cannot give the exact form the
// three programs share, so the core writes it itself:
//  - pretty: two blanks of indentation, " : " between key and value, keys
//    sorted at every level, no newline after the last bracket;
//  - compact: no whitespace at all;
//  - in both, every "/" is written as "\/", other characters as UTF-8; bytes
//    that are not valid UTF-8 become U+FFFD (the one rule for non-UTF-8 names).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace brindlex {

std::string writePretty(const nlohmann::json& value);
std::string writeCompact(const nlohmann::json& value);

// Turns bytes into valid UTF-8, replacing each invalid sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace brindlex
