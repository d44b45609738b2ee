// SPDX-License-Identifier: GPL-3.0-or-later
// The one walk below a folder that sums what it holds: the size column's
// folder sizes and the byte total of a copy's progress both come from here.
//
// Invariants:
//  - the walk stays on the folder's own mount: an entry on another device or
//    another mount (a tmpfs, a network share, a bind mount even of the same
//    file system) is counted as the one entry it is and never entered;
//  - no symbolic link is followed below the folder, and a folder met again
//    below itself is not entered twice;
//  - no entry is opened but a folder: a FIFO, a socket or a device node is
//    only stat'ed (with AT_NO_AUTOMOUNT, so an automount point stays asleep);
//  - at most three descriptors are open at once, however deep the tree: a
//    folder's names are read in full and its descriptor given up before the
//    walk goes down, and the way back up is ".." checked against the
//    folder's identity (or, when that fails, the names from the top again);
//  - every call goes through platform::fsSyscalls().
// Blocks on the disk: never on a GUI thread. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/fs.h"

namespace platform {

// What a walk counted. The folder itself is no entry.
struct TreeMeasure {
    std::int64_t logical = 0;       // st_size of every entry that is not a folder
    std::int64_t regularBytes = 0;  // st_size of the regular files alone
    std::int64_t allocated = 0;     // st_blocks * 512 of every entry, folders included
    std::int64_t nonFolders = 0;    // entries that are not folders
    bool operator==(const TreeMeasure&) const = default;
};

struct TreeWalk {
    TreeMeasure measure;  // partial when stopped or failed
    bool stopped = false;  // `stop` said true
    // errno of opening or reading the folder itself (ENOTDIR for a file), or
    // of finding the way back up when the tree was moved during the walk;
    // 0 otherwise. A subfolder that cannot be opened or read is no failure:
    // it is counted as an entry and its contents are skipped, and so is an
    // entry whose values cannot be read (a non-folder of 0 bytes).
    int err = 0;
    bool complete() const { return !stopped && err == 0; }
};

// Walks the tree below `folder` (see the file comment). Links::refuse does
// not open the folder when it is itself a link (ELOOP). `stop` (may be empty)
// is asked before the walk, after every 64 entries and once at the end.
TreeWalk measureTree(const std::filesystem::path& folder, Links links, const std::function<bool()>& stop = {});

}  // namespace platform
