// SPDX-License-Identifier: GPL-3.0-or-later
// ScenarioCache: the per-window store of document analyses, one entry per
// file path, valid while the file keeps its stamp (size and modification
// time). Only the stored entries, the use clock and the carrying of an entry
// to a file's new path after a rename or move live here so far; the
// analysis pipeline fills the entries. Standard C++; main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brindlex {

struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
    // stat of the path (links followed); none when it fails.
    static std::optional<FileStamp> read(const std::string& path);
};

struct ScenarioAnalysis {
    std::string text;
    std::string src;
    bool modelSlotMissing = false;
    bool operator==(const ScenarioAnalysis&) const = default;
};

class ScenarioCache {
public:
    struct Context {
        std::string language;
        std::string model;
        long long backend = 0;
        bool operator==(const Context&) const = default;
    };
    struct Entry {
        FileStamp stamp;
        Context context;
        ScenarioAnalysis analysis;
        long long lastUse = 0;
        bool reported = false;
        bool operator==(const Entry&) const = default;
    };

    std::map<std::string, Entry> entries;  // by file path (bytes)
    long long clock = 0;

    // Carries the entry of `from` to `to` when the file at `to` still has
    // the stored stamp; otherwise the entry is dropped.
    void move(const std::string& from, const std::string& to);
};

}  // namespace brindlex
