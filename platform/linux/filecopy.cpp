// SPDX-License-Identifier: GPL-3.0-or-later
// Copying and removing trees (see platform/filecopy.h).
//
// Design notes:
//  1. The walk works on descriptors: a folder is opened with
//     O_DIRECTORY|O_NOFOLLOW relative to its parent, so a folder swapped for
//     a link half-way is never followed. Only the folder being worked on is
//     open (FolderCursor): its names are read in one pass, and the way back
//     up is ".." checked against the parent's identity, or, when that fails
//     (moved meanwhile, or no search permission), the names again from the
//     folder the walk started in, each checked the same way.
//  2. A new folder is made 0700 and gets its real mode and times only after
//     its children are in, so a read-only source folder can still be filled
//     and its mtime is not touched by the children's creation.
//  3. Regular files: FICLONE first, until a file system refuses it for good
//     (EOPNOTSUPP, EXDEV, ENOTTY, ENOSYS: not asked again for files of that
//     source device in this walk); a file with fewer blocks than its size
//     copies its data extents (SEEK_DATA/SEEK_HOLE) and ends with ftruncate,
//     a dense one goes whole; the data goes by copy_file_range in 8 MiB
//     chunks, and when the kernel refuses that before the first byte (EXDEV,
//     EINVAL, ENOSYS, EOPNOTSUPP), by read/write in 1 MiB chunks. A dense
//     file is taken up to the size its lstat gave (a file of size 0, such
//     as a /proc file, to the end of its data): a small file costs one
//     copy call, not a second one that only finds the end.
//  4. A regular file with more than one link is remembered by its identity
//     with its path in the copy; a later link of it is made with linkat from
//     there (a path too long for that, or another refusal, copies the data).
//  5. Metadata order: owner (chown clears set-id bits), mode, attributes
//     (the ACL's mask agrees with the group bits just set), times last. A
//     file made inside the folder this call made gets that folder's owner
//     and group (its group is the one every new item below it gets, whether
//     by the creator's group, a set-group-ID folder or the grpid mount
//     option), so the chown is skipped when the source has the same.
//  6. The top-level name is the only one that can already exist (the rest
//     lives inside a folder this call made); EEXIST there creates nothing
//     and removes nothing.
#include "platform/filecopy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/dirlist.h"
#include "platform/xattr.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr unsigned long kRangeChunk = 8ul << 20;
constexpr size_t kBufferChunk = 1u << 20;

