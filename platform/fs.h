// SPDX-License-Identifier: GPL-3.0-or-later
// File-system primitives that never overwrite what they were not asked to
// replace. Every call returns a result value carrying errno (0 on success).
//
// Invariants:
//  - renameExclusive never replaces an existing target (renameat2 with
//    RENAME_NOREPLACE; where the file system cannot do that, link+unlink for
//    files and a checked rename for folders);
//  - appendLine writes a whole line in one write(2) to a file opened with
//    O_APPEND, putting a line feed first when the file does not end in one;
//  - replaceAtomically writes a temporary file beside the target, fsyncs it,
//    renames it over the target and fsyncs the folder;
//  - openBeneath resolves a relative path beneath a root descriptor and never
//    leaves it (openat2 RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct stat;
struct statx;
struct statvfs;
struct timespec;

namespace platform {

struct FsResult {
    int err = 0;  // errno value, 0 on success
    bool ok() const { return err == 0; }
    explicit operator bool() const { return ok(); }
};

// A file descriptor owned by the value; closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }

private:
    int fd_ = -1;
};

// The file calls that the platform layers and the core make, as replaceable
// pointers, so that a test can inject EACCES, ENOSPC, EXDEV or EIO into any
// of them. Each entry behaves as the call it is named after: -1 (or a
// negative count) with errno set on failure.
struct FsSyscalls {
    int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags);
    long (*write)(int fd, const void* buf, unsigned long count);
    int (*fsync)(int fd);
    // syscall(SYS_openat2, ...); ENOSYS makes openBeneath walk by itself.
    long (*openat2)(int dirfd, const char* path, void* how, unsigned long size);
    int (*openat)(int dirfd, const char* path, int flags, unsigned mode);
    int (*mkdirat)(int dirfd, const char* path, unsigned mode);
    int (*unlinkat)(int dirfd, const char* path, int flags);
    // A plain rename, which replaces its target: only for a temporary or
    // after a check that the target is free.
    int (*renameat)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath);
    int (*linkat)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags);
    int (*symlinkat)(const char* target, int newdirfd, const char* linkpath);
    // fstat(fd) is fstatat(fd, "", AT_EMPTY_PATH).
    int (*fstatat)(int dirfd, const char* path, struct ::stat* out, int flags);
    int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out);
    long (*readlinkat)(int dirfd, const char* path, char* buf, unsigned long size);
    int (*faccessat)(int dirfd, const char* path, int mode, int flags);
    int (*statvfs)(const char* path, struct ::statvfs* out);
    long (*read)(int fd, void* buf, unsigned long count);
    long (*pread)(int fd, void* buf, unsigned long count, long long offset);
    long (*pwrite)(int fd, const void* buf, unsigned long count, long long offset);
    // syscall(SYS_getdents64, ...): linux_dirent64 records, 0 at the end.
    long (*getdents64)(int fd, void* buf, unsigned long size);
    int (*fchmod)(int fd, unsigned mode);
    int (*futimens)(int fd, const struct ::timespec* times);
    long (*copy_file_range)(int fdIn, long long* offIn, int fdOut, long long* offOut, unsigned long len,
                            unsigned flags);
    // FICLONE (arg: the source descriptor), FS_IOC_GETFLAGS/SETFLAGS (arg:
    // the address of an int), as the kernel takes them.
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
};
FsSyscalls& fsSyscalls();  // the table in use
void resetFsSyscalls();    // back to the real calls

// Told each path that a call here or in filecopy.h is about to place or
// create an item at (and, for a move, the path it leaves), before the call
// makes the change, so that the process can tell its own changes from those
// of others among a watcher's events. Null by default, like the table above;
// the app sets it once at start.
using PlacementObserver = void (*)(const std::filesystem::path& item);
void setPlacementObserver(PlacementObserver observer);
// Calls the observer, when one is set.
void notePlacement(const std::filesystem::path& item);

FsResult renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to);
FsResult renameExclusiveAt(int fromDir, const char* fromName, int toDir, const char* toName);
// Swaps two items atomically (RENAME_EXCHANGE); EINVAL where unsupported.
FsResult exchange(const std::filesystem::path& a, const std::filesystem::path& b);
// Creates a new file with O_EXCL|O_NOFOLLOW and writes the bytes.
FsResult createExclusive(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0644);
FsResult appendLine(const std::filesystem::path& file, std::string_view line);
FsResult replaceAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0644);
// Removes the temporaries that replaceAtomically leaves in `folder` when its
// process is killed between making and renaming one: regular files named
// ".bx-" and 32 upper-case hexadecimal digits, last changed before `before`.
// No other name is touched. Answers how many were removed.
int removeStaleTemporaries(const std::filesystem::path& folder, std::chrono::system_clock::time_point before);
// When the running process started (now, when the system cannot say).
std::chrono::system_clock::time_point processStartTime();
// mkdir -p: makes every missing folder of the path with `mode`; an existing
// component must be a folder (ENOTDIR otherwise, links to folders count).
FsResult mkdirs(const std::filesystem::path& folder, unsigned mode = 0755);
// Writes all bytes to a descriptor, retrying short writes and EINTR; a closed
// pipe gives EPIPE (callers ignore SIGPIPE).
FsResult writeAll(int fd, std::string_view bytes);
// Whether the last component of a path may be a symbolic link.
enum class Links { follow, refuse };
// Reads a whole file (at most maxBytes; EFBIG beyond; EISDIR for a folder).
// Links::refuse opens with O_NOFOLLOW: a link gives ELOOP.
FsResult readFile(const std::filesystem::path& file, std::string& out, std::uint64_t maxBytes = (1ull << 32),
                  Links links = Links::follow);

// Building blocks for copying between two open files.
// Shares the source's extents with the target (FICLONE); EOPNOTSUPP or
// EXDEV where the file systems cannot.
FsResult cloneFile(int fromFd, int toFd);
// Copies from the current offsets to the end of the source with
// copy_file_range, retrying EINTR; `copied` counts the bytes.
FsResult copyRange(int fromFd, int toFd, std::uint64_t* copied = nullptr);
// Gives the target the source's permission bits, then its access and
// modification times.
FsResult copyModeAndTimes(int fromFd, int toFd);

// realpath(3) without a fixed buffer; absent on failure (errno in err).
std::optional<std::filesystem::path> realPath(const std::filesystem::path& p, int* err = nullptr);

// Opens `relative` beneath the directory `rootFd` with the given open flags;
// ENOENT/EXDEV/ELOOP when it would leave the root. Falls back to a
// component-by-component O_NOFOLLOW walk where openat2 is missing.
Fd openBeneath(int rootFd, const std::string& relative, int flags, int* err = nullptr);
// O_PATH|O_DIRECTORY descriptor of a folder.
Fd openDirectory(const std::filesystem::path& folder, int* err = nullptr);

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity(const std::filesystem::path& p, bool followLinks = false);

}  // namespace platform
