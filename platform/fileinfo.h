// SPDX-License-Identifier: GPL-3.0-or-later
// Resource values of one item from statx(2): the record the lister, the core's
// FileEntry and the inspector read. Linux has no packages, aliases, hidden
// flag or "date added": hidden means a leading dot, isPackage and isAlias are
// always false, dateAdded is absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct statx;

namespace platform {

struct FileStat {
    enum class Type { file, directory, symlink, other };
    Type type = Type::other;
    std::uint32_t mode = 0;       // st_mode
    std::int64_t size = 0;        // st_size
    std::uint64_t allocated = 0;  // blocks * 512
    std::uint64_t device = 0;     // makedev(major, minor)
    std::uint64_t inode = 0;
    std::uint32_t uid = 0, gid = 0;
    std::uint64_t links = 0;
    std::chrono::system_clock::time_point modified{};
    std::chrono::system_clock::time_point changed{};
    std::chrono::system_clock::time_point accessed{};
    std::optional<std::chrono::system_clock::time_point> created;  // only when the FS reports btime
    bool isDirectory() const { return type == Type::directory; }
    bool isSymlink() const { return type == Type::symlink; }
};

// statx relative to a folder descriptor (AT_FDCWD for a path). followLinks
// false uses AT_SYMLINK_NOFOLLOW. Returns absent and sets *err on failure.
std::optional<FileStat> statAt(int dirFd, const char* name, bool followLinks, int* err = nullptr);
std::optional<FileStat> statPath(const std::filesystem::path& p, bool followLinks, int* err = nullptr);

// Fills a record from a statx result (every field, created only with btime).
void fillFileStat(const struct ::statx& sx, FileStat& out);

// The link's target text (readlinkat), absent when not a link or unreadable
// (errno in *err: EINVAL for an item that is not a link).
std::optional<std::string> linkTarget(int dirFd, const char* name, int* err = nullptr);

// Inode flags (FS_IOC_GETFLAGS) of a regular file or folder, read without
// following a final link; other types are never opened (a FIFO or a device
// could block or act) and give 0. Absent with *err when the flags cannot be
// read; ENOTTY/EOPNOTSUPP (no flags on this file system) give 0.
std::optional<unsigned> inodeFlags(const std::filesystem::path& p, int* err = nullptr);
// The immutable or append-only flag is set: the item cannot be removed.
bool isLockedByFlags(const std::filesystem::path& p);
// The volume holding `p` is mounted read-only (statvfs ST_RDONLY); false when
// statvfs fails.
bool isOnReadOnlyVolume(const std::filesystem::path& p);

inline bool isDotHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

}  // namespace platform
