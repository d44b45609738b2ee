// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop Trash: the home trash and the topdir trashes of other
// volumes, laid out so that other desktop programs (gio trash, file
// managers) list, restore and empty what we trash, and we theirs.
//
// Invariants:
//  - An item is trashed only by a rename on its own device: a volume
//    without a usable trash gives ENODEV ("no trash here"), never a copy.
//  - The home trash ($XDG_DATA_HOME/Trash, made 0700) serves the items on
//    its device; any other item uses $topdir/.Trash/$uid when .Trash is a
//    real folder (not a link) with the sticky bit, else $topdir/.Trash-$uid,
//    made 0700, which must be a folder owned by us and not a link.
//  - info/NAME.trashinfo is reserved with O_CREAT|O_EXCL and fsynced before
//    the item is renamed (RENAME_NOREPLACE) to files/NAME; a failed rename
//    unlinks the info file again. NAME is the item's own name, shortened
//    when NAME.trashinfo would pass NAME_MAX; Path= keeps the whole origin.
//  - Every move out of files/ (put back, roll-back) removes the matching
//    .trashinfo.
//  - Emptying walks files/ with openat(O_NOFOLLOW|O_DIRECTORY) and unlinkat
//    and never follows a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace platform {

// One trash folder.
struct TrashFolder {
    std::filesystem::path root;    // .../Trash, $topdir/.Trash/$uid or $topdir/.Trash-$uid
    std::filesystem::path topdir;  // the volume's top folder; empty for the home trash
    std::filesystem::path files() const { return root / "files"; }
    std::filesystem::path info() const { return root / "info"; }
    bool isHome() const { return topdir.empty(); }
};

struct TrashResult : FsResult {
    std::filesystem::path trashed;  // files/NAME
};

// $XDG_DATA_HOME/Trash (not created).
TrashFolder homeTrash();
// The top folder of the volume that holds `item`'s parent: the highest
// ancestor on the same device.
std::optional<std::filesystem::path> topdirOf(const std::filesystem::path& item, int* err = nullptr);
// The trash that serves `item`, made when missing; ENODEV when none can be
// used on its volume.
std::optional<TrashFolder> trashFor(const std::filesystem::path& item, int* err = nullptr);

// Moves the item (absolute path) to its trash; EINVAL for an item that lies
// inside a trash already.
TrashResult trashItem(const std::filesystem::path& item);

// Percent-encoding of the Path= value: every byte except unreserved ones and
// "/" becomes %XX.
std::string encodeTrashPath(std::string_view bytes);
std::string decodeTrashPath(std::string_view text);

// The trash folder whose files/ directly holds `trashed` (files/NAME), by
// the path alone.
std::optional<TrashFolder> trashHolding(const std::filesystem::path& trashed);
// Whether the path lies inside the files/ folder of a trash (at any depth).
bool isInsideTrash(const std::filesystem::path& p);
// The files/ folder of the trash that is `p` or holds it (at any depth),
// lexically; absent for a path outside every trash.
std::optional<std::filesystem::path> trashFilesFolder(const std::filesystem::path& p);
// What info/NAME.trashinfo records for files/NAME: the absolute origin and
// the deletion date as written (local time, "YYYY-MM-DDThh:mm:ss"; empty
// when absent).
struct TrashInfo {
    std::filesystem::path origin;
    std::string deletionDate;
};
std::optional<TrashInfo> readTrashInfo(const std::filesystem::path& trashed);
// The absolute origin that info/NAME.trashinfo records for files/NAME.
std::optional<std::filesystem::path> originOf(const std::filesystem::path& trashed);
// Moves files/NAME to `to` with an exclusive rename and removes its
// .trashinfo. EEXIST when `to` is taken; the item stays in the trash on any
// failure.
FsResult moveOutOfTrash(const std::filesystem::path& trashed, const std::filesystem::path& to);
// Removes the .trashinfo of files/NAME once the item has left files/ some
// other way (a move across volumes). Nothing for a path outside a trash.
void forgetTrashInfo(const std::filesystem::path& trashed);
// Puts files/NAME back at its recorded origin: ENOENT when no origin is
// recorded or its parent is gone, EEXIST when the origin is taken.
FsResult putBack(const std::filesystem::path& trashed, std::filesystem::path* origin = nullptr);

// Every trash of this user that exists: the home trash, then those of the
// mounted volumes (from /proc/self/mounts).
std::vector<TrashFolder> existingTrashes();
// The trashes of this user a volume's top folder may hold, made or not:
// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder (no link), then
// $topdir/.Trash-$uid.
std::vector<TrashFolder> trashPlacesOf(const std::filesystem::path& topdir);
// Whether a trash exists as ours: its root a folder we own (no link) that
// holds a files/ folder.
bool isOwnTrash(const TrashFolder& trash);

struct EmptyResult : FsResult {
    std::uint64_t removed = 0;  // entries removed below files/
    bool cancelled = false;
};
// Removes everything in the trash's files/ and the matching info/ entries;
// keepGoing is asked before each top-level item.
EmptyResult emptyTrash(const TrashFolder& trash, const std::function<bool()>& keepGoing = {});

}  // namespace platform
