// SPDX-License-Identifier: GPL-3.0-or-later
// Where the three programs meet: the base folder and the files the core keeps
// in it. Everything is computed from the environment at every call.
#pragma once

#include <filesystem>

#include "brindlex/result.h"

namespace brindlex::BrindlexPaths {

// BRINDLEX_HOME when set and not empty (relative to the current folder when
// relative, "~" not expanded); else the application folder.
std::filesystem::path base();
// Always $XDG_DATA_HOME/Brindlex (default ~/.local/share/Brindlex), whatever
// BRINDLEX_HOME says: the content index, crash logs and models live here.
std::filesystem::path appFolder();
std::filesystem::path roots();    // base()/workspaces.json
std::filesystem::path plans();    // base()/plans
std::filesystem::path journal();  // base()/transactions.jsonl

// Creates the plans folder and every missing parent.
Result<void> prepare();

}  // namespace brindlex::BrindlexPaths
