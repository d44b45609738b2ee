// SPDX-License-Identifier: GPL-3.0-or-later
// Resource values of one item from statx(2) (see platform/fileinfo.h).
#include "platform/fileinfo.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/fs.h"

namespace platform {

namespace {

// Reads the metadata of one item through the replaceable syscall table of fsSyscalls() and reports
// failures as an empty optional plus an errno value in err. statPath goes through statAt, which
// hands the raw statx result to fillFileStat for conversion. linkTarget and inodeFlags make their
// own calls, and isLockedByFlags reduces the latter to a yes or no. Nothing is kept between calls.
std::chrono::system_clock::time_point toTime(const struct statx_timestamp& ts) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}


}  // namespace

void fillFileStat(const struct ::statx& sx, FileStat& out) {
    switch (sx.stx_mode & S_IFMT) {
        case S_IFREG: out.type = FileStat::Type::file; break;
        case S_IFDIR: out.type = FileStat::Type::directory; break;
        case S_IFLNK: out.type = FileStat::Type::symlink; break;
        default: out.type = FileStat::Type::other; break;
    }
    out.mode = sx.stx_mode;
    out.size = static_cast<std::int64_t>(sx.stx_size);
    // stx_blocks counts units of 512 bytes whatever the filesystem's block size: 8 blocks are 4096
    // bytes. A sparse file can have less allocated than its size.
    out.allocated = static_cast<std::uint64_t>(sx.stx_blocks) * 512u;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.uid = sx.stx_uid;
    out.gid = sx.stx_gid;
    out.links = sx.stx_nlink;
    out.modified = toTime(sx.stx_mtime);
    out.changed = toTime(sx.stx_ctime);
    out.accessed = toTime(sx.stx_atime);
    // Not every filesystem records a birth time; the mask tells whether the field was filled. The
    // reset drops a value left in a reused out.
    if (sx.stx_mask & STATX_BTIME)
        out.created = toTime(sx.stx_btime);
    else
        out.created.reset();
}

std::optional<FileStat> statAt(int dirFd, const char* name, bool followLinks, int* err) {
    struct statx sx;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // A null or empty name means dirFd itself, which statx accepts only with AT_EMPTY_PATH.
    if (!name || !*name) {
        flags |= AT_EMPTY_PATH;
        name = "";
    }
    if (fsSyscalls().statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    if (err) *err = 0;
    FileStat out;
    fillFileStat(sx, out);
    return out;
}

std::optional<FileStat> statPath(const std::filesystem::path& p, bool followLinks, int* err) {
    return statAt(AT_FDCWD, p.c_str(), followLinks, err);
}

std::optional<std::string> linkTarget(int dirFd, const char* name, int* err) {
    std::vector<char> buf(256);
    while (true) {
        long n = fsSyscalls().readlinkat(dirFd, name, buf.data(), buf.size());
        if (n < 0) {
            if (err) *err = errno;
            return std::nullopt;
        }
        // readlinkat cuts a long target silently, so a full buffer may be incomplete. A target of
        // exactly 256 bytes is read again with 512.
        if (static_cast<size_t>(n) < buf.size()) {
            if (err) *err = 0;
            return std::string(buf.data(), static_cast<size_t>(n));
        }
        // Tested before doubling, so the last buffer tried is 2 MiB.
        if (buf.size() > (1u << 20)) {
            if (err) *err = ENAMETOOLONG;
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<unsigned> inodeFlags(const std::filesystem::path& p, int* err) {
    auto& t = fsSyscalls();
    struct stat st;
    if (t.fstatat(AT_FDCWD, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0u;
    // The item may have been replaced since fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    int fd = t.openat(AT_FDCWD, p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        if (err) *err = errno;
        return std::nullopt;
    }
    Fd owned(fd);
    int flags = 0;
    if (t.ioctl(fd, FS_IOC_GETFLAGS, reinterpret_cast<unsigned long>(&flags)) != 0) {
        int e = errno;
        // These errors mean the filesystem has no inode flags, which counts as none set.
        if (e == ENOTTY || e == EOPNOTSUPP || e == ENOTSUP || e == EINVAL) return 0u;
        if (err) *err = e;
        return std::nullopt;
    }
    if (err) *err = 0;
    return static_cast<unsigned>(flags);
}

bool isLockedByFlags(const std::filesystem::path& p) {
    auto flags = inodeFlags(p);
    // Flags that cannot be read count as not locked.
    return flags && (*flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool isOnReadOnlyVolume(const std::filesystem::path& p) {
    struct statvfs sv;
    if (fsSyscalls().statvfs(p.c_str(), &sv) != 0) return false;
    return (sv.f_flag & ST_RDONLY) != 0;
}

}  // namespace platform
