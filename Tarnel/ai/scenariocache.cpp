// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenariocache.h"

#include <sys/stat.h>

namespace brindlex {

// Stamps a file by size and modification time, and re-keys a stored analysis when its file changes
// path.
std::optional<FileStamp> FileStamp::read(const std::string& path) {
    struct ::stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void ScenarioCache::move(const std::string& from, const std::string& to) {
    if (from == to) return;
    auto it = entries.find(from);
    if (it == entries.end()) return;
    Entry entry = it->second;
    entries.erase(it);
    std::optional<FileStamp> now = FileStamp::read(to);
    // The old key is already erased, so a vanished or altered target loses its analysis instead of
    // inheriting a stale one.
    if (!now || !(*now == entry.stamp)) return;
    entry.lastUse = ++clock;
    entries[to] = entry;
}

}  // namespace brindlex
