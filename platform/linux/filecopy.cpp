// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and removing trees (see platform/filecopy.h).
//
// Design notes:
//  1. The walk works on descriptors: each folder is opened once with
//     O_DIRECTORY|O_NOFOLLOW and its children are reached relative to it, so
//     a folder swapped for a link half-way is never followed.
//  2. A new folder is made 0700 and gets its real mode and times only after
//     its children are in, so a read-only source folder can still be filled
//     and its mtime is not touched by the children's creation.
//  3. Regular files: FICLONE first; EOPNOTSUPP, EXDEV, EINVAL or ENOTTY fall
//     to copy_file_range in 8 MiB chunks; when the kernel refuses that
//     before the first byte (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP), read/write
//     in 1 MiB chunks.
//  4. Metadata order: owner (chown clears set-id bits), mode, attributes
//     (the ACL's mask agrees with the group bits just set), times last.
//  5. The top-level name is the only one that can already exist (the rest
//     lives inside a folder this call made); EEXIST there creates nothing
//     and removes nothing.
#include "platform/filecopy.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dirlist.h"
#include "platform/xattr.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr unsigned long kRangeChunk = 8ul << 20;
constexpr size_t kBufferChunk = 1u << 20;

FsSyscalls& sys() { return fsSyscalls(); }

struct Walk {
    const CopyHooks& hooks;
    fs::path failed;
    struct stat topDir {};  // the folder this call made at the top, to never copy it into itself
    bool haveTopDir = false;

    bool stop() const { return hooks.keepGoing && !hooks.keepGoing(); }
};

void copyOwner(int fd, const struct stat& st) {
    // Only root (or a matching owner) may give a file away; EPERM is normal.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
}

int copyTimes(int fd, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return sys().futimens(fd, times) == 0 ? 0 : errno;
}

// Data of one regular file; 0 or errno.
int copyData(int in, int out, const struct stat& st, Walk& w) {
    if (st.st_size > 0 && cloneFile(in, out).ok()) {
        if (w.hooks.fileProgress) w.hooks.fileProgress(static_cast<std::uint64_t>(st.st_size));
        return 0;
    }
    std::uint64_t done = 0;
    bool useRead = false;
    while (true) {
        if (w.stop()) return ECANCELED;
        long n = sys().copy_file_range(in, nullptr, out, nullptr, kRangeChunk, 0);
        if (n < 0) {
            int e = errno;
            if (e == EINTR) continue;
            if (done == 0 && (e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP)) {
                useRead = true;
                break;
            }
            return e;
        }
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
        if (w.hooks.fileProgress) w.hooks.fileProgress(done);
    }
    if (!useRead) return 0;
    std::vector<char> buf(kBufferChunk);
    while (true) {
        if (w.stop()) return ECANCELED;
        long n = sys().read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        FsResult wr = writeAll(out, std::string_view(buf.data(), static_cast<size_t>(n)));
        if (!wr) return wr.err;
        done += static_cast<std::uint64_t>(n);
        if (w.hooks.fileProgress) w.hooks.fileProgress(done);
    }
}

int copyNode(int fromDir, const char* fromName, const fs::path& fromPath, int toDir, const char* toName,
             bool* created, Walk& w);

