// SPDX-License-Identifier: GPL-3.0-or-later
// The indexing pipeline: brings the database in line with the files under
// the indexed roots.
//  - The full pass walks every root (getdents with d_type; statx only for
//    the files it collects), indexes each file whose date or size differs
//    from its row, reports progress, and prunes the rows of files it no
//    longer saw.
//  - Change application re-examines the paths of an incremental plan:
//    removes what is gone, follows a path to its canonical form, walks a
//    folder that was made or moved in, and re-indexes changed files.
// Both run on a pass thread of the index model and use the database only
// through the store's thread; a stop request is looked at before every file
// and after every extraction. Paths are bytes; the canonical path of an
// item is realPath(its folder) + "/" + its name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ai/extract/extract.h"

namespace brindlex {

class IndexStore;

// Seconds since 1970 of a date nobody knows (0001-01-01).
inline constexpr double kUnknownModified = -62135596800.0;

struct IndexedFile {
    std::string path;
    std::int64_t size = 0;  // st_size when 1 or more, else st_blocks * 512, else 0
    double modified = kUnknownModified;
    bool operator==(const IndexedFile&) const = default;
};

struct PassOutcome {
    bool cancelled = false;
    std::optional<std::string> error;
    bool pruneFailed = false;
    std::int64_t indexedCount = 0;
};

struct ApplyResult {
    int indexed = 0;
    int removed = 0;
    std::optional<std::string> error;
};

// What a pass needs from outside, replaceable in tests.
struct PipelineHooks {
    // Text of one file; empty: extractTextForIndex.
    std::function<ExtractionResult(const std::string& path, std::stop_token)> extract;
    // A progress report of a full pass (on the pass thread).
    std::function<void(double fraction, std::int64_t indexedCount)> progress;
    // The monotonic clock of the progress rule; empty: steady_clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Event bits the change planner and change application share.
namespace IndexEvent {
inline constexpr std::uint32_t mustScanSubDirs = 0x1;
inline constexpr std::uint32_t userDropped = 0x2;
inline constexpr std::uint32_t kernelDropped = 0x4;
inline constexpr std::uint32_t eventIdsWrapped = 0x8;
inline constexpr std::uint32_t rootChanged = 0x20;
inline constexpr std::uint32_t itemCreated = 0x100;
inline constexpr std::uint32_t itemRemoved = 0x200;
inline constexpr std::uint32_t itemRenamed = 0x800;
inline constexpr std::uint32_t itemModified = 0x1000;
inline constexpr std::uint32_t fullRescanMask = 0x2f;
inline constexpr std::uint32_t relevantMask = 0x1b00;
}  // namespace IndexEvent

namespace ContentIndexPipeline {

// The files under the roots, roots in order; a root that does not exist
// gives nothing, hidden and skipped items are left out (skipped folders are
// not entered), and so is every path that begins with an excluded prefix.
std::vector<IndexedFile> enumerateFiles(const std::vector<std::string>& roots, const std::vector<std::string>& excluded,
                                        std::stop_token stop = {});
// The values of one item at a path (links followed); absent when it cannot
// be examined. *isFolder says whether it is a folder.
std::optional<IndexedFile> examine(const std::string& path, bool* isFolder = nullptr);
// Each root and then its resolved form when it differs, each once.
std::vector<std::string> rootPaths(const std::vector<std::string>& roots);
// Indexes one file when its row is out of date; true when a row was
// written. `budget` counts the extraction reports still to send.
bool indexFile(const IndexedFile& file, IndexStore& store, int& budget, std::stop_token stop,
               const PipelineHooks& hooks);
PassOutcome runFullPass(const std::vector<std::string>& roots, const std::vector<std::string>& excluded,
                        IndexStore& store, std::stop_token stop, const PipelineHooks& hooks);
ApplyResult applyChanges(const std::map<std::string, std::uint32_t>& changes, const std::vector<std::string>& excluded,
                         IndexStore& store, std::stop_token stop, const PipelineHooks& hooks);

}  // namespace ContentIndexPipeline

}  // namespace brindlex
