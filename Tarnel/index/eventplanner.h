// SPDX-License-Identifier: GPL-3.0-or-later
// The change planner: one batch of file-system events of one indexed root
// becomes nothing to do, a full rescan, or the canonical paths to look at
// again with the OR of the event bits that reached each (pipeline.h names
// the bits). It drops what the index never holds: hidden items (a leading
// dot), items in skipped folders and excluded paths. No state; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlex {

// One indexed folder as the user chose it and with its links resolved.
struct WatchRoot {
    std::string path;
    std::string resolved;  // realPath(path), or path when that fails
};

namespace ContentIndexEventPlanner {

struct Event {
    std::string path;
    std::uint32_t flags = 0;
    bool operator==(const Event&) const = default;
};

struct Plan {
    enum class Kind { none, incremental, fullRescan };
    Kind kind = Kind::none;
    std::map<std::string, std::uint32_t> paths;  // incremental only
    bool operator==(const Plan&) const = default;
};

// At most this many distinct paths in one plan; more is a full rescan.
inline constexpr std::size_t kMaxPlanPaths = 500;

Plan plan(const std::vector<Event>& events, const std::vector<WatchRoot>& roots,
          const std::vector<std::string>& excluded);
// (canonical path, part below the root beginning with "/"), or nothing when
// the path lies under no root (the root itself included).
std::optional<std::pair<std::string, std::string>> canonicalPath(const std::string& path,
                                                                 const std::vector<WatchRoot>& roots);

}  // namespace ContentIndexEventPlanner

}  // namespace brindlex
