// SPDX-License-Identifier: GPL-3.0-or-later
// On Linux an item is hidden by its leading dot alone, so the walk down the
// relative part that finds hidden folders is the dot test of every piece.
#include "index/eventplanner.h"

#include <algorithm>
#include <filesystem>

#include "ai/readability.h"
#include "index/pipeline.h"

namespace brindlex::ContentIndexEventPlanner {

std::optional<std::pair<std::string, std::string>> canonicalPath(const std::string& path,
                                                                 const std::vector<WatchRoot>& roots) {
    for (const WatchRoot& root : roots) {
        for (const std::string* form : {&root.path, &root.resolved}) {
            const std::string& s = *form;
            if (path.size() > s.size() + 1 && path.compare(0, s.size(), s) == 0 && path[s.size()] == '/') {
                std::string relative = path.substr(s.size());
                return std::pair{root.resolved + relative, relative};
            }
            if (root.path == root.resolved) break;
        }
    }
    return std::nullopt;
}

Plan plan(const std::vector<Event>& events, const std::vector<WatchRoot>& roots,
          const std::vector<std::string>& excluded) {
    Plan result;
    for (const Event& e : events)
        if (e.flags & IndexEvent::fullRescanMask) {
            result.kind = Plan::Kind::fullRescan;
            return result;
        }
    for (const Event& e : events) {
        if (!(e.flags & IndexEvent::relevantMask)) continue;
        const auto canonical = canonicalPath(e.path, roots);
        if (!canonical) continue;
        const std::string& relative = canonical->second;
        // The relative part begins with "/": a piece with a leading dot follows one.
        const bool hidden = relative.find("/.") != std::string::npos;
        if (hidden) continue;
        if (isIgnoredFolder(std::filesystem::path(canonical->first))) continue;
        if (std::any_of(excluded.begin(), excluded.end(), [&](const std::string& p) {
                return !p.empty() && canonical->first.compare(0, p.size(), p) == 0;
            }))
            continue;
        result.paths[canonical->first] |= e.flags;
    }
    if (result.paths.empty()) {
        result.kind = Plan::Kind::none;
    } else if (result.paths.size() > kMaxPlanPaths) {
        result.paths.clear();
        result.kind = Plan::Kind::fullRescan;
    } else {
        result.kind = Plan::Kind::incremental;
    }
    return result;
}

}  // namespace brindlex::ContentIndexEventPlanner
