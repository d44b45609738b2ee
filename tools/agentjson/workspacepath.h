// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace rule that bx and brindlex-mcp share for the paths they are
// given: an operand is made absolute from the current folder, and a place
// that lies in no authorised workspace is refused with one text, whether it
// exists or not, so neither tool tells anything about what lies outside.
// Each tool keeps its own reading of the operand ("~" and standardising for
// bx, the text as written for brindlex-mcp) and its own refusal text.
#pragma once

#include <filesystem>
#include <string>

#include "brindlex/records.h"
#include "brindlex/result.h"

namespace brindlex::agent {

// The operand as an absolute path: one that does not begin with "/" is
// appended, after a "/", to the current folder; nothing else changes.
// Errors: the system's, naming ".", when the current folder cannot be read.
Result<std::string> absoluteFromCurrentFolder(std::string operand);

// The authorised workspace that holds the path, judged by what the path
// means to the kernel ("link/.." is the parent of the link's target), the
// innermost one when several do. Errors: `refusal` when none holds it; the
// registry's own when the list cannot be read.
Result<Workspace> workspaceHolding(const std::filesystem::path& path, const std::string& refusal);

}  // namespace brindlex::agent
