// SPDX-License-Identifier: GPL-3.0-or-later
// Copying one item (a file, a folder tree, a link, a FIFO, a socket or a
// device node) to a name that must be free, and removing a tree without ever
// following a link.
//
// Invariants:
//  - The source is never followed: every item is opened or read with
//    O_NOFOLLOW / AT_SYMLINK_NOFOLLOW; a link is re-made with its own text;
//    FIFOs, sockets and device nodes are re-made with mknodat and never
//    opened (a FIFO would block a read forever).
//  - Nothing existing is overwritten: files are created with O_CREAT|O_EXCL,
//    folders with mkdirat, links with symlinkat, each failing with EEXIST.
//  - Data goes by reflink (FICLONE) where the file systems share extents;
//    a file with holes copies its data extents only (SEEK_DATA/SEEK_HOLE),
//    so the copy has the same holes; else copy_file_range in chunks, else
//    read/write; progress and cancel are looked at between chunks.
//  - Regular files that are hard links of one another inside the copied
//    tree stay links of one another in the copy (as `cp -a`).
//  - No walk keeps a descriptor per level: a tree thousands of levels deep
//    copies and removes under the usual limit of 1024 open files.
//  - Owner (EPERM ignored), permission bits, ns times, `user.*` attributes
//    and ACLs follow the data; an attribute that cannot be copied is skipped.
//  - On failure the call removes what it created itself, and only that: an
//    EEXIST on the top-level name leaves the existing item alone.
//  - Every call goes through fsSyscalls(), so tests can inject errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace platform {

// What one copy read of each source item, before it copied it: keyed by the
// path relative to the copied item ("" for the item itself, "a/b" below).
// A move removes from its source only what is still as the copy saw it.
struct CopiedItem {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    unsigned mode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};
using CopyManifest = std::map<std::string, CopiedItem>;

struct CopyHooks {
    // Asked before each item and between data chunks; false stops the copy
    // with ECANCELED.
    std::function<bool()> keepGoing;
    // Bytes of the file in work copied so far.
    std::function<void(std::uint64_t)> fileProgress;
    // A regular file is complete; its size.
    std::function<void(std::uint64_t)> fileDone;
    // When set, every item copied is noted here as it is done.
    CopyManifest* manifest = nullptr;
};

struct CopyResult : FsResult {
    bool created = false;               // this call made the top-level item (removed again on failure)
    std::filesystem::path failedItem;   // the source item that failed, when known
};

// Copies `from` to `to`; the parent of `to` must exist and `to` must be free.
CopyResult copyItemTree(const std::filesystem::path& from, const std::filesystem::path& to,
                        const CopyHooks& hooks = {});

// Removes `item` and, for a folder, everything below it, never following a
// link (openat with O_NOFOLLOW|O_DIRECTORY, unlinkat). With fixModes, a
// folder that cannot be listed or emptied first gets read, write and search
// for its owner. `removed` counts the entries removed (also on failure).
// Returns the first error; the walk stops there.
FsResult removeTree(const std::filesystem::path& item, std::uint64_t* removed = nullptr, bool fixModes = false);
// The same below an open folder: removes its entry `name`.
FsResult removeTreeAt(int dirFd, const char* name, std::uint64_t* removed = nullptr, bool fixModes = false);

// The removal that ends a move by copying: removes, item by item, what the
// manifest says was copied and is still the same item with the same size
// and modification time; anything else (written, replaced or added since)
// stays, and its relative path is added to `leftBehind` (a folder holding
// such an item stays too, and is not named). Returns the first error other
// than a folder left non-empty that way.
FsResult removeCopied(const std::filesystem::path& item, const CopyManifest& manifest, std::uint64_t* removed,
                      std::vector<std::string>* leftBehind);

}  // namespace platform
