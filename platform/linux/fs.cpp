// SPDX-License-Identifier: GPL-3.0-or-later
// File-system primitives that never overwrite what they were not asked to
// replace (see platform/fs.h).
//
// Design notes:
//  1. Every rename of a user's item is renameat2(RENAME_NOREPLACE). Where the
//     file system answers EINVAL, a non-folder is linked to the target (link
//     refuses atomically when the target exists) and then unlinked; a folder
//     gets an lstat check and a plain rename, a documented race.
//  2. appendLine opens with O_APPEND, so the kernel places each write at the
//     current end even with several processes appending; the whole line goes
//     in one write. A write that came out short is overwritten in place with
//     line feeds, so no half line stays behind and no later line is touched.
//  3. replaceAtomically writes a hidden ".bx-" temporary beside the target,
//     fsyncs it, renames it over the target and fsyncs the folder; readers
//     see the old or the new content, never a mixture.
//  4. openBeneath uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS.
//     Without openat2 it walks component by component with O_NOFOLLOW and
//     refuses ".." and every symbolic link on the way.
//  5. Every file call goes through the table of fsSyscalls(), here and in
//     the layers and the core above, so a test can make any one of them fail.
#include "platform/fs.h"
#include "platform/dirlist.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/pathtext.h"

namespace platform {
namespace fs = std::filesystem;

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

int realRenameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags) {
    return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}
long realWrite(int fd, const void* buf, unsigned long count) { return ::write(fd, buf, count); }
int realFsync(int fd) { return ::fsync(fd); }
long realOpenat2(int dirfd, const char* path, void* how, unsigned long size) {
    return ::syscall(SYS_openat2, dirfd, path, how, size);
}

FsSyscalls realCalls() {
    FsSyscalls t{};
    t.renameat2 = realRenameat2;
    t.write = realWrite;
    t.fsync = realFsync;
    t.openat2 = realOpenat2;
    t.openat = [](int dirfd, const char* path, int flags, unsigned mode) { return ::openat(dirfd, path, flags, mode); };
    t.mkdirat = [](int dirfd, const char* path, unsigned mode) { return ::mkdirat(dirfd, path, mode); };
    t.unlinkat = [](int dirfd, const char* path, int flags) { return ::unlinkat(dirfd, path, flags); };
    t.renameat = [](int od, const char* op, int nd, const char* np) { return ::renameat(od, op, nd, np); };
    t.linkat = [](int od, const char* op, int nd, const char* np, int flags) {
        return ::linkat(od, op, nd, np, flags);
    };
    t.symlinkat = [](const char* target, int dirfd, const char* path) { return ::symlinkat(target, dirfd, path); };
    t.fstatat = [](int dirfd, const char* path, struct ::stat* out, int flags) {
        return ::fstatat(dirfd, path, out, flags);
    };
    t.statx = [](int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) {
        return ::statx(dirfd, path, flags, mask, out);
    };
    t.readlinkat = [](int dirfd, const char* path, char* buf, unsigned long size) -> long {
        return ::readlinkat(dirfd, path, buf, size);
    };
    t.faccessat = [](int dirfd, const char* path, int mode, int flags) {
        return ::faccessat(dirfd, path, mode, flags);
    };
    t.statvfs = [](const char* path, struct ::statvfs* out) { return ::statvfs(path, out); };
    t.read = [](int fd, void* buf, unsigned long count) -> long { return ::read(fd, buf, count); };
    t.pread = [](int fd, void* buf, unsigned long count, long long offset) -> long {
        return ::pread(fd, buf, count, static_cast<off_t>(offset));
    };
    t.pwrite = [](int fd, const void* buf, unsigned long count, long long offset) -> long {
        return ::pwrite(fd, buf, count, static_cast<off_t>(offset));
    };
    t.getdents64 = [](int fd, void* buf, unsigned long size) { return ::syscall(SYS_getdents64, fd, buf, size); };
    t.fchmod = [](int fd, unsigned mode) { return ::fchmod(fd, mode); };
    t.futimens = [](int fd, const struct ::timespec* times) { return ::futimens(fd, times); };
    t.copy_file_range = [](int fdIn, long long* offIn, int fdOut, long long* offOut, unsigned long len,
                           unsigned flags) -> long {
        static_assert(sizeof(long long) == sizeof(off_t));
        return ::copy_file_range(fdIn, reinterpret_cast<off_t*>(offIn), fdOut, reinterpret_cast<off_t*>(offOut), len,
                                 flags);
    };
    t.ioctl = [](int fd, unsigned long request, unsigned long arg) { return ::ioctl(fd, request, arg); };
    return t;
}