int copyFolderChildren(int inFd, int outFd, const fs::path& fromPath, Walk& w) {
    std::vector<std::string> names;
    int e = forEachName(inFd, [&](const char* name, std::size_t len, unsigned char) {
        names.emplace_back(name, len);
        return true;
    });
    if (e != 0) return e;
    for (const auto& n : names) {
        struct stat cs;
        if (w.haveTopDir && sys().fstatat(inFd, n.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0 &&
            cs.st_dev == w.topDir.st_dev && cs.st_ino == w.topDir.st_ino)
            continue;  // the copy itself, made inside its own source
        bool childCreated = false;
        e = copyNode(inFd, n.c_str(), fromPath / n, outFd, n.c_str(), &childCreated, w);
        if (e != 0) return e;
    }
    return 0;
}

int copyNode(int fromDir, const char* fromName, const fs::path& fromPath, int toDir, const char* toName,
             bool* created, Walk& w) {
    *created = false;
    if (w.stop()) return ECANCELED;
    struct stat st;
    if (sys().fstatat(fromDir, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        w.failed = fromPath;
        return errno;
    }
    auto failAt = [&](int e) {
        w.failed = fromPath;
        return e;
    };
    if (S_ISREG(st.st_mode)) {
        int in = sys().openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
        if (in < 0) return failAt(errno);
        Fd inFd(in);
        int out = sys().openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return failAt(errno);
        *created = true;
        Fd outFd(out);
        if (int e = copyData(in, out, st, w); e != 0) return failAt(e);
        copyOwner(out, st);
        if (sys().fchmod(out, st.st_mode & 07777) != 0) return failAt(errno);
        copyAttributes(in, out);
        if (int e = copyTimes(out, st); e != 0) return failAt(e);
        // close reports a delayed write error (NFS).
        if (::close(outFd.release()) != 0) return failAt(errno);
        if (w.hooks.fileDone) w.hooks.fileDone(static_cast<std::uint64_t>(st.st_size));
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        int in = sys().openat(fromDir, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (in < 0) return failAt(errno);
        Fd inFd(in);
        if (sys().mkdirat(toDir, toName, 0700) != 0) return failAt(errno);
        *created = true;
        int out = sys().openat(toDir, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (out < 0) return failAt(errno);
        Fd outFd(out);
        if (!w.haveTopDir) {
            w.haveTopDir = sys().fstatat(out, "", &w.topDir, AT_EMPTY_PATH) == 0;
        }
        if (int e = copyFolderChildren(in, out, fromPath, w); e != 0) return e;
        copyOwner(out, st);
        copyAttributes(in, out);
        if (sys().fchmod(out, st.st_mode & 07777) != 0) return failAt(errno);
        if (int e = copyTimes(out, st); e != 0) return failAt(e);
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        while (true) {
            long n = sys().readlinkat(fromDir, fromName, target.data(), target.size());
            if (n < 0) return failAt(errno);
            if (static_cast<size_t>(n) < target.size()) {
                target.resize(static_cast<size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.c_str(), toDir, toName) != 0) return failAt(errno);
        *created = true;
        (void)::fchownat(toDir, toName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::utimensat(toDir, toName, times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }
    // FIFO, socket, character or block device: re-made, never opened.
    if (::mknodat(toDir, toName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0) return failAt(errno);
    *created = true;
    (void)::fchownat(toDir, toName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (::fchmodat(toDir, toName, st.st_mode & 07777, 0) != 0) return failAt(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(toDir, toName, times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Opens a folder's parent and gives the last component's name.
Fd openParent(const fs::path& p, std::string& name, int* err) {
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    name = p.filename().string();
    int fd = sys().openat(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) *err = errno;
    return Fd(fd);
}

}  // namespace

CopyResult copyItemTree(const fs::path& from, const fs::path& to, const CopyHooks& hooks) {
    CopyResult r;
    std::string fromName, toName;
    int e = 0;
    Fd fromDir = openParent(from, fromName, &e);
    if (!fromDir.valid()) {
        r.err = e;
        r.failedItem = from;
        return r;
    }
    Fd toDir = openParent(to, toName, &e);
    if (!toDir.valid()) {
        r.err = e;
        return r;
    }
    Walk w{hooks, {}, {}, false};
    r.err = copyNode(fromDir.get(), fromName.c_str(), from, toDir.get(), toName.c_str(), &r.created, w);
    r.failedItem = w.failed;
    if (r.err != 0 && r.created) removeTreeAt(toDir.get(), toName.c_str(), nullptr, true);
    return r;
}

FsResult removeTreeAt(int dirFd, const char* name, std::uint64_t* removed, bool fixModes) {
    struct stat st;
    if (sys().fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno};
    if (!S_ISDIR(st.st_mode)) {
        if (sys().unlinkat(dirFd, name, 0) != 0) return {errno};
        if (removed) ++*removed;
        return {};
    }
    int fd = sys().openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0 && errno == EACCES && fixModes && ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0)
        fd = sys().openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return {errno};
    Fd folder(fd);
    if (fixModes && (st.st_mode & S_IRWXU) != S_IRWXU) (void)sys().fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    int e = forEachName(fd, [&](const char* n, std::size_t len, unsigned char) {
        names.emplace_back(n, len);
        return true;
    });
    if (e != 0) return {e};
    for (const auto& n : names) {
        FsResult c = removeTreeAt(fd, n.c_str(), removed, fixModes);
        if (!c) return c;
    }
    if (sys().unlinkat(dirFd, name, AT_REMOVEDIR) != 0) return {errno};
    if (removed) ++*removed;
    return {};
}

FsResult removeTree(const fs::path& item, std::uint64_t* removed, bool fixModes) {
    std::string name;
    int e = 0;
    Fd parent = openParent(item, name, &e);
    if (!parent.valid()) return {e};
    return removeTreeAt(parent.get(), name.c_str(), removed, fixModes);
}

}  // namespace platform