FsSyscalls& sys() { return fsSyscalls(); }

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
    bool operator<(const Identity& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

Identity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// One open folder of a walk at a time (note 1). At depth 0 the current
// folder is the base the walk started in, which the caller keeps open.
class FolderCursor {
public:
    explicit FolderCursor(int base) : base_(base) {}

    int fd() const { return stack_.empty() ? base_ : cur_.get(); }
    std::size_t depth() const { return stack_.size(); }

    // Opens `name` below the current folder and makes it current; 0 or errno.
    int enter(const char* name) {
        Fd child(sys().openat(fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!child.valid()) return errno;
        struct stat st;
        if (sys().fstatat(child.get(), "", &st, AT_EMPTY_PATH) != 0) return errno;
        stack_.push_back({name, identityOf(st)});
        cur_ = std::move(child);
        return 0;
    }

    // Makes the parent current again; the folder left is handed to `left`.
    int leave(Fd* left) {
        Fd child = std::move(cur_);
        stack_.pop_back();
        int e = 0;
        if (!stack_.empty()) {
            cur_ = openChecked(child.get(), "..", stack_.back().second);
            if (!cur_.valid()) cur_ = fromBase(&e);
        }
        if (left) *left = std::move(child);
        return e;
    }

private:
    int base_;
    Fd cur_;
    std::vector<std::pair<std::string, Identity>> stack_;

    static Fd openChecked(int dirFd, const char* name, const Identity& expected) {
        Fd fd(sys().openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!fd.valid()) return fd;
        struct stat st;
        if (sys().fstatat(fd.get(), "", &st, AT_EMPTY_PATH) != 0 || !(identityOf(st) == expected)) {
            errno = ESTALE;
            return Fd();
        }
        return fd;
    }

    Fd fromBase(int* err) {
        Fd at;
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            at = openChecked(i == 0 ? base_ : at.get(), stack_[i].first.c_str(), stack_[i].second);
            if (!at.valid()) {
                *err = errno;
                return at;
            }
        }
        return at;
    }
};

int readNames(int fd, std::vector<std::string>& names) {
    return forEachName(fd, [&](const char* name, std::size_t len, unsigned char) {
        names.emplace_back(name, len);
        return true;
    });
}

std::string joined(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

CopiedItem copiedOf(const struct stat& st) {
    return CopiedItem{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<unsigned>(st.st_mode),
                      static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Walk {
    const CopyHooks& hooks;
    fs::path failed;
    struct stat topDir {};  // the folder this call made at the top, to never copy it into itself
    bool haveTopDir = false;
    int toBase = -1;                        // the folder the copy's top name is in
    std::map<Identity, std::string> links;  // files with several links: their path below toBase
    std::vector<dev_t> noClone;             // source devices whose files the target cannot clone

    bool stop() const { return hooks.keepGoing && !hooks.keepGoing(); }
    bool mayClone(dev_t d) const { return std::find(noClone.begin(), noClone.end(), d) == noClone.end(); }
    // Whether a file made below the top folder already has this owner (note 5).
    bool ownedAsSource(const struct stat& st, bool belowTop) const {
        return belowTop && haveTopDir && st.st_uid == topDir.st_uid && st.st_gid == topDir.st_gid;
    }
    void note(const std::string& rel, const struct stat& st) {
        if (hooks.manifest) (*hooks.manifest)[rel] = copiedOf(st);
    }
};

void copyOwner(int fd, const struct stat& st) {
    // Only root (or a matching owner) may give a file away; EPERM is normal.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
}

int copyTimes(int fd, const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return sys().futimens(fd, times) == 0 ? 0 : errno;
}

// Copies `length` bytes at `offset` (-1: from the current offsets, `length`
// bytes, or to the end when it is 0). `done` is the logical offset reached,
// for the progress. 0 or errno.
int copyRange(int in, int out, long long offset, long long length, std::uint64_t& done, Walk& w) {
    const bool whole = offset < 0;
    const std::uint64_t wholeSize = whole && length > 0 ? static_cast<std::uint64_t>(length) : 0;
    long long inOff = whole ? 0 : offset, outOff = inOff;
    long long left = length;
    bool useRead = false;
    bool any = false;
    while (whole || left > 0) {
        if (w.stop()) return ECANCELED;
        unsigned long chunk = whole ? kRangeChunk : static_cast<unsigned long>(std::min<long long>(left, kRangeChunk));
        long n = whole ? sys().copy_file_range(in, nullptr, out, nullptr, chunk, 0)
                       : sys().copy_file_range(in, &inOff, out, &outOff, chunk, 0);
        if (n < 0) {
            int e = errno;
            if (e == EINTR) continue;
            if (!any && (e == EXDEV || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP)) {
                useRead = true;
                break;
            }
            return e;
        }
        if (n == 0) {
            if (whole) break;
            return EIO;  // the file shrank under the copy
        }
        any = true;
        left -= n;
        done = whole ? done + static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(inOff);
        if (w.hooks.fileProgress) w.hooks.fileProgress(done);
        if (wholeSize > 0 && done >= wholeSize) break;
    }
    if (!useRead) return 0;
    std::vector<char> buf(kBufferChunk);
    while (whole || left > 0) {
        if (w.stop()) return ECANCELED;
        unsigned long want = whole ? buf.size() : static_cast<unsigned long>(std::min<long long>(left, buf.size()));
        long n = whole ? sys().read(in, buf.data(), want) : sys().pread(in, buf.data(), want, inOff);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return whole ? 0 : EIO;
        if (whole) {
            FsResult wr = writeAll(out, std::string_view(buf.data(), static_cast<size_t>(n)));
            if (!wr) return wr.err;
            done += static_cast<std::uint64_t>(n);
            if (wholeSize > 0 && done >= wholeSize) {
                if (w.hooks.fileProgress) w.hooks.fileProgress(done);
                return 0;
            }
        } else {
            for (long put = 0; put < n;) {
                long m = sys().pwrite(out, buf.data() + put, static_cast<unsigned long>(n - put), outOff);
                if (m < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                put += m;
                outOff += m;
            }
            inOff += n;
            left -= n;
            done = static_cast<std::uint64_t>(inOff);
        }
        if (w.hooks.fileProgress) w.hooks.fileProgress(done);
    }
    return 0;
}

// The data extents of a file with holes; ENOTSUP when the file system
// cannot tell them (nothing written yet), else 0 or errno.
int copyExtents(int in, int out, const struct stat& st, Walk& w) {
    const long long size = st.st_size;
    long long pos = 0;
    std::uint64_t done = 0;
    while (pos < size) {
        long long data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // a hole to the end
            if (pos == 0 && (errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP)) return ENOTSUP;
            return errno;
        }
        long long hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        if (int e = copyRange(in, out, data, hole - data, done, w); e != 0) return e;
        pos = hole;
    }
    if (::ftruncate(out, size) != 0) return errno;
    if (w.hooks.fileProgress) w.hooks.fileProgress(static_cast<std::uint64_t>(size));
    return 0;
}

// Data of one regular file; 0 or errno.
int copyData(int in, int out, const struct stat& st, Walk& w) {
    if (st.st_size > 0 && w.mayClone(st.st_dev)) {
        FsResult c = cloneFile(in, out);
        if (c.ok()) {
            if (w.hooks.fileProgress) w.hooks.fileProgress(static_cast<std::uint64_t>(st.st_size));
            return 0;
        }
        if (c.err == EOPNOTSUPP || c.err == ENOTSUP || c.err == EXDEV || c.err == ENOTTY || c.err == ENOSYS)
            w.noClone.push_back(st.st_dev);
    }
    if (st.st_size > 0 && static_cast<long long>(st.st_blocks) * 512 < static_cast<long long>(st.st_size)) {
        int e = copyExtents(in, out, st, w);
        if (e != ENOTSUP) return e;
    }
    std::uint64_t done = 0;
    return copyRange(in, out, -1, st.st_size, done, w);
}

// One item that is not a folder, from `fromDir` to `toDir`. `rel` is its path
// below the copied item, `toRel` its path in the copy below Walk::toBase.
int copyLeaf(int fromDir, const char* fromName, const struct stat& st, const fs::path& fromPath, int toDir,
             const char* toName, const std::string& rel, const std::string& toRel, bool* created, Walk& w) {
    auto failAt = [&](int e) {
        w.failed = fromPath;
        return e;
    };
    if (S_ISREG(st.st_mode)) {
        if (st.st_nlink > 1) {
            auto seen = w.links.find(identityOf(st));
            if (seen != w.links.end() && sys().linkat(w.toBase, seen->second.c_str(), toDir, toName, 0) == 0) {
                *created = true;
                w.note(rel, st);
                if (w.hooks.fileDone) w.hooks.fileDone(static_cast<std::uint64_t>(st.st_size));
                return 0;
            }
        }
        int in = sys().openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
        if (in < 0) return failAt(errno);
        Fd inFd(in);
        int out = sys().openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return failAt(errno);
        *created = true;
        Fd outFd(out);
        if (int e = copyData(in, out, st, w); e != 0) return failAt(e);
        // Only the top-level item is made straight in the folder the copy goes to.
        if (!w.ownedAsSource(st, toDir != w.toBase)) copyOwner(out, st);
        if (sys().fchmod(out, st.st_mode & 07777) != 0) return failAt(errno);
        copyAttributes(in, out);
        if (int e = copyTimes(out, st); e != 0) return failAt(e);
        // close reports a delayed write error (NFS).
        if (::close(outFd.release()) != 0) return failAt(errno);
        if (st.st_nlink > 1) w.links.emplace(identityOf(st), toRel);
        w.note(rel, st);
        if (w.hooks.fileDone) w.hooks.fileDone(static_cast<std::uint64_t>(st.st_size));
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
        w.note(rel, st);
        return 0;
    }
    // FIFO, socket, character or block device: re-made, never opened.
    if (::mknodat(toDir, toName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0) return failAt(errno);
    *created = true;
    (void)::fchownat(toDir, toName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (::fchmodat(toDir, toName, st.st_mode & 07777, 0) != 0) return failAt(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(toDir, toName, times, AT_SYMLINK_NOFOLLOW);
    w.note(rel, st);
    return 0;
}

// A folder's own metadata, once its children are in.
int finishFolder(int in, int out, const struct stat& st) {
    copyOwner(out, st);
    copyAttributes(in, out);
    if (sys().fchmod(out, st.st_mode & 07777) != 0) return errno;
    return copyTimes(out, st);
}

struct CopyFrame {
    struct stat st;
    fs::path fromPath;
    std::string rel, toRel;
    std::vector<std::string> names;
    std::size_t next = 0;
};

// The folder `fromName` below `fromBase` as `toName` below `toBase`, without
// recursion (note 1).
int copyFolder(int fromBase, const char* fromName, const struct stat& top, const fs::path& fromPath, int toBase,
               const char* toName, bool* created, Walk& w) {
    auto failAt = [&](const fs::path& p, int e) {
        w.failed = p;
        return e;
    };
    FolderCursor in(fromBase), out(toBase);
    if (int e = in.enter(fromName)) return failAt(fromPath, e);
    if (sys().mkdirat(toBase, toName, 0700) != 0) return failAt(fromPath, errno);
    *created = true;
    if (int e = out.enter(toName)) return failAt(fromPath, e);
    w.haveTopDir = sys().fstatat(out.fd(), "", &w.topDir, AT_EMPTY_PATH) == 0;
    w.note("", top);
    std::vector<CopyFrame> frames;
    frames.push_back(CopyFrame{top, fromPath, "", toName, {}, 0});
    if (int e = readNames(in.fd(), frames.back().names)) return failAt(fromPath, e);
    while (!frames.empty()) {
        CopyFrame& f = frames.back();
        if (f.next < f.names.size()) {
            const std::string& name = f.names[f.next++];
            if (w.stop()) return ECANCELED;
            const fs::path childPath = f.fromPath / name;
            struct stat cs;
            if (sys().fstatat(in.fd(), name.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) return failAt(childPath, errno);
            if (w.haveTopDir && cs.st_dev == w.topDir.st_dev && cs.st_ino == w.topDir.st_ino)
                continue;  // the copy itself, made inside its own source
            const std::string rel = joined(f.rel, name), toRel = f.toRel + "/" + name;
            if (!S_ISDIR(cs.st_mode)) {
                bool childCreated = false;
                if (int e = copyLeaf(in.fd(), name.c_str(), cs, childPath, out.fd(), name.c_str(), rel, toRel,
                                     &childCreated, w))
                    return e;
                continue;
            }
            if (int e = in.enter(name.c_str())) return failAt(childPath, e);
            if (sys().mkdirat(out.fd(), name.c_str(), 0700) != 0) return failAt(childPath, errno);
            if (int e = out.enter(name.c_str())) return failAt(childPath, e);
            w.note(rel, cs);
            CopyFrame next{cs, childPath, rel, toRel, {}, 0};
            if (int e = readNames(in.fd(), next.names)) return failAt(childPath, e);
            frames.push_back(std::move(next));
            continue;
        }
        Fd inDone, outDone;
        int e = in.leave(&inDone);
        if (int e2 = out.leave(&outDone); e == 0) e = e2;
        if (int e3 = finishFolder(inDone.get(), outDone.get(), f.st); e3 != 0) return failAt(f.fromPath, e3);
        if (e != 0) return failAt(f.fromPath, e);
        frames.pop_back();
    }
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

bool sameAsCopied(const struct stat& st, const CopiedItem& c) {
    const CopiedItem now = copiedOf(st);
    if (now.device != c.device || now.inode != c.inode || (now.mode & S_IFMT) != (c.mode & S_IFMT)) return false;
    if (S_ISDIR(st.st_mode)) return true;  // its entries are judged one by one
    return now.size == c.size && now.mtimeNs == c.mtimeNs;
}

// The removal walk shared by removeTreeAt and removeCopied. `keep` (may be
// empty) says for an entry (its relative path and lstat) that it stays; the
// paths of those go to `leftBehind`, and so does a folder that is not empty
// at the end for another reason (filled after it was listed).
struct RemoveFrame {
    std::string name, rel;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t keptBefore = 0;
};

FsResult removeWalk(int dirFd, const char* name, std::uint64_t* removed, bool fixModes,
                    const std::function<bool(const std::string&, const struct stat&)>& keep,
                    std::vector<std::string>* leftBehind) {
    struct stat st;
    if (sys().fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {errno};
    auto stays = [&](const std::string& rel, const struct stat& s) {
        if (!keep || !keep(rel, s)) return false;
        if (leftBehind) leftBehind->push_back(rel);
        return true;
    };
    auto keptCount = [&] { return leftBehind ? leftBehind->size() : 0; };
    if (stays("", st)) return {};
    if (!S_ISDIR(st.st_mode)) {
        if (sys().unlinkat(dirFd, name, 0) != 0) return {errno};
        if (removed) ++*removed;
        return {};
    }
    FolderCursor cursor(dirFd);
    // Enters a folder, first giving it read, write and search when allowed.
    auto enter = [&](const char* n, const struct stat& s) -> int {
        int e = cursor.enter(n);
        if (e == EACCES && fixModes && ::fchmodat(cursor.fd(), n, (s.st_mode & 07777) | S_IRWXU, 0) == 0)
            e = cursor.enter(n);
        if (e == 0 && fixModes && (s.st_mode & S_IRWXU) != S_IRWXU)
            (void)sys().fchmod(cursor.fd(), (s.st_mode & 07777) | S_IRWXU);
        return e;
    };
    if (int e = enter(name, st)) return {e};
    std::vector<RemoveFrame> frames;
    frames.push_back(RemoveFrame{name, "", {}, 0, keptCount()});
    if (int e = readNames(cursor.fd(), frames.back().names)) return {e};
    while (!frames.empty()) {
        RemoveFrame& f = frames.back();
        if (f.next < f.names.size()) {
            const std::string& n = f.names[f.next++];
            struct stat cs;
            if (sys().fstatat(cursor.fd(), n.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return {errno};
            }
            const std::string rel = joined(f.rel, n);
            if (stays(rel, cs)) continue;
            if (!S_ISDIR(cs.st_mode)) {
                if (sys().unlinkat(cursor.fd(), n.c_str(), 0) != 0) return {errno};
                if (removed) ++*removed;
                continue;
            }
            if (int e = enter(n.c_str(), cs)) return {e};
            RemoveFrame next{n, rel, {}, 0, keptCount()};
            if (int e = readNames(cursor.fd(), next.names)) return {e};
            frames.push_back(std::move(next));
            continue;
        }
        Fd left;
        if (int e = cursor.leave(&left)) return {e};
        left = Fd();
        if (sys().unlinkat(cursor.fd(), f.name.c_str(), AT_REMOVEDIR) != 0) {
            const int e = errno;
            if (!keep || (e != ENOTEMPTY && e != EEXIST)) return {e};
            // Something appeared in it after the listing: it stays, named.
            if (leftBehind && leftBehind->size() == f.keptBefore) leftBehind->push_back(f.rel);
        } else if (removed) {
            ++*removed;
        }
        frames.pop_back();
    }
    return {};
}

}  // namespace

CopyResult copyItemTree(const fs::path& from, const fs::path& to, const CopyHooks& hooks) {
    notePlacement(to);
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
    Walk w{hooks, {}, {}, false, toDir.get(), {}, {}};
    struct stat st;
    if (w.stop()) {
        r.err = ECANCELED;
    } else if (sys().fstatat(fromDir.get(), fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        r.err = errno;
        w.failed = from;
    } else if (S_ISDIR(st.st_mode)) {
        r.err = copyFolder(fromDir.get(), fromName.c_str(), st, from, toDir.get(), toName.c_str(), &r.created, w);
    } else {
        r.err = copyLeaf(fromDir.get(), fromName.c_str(), st, from, toDir.get(), toName.c_str(), "", toName,
                         &r.created, w);
    }
    r.failedItem = w.failed;
    if (r.err != 0 && r.created) removeTreeAt(toDir.get(), toName.c_str(), nullptr, true);
    return r;
}

FsResult removeTreeAt(int dirFd, const char* name, std::uint64_t* removed, bool fixModes) {
    return removeWalk(dirFd, name, removed, fixModes, {}, nullptr);
}

FsResult removeTree(const fs::path& item, std::uint64_t* removed, bool fixModes) {
    std::string name;
    int e = 0;
    Fd parent = openParent(item, name, &e);
    if (!parent.valid()) return {e};
    return removeTreeAt(parent.get(), name.c_str(), removed, fixModes);
}

FsResult removeCopied(const fs::path& item, const CopyManifest& manifest, std::uint64_t* removed,
                      std::vector<std::string>* leftBehind) {
    std::string name;
    int e = 0;
    Fd parent = openParent(item, name, &e);
    if (!parent.valid()) return {e};
    auto keep = [&](const std::string& rel, const struct stat& st) {
        auto it = manifest.find(rel);
        return it == manifest.end() || !sameAsCopied(st, it->second);
    };
    return removeWalk(parent.get(), name.c_str(), removed, false, keep, leftBehind);
}

}  // namespace platform
