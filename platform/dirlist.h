// SPDX-License-Identifier: GPL-3.0-or-later
// Bulk listing of one folder: one getdents64 pass for the names, then statx
// for each entry relative to the folder's descriptor, the followed statx of
// each symbolic link, and the tags attribute. The lister of the browser builds
// its records from this; nothing here knows about them.
//
// Invariants:
//  - "." and ".." are never reported; names are the file system's bytes;
//  - entries are numbered in the order the file system returned them, and
//    each number is visited at most once;
//  - the caller's plan decides how many threads stat the entries (the
//    calling thread always takes part); at most kMaxListingHelpers helper
//    threads exist in the whole process, so concurrent listings of large
//    folders cannot pile up threads;
//  - `isCancelled` is only called on the calling thread, before every block
//    of 256 entries; after it says true no new block starts and the visit
//    ends with `cancelled` set (some numbers are then never visited);
//  - a failure to read one entry's values is reported in that entry
//    (statErr, targetErr, tagsErr) and never ends the listing; only opening
//    or reading the folder itself fails the call.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fileinfo.h"

namespace platform {

inline constexpr int kMaxListingHelpers = 8;
inline constexpr std::size_t kListingBlock = 256;

// What the listing knows about one entry while it is visited.
struct DirEntry {
    const char* name = nullptr;  // NUL-terminated, valid during the visit only
    std::size_t nameLength = 0;
    unsigned char dtype = 0;     // DT_* from getdents (DT_UNKNOWN on some file systems)
    int dirFd = -1;              // the folder's descriptor (AT_FDCWD for readEntry), valid during the visit

    int statErr = 0;             // 0: `stat` holds the entry's own values (links not followed)
    FileStat stat;

    // For a symbolic link when links are followed: 0 when `target` holds the
    // values of what the link points to; ENOENT for a dangling link.
    int targetErr = ENOENT;
    FileStat target;

    // The raw "user.xdg.tags" value (empty when absent) and the errno of
    // reading it (0, or ENOTSUP/EPERM... when the item cannot hold tags).
    int tagsErr = 0;
    std::string tagsRaw;
};

// How the entries of a folder are to be read once their number is known.
struct StatPlan {
    int threads = 1;        // 1 = the calling thread alone
    bool dontSync = false;  // AT_STATX_DONT_SYNC: take cached values on network mounts
};

// What to list and how: filters, links, tags, cancellation, threads.
struct DirListOptions {
    bool skipDotFiles = false;           // leave out names that begin with "."
    std::vector<std::string> skipNames;  // leave out these exact names
    bool followLinks = true;             // also stat a link's target
    bool readTags = true;                // read "user.xdg.tags"
    bool splitNames = true;              // a large hash-indexed folder's names on a few threads
    std::function<bool()> isCancelled;   // may be empty
    // Called on the calling thread after the names are read, with their count
    // and the folder's device (makedev form); may be empty (one thread).
    std::function<StatPlan(std::size_t count, std::uint64_t device)> plan;
};

// How a listing ended.
struct DirListOutcome {
    int err = 0;             // errno of opening or reading the folder; 0 otherwise
    std::size_t count = 0;   // entries found (after skipping)
    bool cancelled = false;
};

// Lists `folder`. `onCount` runs once on the calling thread before any visit
// (so the caller can size its storage); `visit(index, entry)` runs for each
// entry, possibly on several threads at once for different indexes. The
// entries are visited in blocks of kListingBlock indexes, and a cancelled
// listing stops between blocks only: each block it starts is visited to its
// end (callers rely on that to know which of their slots are filled).
DirListOutcome listDirectory(const std::filesystem::path& folder, const DirListOptions& options,
                             const std::function<void(std::size_t count)>& onCount,
                             const std::function<void(std::size_t index, const DirEntry& entry)>& visit);

// Reads one item the same way (its own values, its target when it is a link,
// its tags). The entry's `name` points into `item`. Returns the entry's
// statErr.
int readEntry(const std::filesystem::path& item, bool followLinks, bool readTags, DirEntry& out);

// Fills a FileStat from statx(dirFd, name, flags). Returns 0 or errno.
int statxInto(int dirFd, const char* name, int flags, FileStat& out);

// Reads the names of the folder open at `dirFd` (for reading, not O_PATH)
// with getdents64 from its current offset, "." and ".." left out, calling
// `visit(name, length, dtype)` for each; `visit` returns false to stop.
// Returns 0, or the errno of reading the folder.
int forEachName(int dirFd, const std::function<bool(const char* name, std::size_t length, unsigned char dtype)>& visit);

// The entries of the folder `name` in the folder open at `dirFd` (an
// absolute path with AT_FDCWD), "." and ".." left out, and names that begin
// with "." too with `skipDotFiles`; -1 when it cannot be read. The folder is opened without touching its access time where the
// caller owns it; `noAtime` starts true and is cleared once a folder refuses
// that (EPERM), so a caller that counts many folders of one owner asks once.
std::int32_t countNames(int dirFd, const char* name, bool skipDotFiles, bool& noAtime);

}  // namespace platform
