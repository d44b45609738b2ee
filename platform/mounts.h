// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table, read with libmount: the one reader behind the volumes,
// the Trash's topdirs and every locality check.
//
//  - The live table is /proc/self/mountinfo (or an injected file in that
//    form), read through platform::fsSyscalls(), so a test can make it fail.
//  - Fields come unescaped, as libmount decodes them (\040 space, \011 tab,
//    \012 line feed, \134 back slash, any \ooo byte).
//  - A line that does not parse is skipped; the rest of the table stays.
// Pure functions over their input; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line of the mount table.
struct MountEntry {
    int id = 0;
    int parentId = 0;
    std::uint64_t device = 0;  // makedev(major, minor)
    std::string root;          // the mounted folder inside the file system
    std::string mountPoint;
    std::string options;       // per-mount options ("rw,nosuid,...")
    std::string fsType;        // "ext4", "fuse.sshfs", ...
    std::string source;        // "/dev/sda1", "server:/export", ...
    std::string superOptions;
    bool readOnly = false;     // "ro" in the per-mount options
};

// One field with the table's octal escapes decoded.
std::string unescapeMountField(std::string_view field);
// The entries of a table in mountinfo form, in its order.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The table in the file; empty when it cannot be read.
std::vector<MountEntry> readMountTable(const std::filesystem::path& file = "/proc/self/mountinfo");

}  // namespace platform
