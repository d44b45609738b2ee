// SPDX-License-Identifier: GPL-3.0-or-later
// Mounted volumes, their locality and free space.
//
//  - The mount table comes from platform/mounts.h (libmount).
//  - Pseudo file systems (proc, sysfs, cgroup, overlay, squashfs, ...) are
//    never shown; tmpfs only when mounted below one of the folders that hold
//    volumes; fuse.gvfsd-fuse itself never.
//  - Shown volumes: "/", the mounts below /media/$USER, /run/media/$USER
//    and /mnt (the folders where other systems have /Volumes), and those
//    right inside /media (/media/NAME, where some systems mount for all).
//  - Network volumes are judged by file-system type (nfs, cifs, sshfs, ...)
//    and by lying below $XDG_RUNTIME_DIR/gvfs, never by a call on the path.
//  - capacity() calls statvfs and can block on a dead network mount: keep it
//    off the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"

class QString;

namespace platform {

bool isPseudoFileSystem(std::string_view fsType);
bool isNetworkFileSystem(std::string_view fsType);

// $USER, else the password database's name for the real user id.
std::string currentUserName();
// /media/$USER, /run/media/$USER and /mnt, in this order.
std::vector<std::filesystem::path> volumeParents();
// $XDG_RUNTIME_DIR/gvfs (absent when XDG_RUNTIME_DIR is unset or relative).
std::optional<std::filesystem::path> gvfsFolder();

// For a path below a volume parent, the mount point that holds it by the
// naming convention alone: /media/U/NAME, /run/media/U/NAME, /mnt/NAME or
// $XDG_RUNTIME_DIR/gvfs/SHARE. Absent for any other path, including the
// parents themselves.
std::optional<std::filesystem::path> conventionalMountPoint(const std::filesystem::path& path);

// One volume as the sidebar and the browser show it.
struct Volume {
    std::filesystem::path mountPoint;
    std::string fsType;
    std::string source;
    std::uint64_t device = 0;
    bool readOnly = false;
    bool isNetwork = false;
    bool isRoot = false;
};

// The volumes a user sees (see the file comment), in mount-table order, "/"
// first. One volume per mount point (the last mount over a point wins).
std::vector<Volume> shownVolumes(const std::vector<MountEntry>& table);

// The entry whose device is `device`; absent when none.
std::optional<MountEntry> mountForDevice(const std::vector<MountEntry>& table, std::uint64_t device);
// The entry with the longest mount point that contains `path` lexically.
std::optional<MountEntry> mountContaining(const std::vector<MountEntry>& table, const std::filesystem::path& path);
// Whether `path` lies on a network volume: a network file-system type for its
// mount, or a place below the gvfs folder.
bool isNetworkPath(const std::vector<MountEntry>& table, const std::filesystem::path& path);

// Free and total space of a volume.
struct Capacity {
    std::uint64_t available = 0;  // f_bavail * f_frsize: free for an unprivileged write
    std::uint64_t total = 0;      // f_blocks * f_frsize
    bool readOnly = false;        // ST_RDONLY
};
// statvfs of a path on the volume; absent (and *err set) on failure.
std::optional<Capacity> capacity(const std::filesystem::path& path, int* err = nullptr);

// Volume labels by device, from the links in a by-label folder (udev's
// /dev/disk/by-label; names carry udev's \xHH escapes, decoded here). One
// listing serves every volume; nothing is called on a mount point, so a dead
// network mount cannot block it. Empty when the folder is missing (no udev).
class VolumeLabels {
public:
    explicit VolumeLabels(const std::filesystem::path& folder = "/dev/disk/by-label");
    // The label of the entry's device: by device number, else by the device
    // node its source names; empty when it has none.
    std::string labelFor(const MountEntry& entry) const;

private:
    std::vector<std::pair<std::uint64_t, std::string>> byDevice_;
    std::vector<std::pair<std::string, std::string>> byNode_;  // canonical node path, label
};

// udev's escaping of a label in a link name: \xHH is the byte HH.
std::string unescapeUdevName(std::string_view name);

// The label of the volume that holds `mountPoint`, empty when it has none
// (a caller shows its own name for an unlabelled volume). Reads the mount
// table and the labels folder once; prefer VolumeLabels for many volumes.
QString volumeLabel(const std::filesystem::path& mountPoint);

// Calls `changed` on the thread that made the monitor whenever the mount
// table changes (POLLPRI on the open mount-table file, through the Qt event
// loop of that thread). Inactive when the file cannot be opened.
class MountMonitor {
public:
    explicit MountMonitor(std::function<void()> changed, const std::filesystem::path& file = "/proc/self/mountinfo");
    ~MountMonitor();
    bool active() const;

    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
