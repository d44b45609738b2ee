// SPDX-License-Identifier: GPL-3.0-or-later
// Which files and folders the background readers leave alone: hidden items,
// source code and build trees, version-control and tool folders,
// applications and bundles. Fixed name sets, built once; any thread.
#pragma once

#include <filesystem>

namespace brindlex {

// A file to leave alone: a dot name, a code or package extension (lower-
// cased), a developer file name (lower-cased), or a skipped folder name
// among the components of its path (exact case).
bool isIgnoredFile(const std::filesystem::path& file);
// A folder to leave alone with everything below it: a dot name, a skipped
// folder name among its components, or a component with a skipped suffix.
// Reads nothing from the file system.
bool isIgnoredFolder(const std::filesystem::path& folder);

}  // namespace brindlex