FsSyscalls& table() {
    static FsSyscalls t = realCalls();
    return t;
}

int openPath(const fs::path& p, int flags, unsigned mode = 0) {
    return table().openat(AT_FDCWD, p.c_str(), flags, mode);
}

FsResult fail(int e) { return FsResult{e == 0 ? EIO : e}; }

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::getrandom(b.data() + got, bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < bytes) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

int fsyncFolderOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    Fd fd(openPath(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    int rc = table().fsync(fd.get()) == 0 ? 0 : errno;
    // Some file systems refuse fsync on folders; the data is safe regardless.
    if (rc == EINVAL || rc == EROFS) rc = 0;
    return rc;
}

}  // namespace

FsSyscalls& fsSyscalls() { return table(); }

namespace {
std::atomic<PlacementObserver> gPlacementObserver{nullptr};
}

void setPlacementObserver(PlacementObserver observer) { gPlacementObserver.store(observer); }

void notePlacement(const fs::path& item) {
    if (const PlacementObserver o = gPlacementObserver.load()) o(item);
}

void resetFsSyscalls() { table() = realCalls(); }

FsResult renameExclusiveAt(int fromDir, const char* fromName, int toDir, const char* toName) {
    if (table().renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e != EINVAL) return fail(e);
    // The file system cannot refuse atomically; emulate.
    struct stat st;
    if (table().fstatat(fromDir, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (table().linkat(fromDir, fromName, toDir, toName, 0) != 0) {
            int le = errno;
            // A file system without hard links: checked rename, as for folders.
            if (le != EPERM && le != ENOTSUP && le != EOPNOTSUPP) return fail(le);
        } else {
            if (table().unlinkat(fromDir, fromName, 0) != 0) {
                int ue = errno;
                table().unlinkat(toDir, toName, 0);
                return fail(ue);
            }
            return {};
        }
    }
    struct stat tt;
    if (table().fstatat(toDir, toName, &tt, AT_SYMLINK_NOFOLLOW) == 0) return fail(EEXIST);
    if (errno != ENOENT) return fail(errno);
    if (table().renameat(fromDir, fromName, toDir, toName) != 0) return fail(errno);
    return {};
}

FsResult renameExclusive(const fs::path& from, const fs::path& to) {
    notePlacement(from);
    notePlacement(to);
    return renameExclusiveAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

FsResult exchange(const fs::path& a, const fs::path& b) {
    notePlacement(a);
    notePlacement(b);
    if (table().renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    return fail(errno);
}

FsResult createExclusive(const fs::path& file, std::string_view bytes, unsigned mode) {
    notePlacement(file);
    int fd = openPath(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(errno);
    int e = writeAll(fd, bytes).err;
    // close reports a failed delayed write (NFS), so it is not left to Fd.
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        table().unlinkat(AT_FDCWD, file.c_str(), 0);
        return fail(e);
    }
    return {};
}

FsResult writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        long n = table().write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

FsResult appendLine(const fs::path& file, std::string_view line) {
    Fd fd(openPath(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail(errno);
    std::string buf;
    buf.reserve(line.size() + 2);
    struct stat st;
    if (table().fstatat(fd.get(), "", &st, AT_EMPTY_PATH) == 0 && st.st_size > 0) {
        // The file may end in a half line someone else left; start afresh.
        char last = '\n';
        Fd rfd(openPath(file, O_RDONLY | O_CLOEXEC));
        if (rfd.valid() && table().pread(rfd.get(), &last, 1, st.st_size - 1) != 1) last = '\n';
        if (last != '\n') buf += '\n';
    }
    buf.append(line);
    if (line.empty() || line.back() != '\n') buf += '\n';

    int e = 0;
    long n;
    do {
        n = table().write(fd.get(), buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        e = errno;
    } else if (static_cast<size_t>(n) != buf.size()) {
        e = ENOSPC;
        // The fragment lies at [end - n, end): the offset after an O_APPEND
        // write is the end of what it wrote, even when other programs have
        // appended after it since. Cutting the file there could drop their
        // lines, so the fragment is overwritten with line feeds instead
        // (blank lines, which every reader passes over). Overwriting blocks
        // already written needs no new space.
        const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (n > 0 && end >= n && flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags & ~O_APPEND) == 0) {
            const std::string feeds(static_cast<size_t>(n), '\n');
            (void)table().pwrite(fd.get(), feeds.data(), feeds.size(), end - n);
        }
    }
    return e ? fail(e) : FsResult{};
}

FsResult replaceAtomically(const fs::path& file, std::string_view bytes, unsigned mode) {
    fs::path dir = file.parent_path();
    fs::path temp = dir / (".bx-" + randomHex(16));
    notePlacement(temp);
    notePlacement(file);
    int fd = openPath(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail(errno);
    int e = writeAll(fd, bytes).err;
    if (e == 0 && table().fchmod(fd, mode) != 0) e = errno;
    if (e == 0 && table().fsync(fd) != 0) e = errno;
    // close reports a failed delayed write (NFS), so it is not left to Fd.
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && table().renameat(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str()) != 0) e = errno;
    if (e != 0) {
        table().unlinkat(AT_FDCWD, temp.c_str(), 0);
        return fail(e);
    }
    (void)fsyncFolderOf(file);
    return {};
}

namespace {

bool isOurTemporaryName(std::string_view name) {
    constexpr std::string_view prefix = ".bx-";
    if (name.size() != prefix.size() + 32 || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

int removeStaleTemporaries(const fs::path& folder, std::chrono::system_clock::time_point before) {
    Fd dir(table().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.valid()) return 0;
    std::vector<std::string> stale;
    (void)forEachName(dir.get(), [&](const char* name, std::size_t length, unsigned char) {
        if (!isOurTemporaryName(std::string_view(name, length))) return true;
        struct stat st;
        if (table().fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                          std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (changed < before) stale.emplace_back(name, length);
        return true;
    });
    int removed = 0;
    for (const auto& name : stale)
        if (table().unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    return removed;
}

std::chrono::system_clock::time_point processStartTime() {
    const auto now = std::chrono::system_clock::now();
    // Field 22 of /proc/self/stat: clock ticks from boot to the start; the
    // boot time ("btime") is in /proc/stat.
    std::ifstream self("/proc/self/stat");
    std::string line;
    if (!std::getline(self, line)) return now;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return now;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && (fields >> field); ++i)
        if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
    std::ifstream stat("/proc/stat");
    long long boot = -1;
    while (std::getline(stat, line))
        if (line.rfind("btime ", 0) == 0) boot = std::strtoll(line.c_str() + 6, nullptr, 10);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || hz <= 0 || ticks == 0) return now;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(boot)) +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(ticks) / static_cast<double>(hz)));
    return start < now ? start : now;
}

FsResult mkdirs(const fs::path& folder, unsigned mode) {
    std::string p = folder.string();
    if (p.empty()) return fail(ENOENT);
    std::string acc;
    size_t i = 0;
    if (p[0] == '/') {
        acc = "/";
        i = 1;
    }
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) {
            if (!acc.empty() && acc.back() != '/') acc += '/';
            acc.append(p, i, j - i);
            // Only a folder this call makes is announced: an existing one
            // stays open to the changes of others.
            struct stat before;
            if (table().fstatat(AT_FDCWD, acc.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) notePlacement(acc);
            if (table().mkdirat(AT_FDCWD, acc.c_str(), mode) != 0) {
                int e = errno;
                struct stat st;
                if (e != EEXIST) return fail(e);
                if (table().fstatat(AT_FDCWD, acc.c_str(), &st, 0) != 0) return fail(errno);
                if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
            }
        }
        i = j + 1;
    }
    return {};
}

FsResult readFile(const fs::path& file, std::string& out, std::uint64_t maxBytes, Links links) {
    out.clear();
    const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
    Fd fd(openPath(file, O_RDONLY | O_CLOEXEC | noFollow));
    if (!fd.valid()) return fail(errno);
    struct stat st;
    if (table().fstatat(fd.get(), "", &st, AT_EMPTY_PATH) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(EFBIG);
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
        long n = table().read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) return fail(EFBIG);
        out.append(buf, static_cast<size_t>(n));
    }
    return {};
}

FsResult cloneFile(int fromFd, int toFd) {
    if (table().ioctl(toFd, FICLONE, static_cast<unsigned long>(fromFd)) != 0) return fail(errno);
    return {};
}

FsResult copyRange(int fromFd, int toFd, std::uint64_t* copied) {
    std::uint64_t total = 0;
    while (true) {
        long n = table().copy_file_range(fromFd, nullptr, toFd, nullptr, 1ul << 30, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (copied) *copied = total;
            return fail(errno);
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    if (copied) *copied = total;
    return {};
}

FsResult copyModeAndTimes(int fromFd, int toFd) {
    struct stat st;
    if (table().fstatat(fromFd, "", &st, AT_EMPTY_PATH) != 0) return fail(errno);
    if (table().fchmod(toFd, st.st_mode & 07777) != 0) return fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (table().futimens(toFd, times) != 0) return fail(errno);
    return {};
}

std::optional<fs::path> realPath(const fs::path& p, int* err) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) {
        if (err) *err = errno;
        return std::nullopt;
    }
    fs::path out(r);
    std::free(r);
    if (err) *err = 0;
    return out;
}

namespace {

// The component walk used where openat2 is missing: no "..", no symbolic
// link anywhere on the way (stricter than RESOLVE_BENEATH, never looser).
Fd walkBeneath(int rootFd, const std::string& relative, int flags, int* err) {
    const std::vector<std::string> parts = pathComponents(relative);
    for (const std::string& c : parts) {
        if (c == "..") {
            if (err) *err = EXDEV;
            return Fd();
        }
    }
    if (parts.empty()) {
        int fd = table().openat(rootFd, ".", flags | O_CLOEXEC, 0);
        if (fd < 0 && err) *err = errno;
        if (fd >= 0 && err) *err = 0;
        return Fd(fd);
    }
    Fd cur(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!cur.valid()) {
        if (err) *err = errno;
        return Fd();
    }
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        int fd = table().openat(cur.get(), parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            int e = errno;
            if (e == ENOTDIR) {
                struct stat st;
                if (table().fstatat(cur.get(), parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    e = ELOOP;
            }
            if (err) *err = e;
            return Fd();
        }
        cur = Fd(fd);
    }
    int last = table().openat(cur.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0);
    if (last < 0) {
        int e = errno;
        struct stat st;
        if (e == ENOTDIR && table().fstatat(cur.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            e = ELOOP;
        if (err) *err = e;
        return Fd();
    }
    if (err) *err = 0;
    return Fd(last);
}

}  // namespace

Fd openBeneath(int rootFd, const std::string& relative, int flags, int* err) {
    if (relative.find('\0') != std::string::npos) {
        if (err) *err = EINVAL;
        return Fd();
    }
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = relative.empty() ? "." : relative.c_str();
    long fd;
    do {
        fd = table().openat2(rootFd, name, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0) {
        if (err) *err = 0;
        return Fd(static_cast<int>(fd));
    }
    const int e = errno;
    // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know
    // the call. Anything else is the answer.
    if (e != ENOSYS && e != EPERM) {
        if (err) *err = e;
        return Fd();
    }
    return walkBeneath(rootFd, relative, flags, err);
}

Fd openDirectory(const fs::path& folder, int* err) {
    Fd fd(openPath(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (err) *err = fd.valid() ? 0 : errno;
    return fd;
}

std::optional<FileIdentity> identity(const fs::path& p, bool followLinks) {
    struct statx sx;
    if (table().statx(AT_FDCWD, p.c_str(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.inode = sx.stx_ino;
    return id;
}

}  // namespace platform
