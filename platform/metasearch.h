// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own search sources for the whole-computer search. Stock
// Debian has no system-wide index; what a machine has is detected at each
// search:
//  - plocate, the file-name database that updatedb refreshes daily: run as
//    `plocate -i -b -0 -l LIMIT -- PATTERN…` through runProcess (an argv
//    array, never a shell). Every word must be in the name; a word holding
//    `*`, `?`, `[` or `\` is escaped and wrapped in stars, so that it is
//    taken literally and still matched anywhere in the name.
// Hidden paths (a component beginning with ".") are dropped unless asked
// for. Synchronous, for a worker thread; a stop ends the child at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metasearch {

struct LocateQuery {
    std::vector<std::string> words;
    std::size_t limit = 5000;
    bool includeHidden = false;
    // The database; the system's when empty.
    std::filesystem::path database;
};

struct LocateOutcome {
    bool answered = false;  // plocate ran and read its database
    std::vector<std::string> paths;
    std::string error;      // its last error line, when it failed
};

// The plocate program and its database, when both are there.
std::optional<std::filesystem::path> locateProgram(const std::filesystem::path& database = {});
// The pattern plocate reads for one word (see the file comment).
std::string locatePattern(std::string_view word);
// The argv after the program's name.
std::vector<std::string> locateArguments(const LocateQuery& query);
LocateOutcome locate(const LocateQuery& query, std::stop_token stop = {});
// Whether any component of the path begins with a dot.
bool hasHiddenComponent(std::string_view path);

}  // namespace platform::metasearch
