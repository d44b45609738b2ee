// Path helpers shared by the registry, the confinement checks and browsing.
#pragma once

#include <string>
#include <string_view>

namespace brindlex::detail {

// Made absolute against the current folder, then standardized.
std::string absoluteStandardized(std::string_view path);

// Made absolute against the current folder, nothing else changed.
std::string absoluteAsGiven(std::string_view path);

// What the path means to the kernel: the real path of the longest existing
// leading part of the path as given (so "link/.." is the parent of the
// link's target), followed by the rest, standardized. Never fails.
std::string resolveExisting(const std::string& absolute);

}  // namespace brindlex::detail
