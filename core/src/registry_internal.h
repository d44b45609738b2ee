// SPDX-License-Identifier: GPL-3.0-or-later
// Path helpers shared by the registry, the confinement checks and browsing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlex::detail {

// Made absolute against the current folder, then standardized.
std::string absoluteStandardized(std::string_view path);

// Made absolute against the current folder, nothing else changed.
std::string absoluteAsGiven(std::string_view path);

// The longest leading part of an absolute path, given as its components
// below "/" (".." kept as a component), whose real path the kernel gives,
// with at least `minKeep` components. Found by bisection, so a path of many
// components costs a few realpath calls, not one per component; the kernel
// stops at the first missing or unreadable component, so a longer part
// resolves only when every shorter one does.
struct ResolvedPrefix {
    bool ok = false;    // some part of at least minKeep components resolved
    size_t keep = 0;    // components of the longest part that resolved
    std::string real;   // its real path
    int err = 0;        // when keep < parts.size(): the errno of keep + 1 components
    std::string failed; // and that part's path
};
ResolvedPrefix resolvePrefix(const std::vector<std::string>& parts, size_t minKeep);

// What the path means to the kernel: the real path of the longest existing
// leading part of the path as given (so "link/.." is the parent of the
// link's target), followed by the rest, standardized. Never fails.
std::string resolveExisting(const std::string& absolute);

}  // namespace brindlex::detail
