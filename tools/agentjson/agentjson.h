// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON text that bx and brindlex-mcp print, with encoding failures made
// visible. Both tools write through the core's writer, which turns bytes that
// are not UTF-8 (a file name from a foreign system, say) into U+FFFD: that is
// the one rule for such names in both tools. What the writer cannot encode at
// all comes back as absent, and each tool reports that as a failure of its
// own; neither ever prints an empty "{}" in place of a result.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlex::agent {

// Two blanks of indentation, " : ", sorted keys, "/" as "\/". Absent when the
// value holds something that is not JSON (a discarded value) or the writer
// fails.
std::optional<std::string> encodePretty(const nlohmann::json& value);

// The same without any whitespace between tokens.
std::optional<std::string> encodeCompact(const nlohmann::json& value);

// Whether the value, at any depth, holds a discarded (unparsed) value.
bool holdsDiscarded(const nlohmann::json& value);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace brindlex::agent
