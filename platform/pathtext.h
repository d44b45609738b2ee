// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path text: standardising a path and splitting it into components.
// Nothing here touches the disk or resolves a symbolic link, and a path is
// taken as bytes: a name that is not UTF-8 passes through unchanged.
//
// Invariants of standardizedPath:
//  - no "." component, no empty one (repeated or trailing "/"), and ".."
//    only at the start of a relative path;
//  - an absolute path stays absolute, and ".." never climbs above "/";
//  - standardising a standardised path changes nothing.
// Pure functions with no state, so any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How standardizedPath reads a path that does not begin with "/".
enum class RelativePaths {
    keep,      // it stays relative: a ".." with nothing before it to take
               // away is kept, an empty result is ".", and "" stays ""
    fromRoot,  // it is read as if it began with "/" ("" is "/")
};

// The path with "." components removed, each ".." taking away the component
// before it, repeated slashes collapsed and no trailing slash ("/" stays
// "/"). A path that begins with "/" gives "/" when nothing is left.
std::string standardizedPath(std::string_view path, RelativePaths relative = RelativePaths::keep);

// The components of a path in order, without the empty ones and ".";
// ".." is kept as it stands.
std::vector<std::string> pathComponents(std::string_view path);

}  // namespace platform
