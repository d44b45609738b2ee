// SPDX-License-Identifier: GPL-3.0-or-later
// The folder walk (see platform/foldertree.h).
//
// Design notes:
//  1. Depth first, without recursion: each level of the walk is a frame that
//     holds the folder's identity, its name in its parent and the subfolders
//     still to enter. A folder's names are read in one pass and stat'ed while
//     its descriptor is open; then only the descriptor of the folder being
//     worked on stays open (with the top's, kept for note 3), so a tree a few
//     thousand levels deep walks under the usual limit of 1024 descriptors.
//     fts(3) keeps as few only with FTS_NOCHDIR, and then opens every folder
//     by its whole path: a tree deeper than PATH_MAX fails, and a link put in
//     place of a folder on that path is followed; without it, it changes the
//     working folder of the whole process, which two walks on a pool cannot
//     share.
//  2. A subfolder is opened relative to its parent with O_NOFOLLOW and must
//     be the folder its statx saw (device and inode): one swapped for another
//     in between is not entered.
//  3. The way back up is ".." of the finished folder, accepted only when it
//     is the parent's identity; a folder moved meanwhile makes the walk open
//     the names from the top again, each checked the same way, and when that
//     fails too the walk ends with the errno.
//  4. The mount is told by the statx mount id where the kernel gives one,
//     else by the device alone; a folder whose inode is one of its
//     ancestors' is never entered, so no loop can form either way.
#include "platform/foldertree.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/dirlist.h"

namespace platform {

namespace {

constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MNT_ID;
constexpr long long kStopEvery = 64;

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct ::statx& sx) {
    return {makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
}

int statOf(int dirFd, const char* name, int flags, struct ::statx& out) {
    return fsSyscalls().statx(dirFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &out) == 0 ? 0
                                                                                                            : errno;
}

struct Subfolder {
    std::string name;
    Identity id;
};

struct Frame {
    Identity id;
    std::string name;  // in the parent; empty for the top
    std::vector<Subfolder> pending;
    std::size_t next = 0;
};

class Walk {
public:
    Walk(const std::function<bool()>& stop) : stop_(stop) {}

    TreeWalk run(const std::filesystem::path& folder, Links links) {
        if (asked()) return result_;
        const int noFollow = links == Links::refuse ? O_NOFOLLOW : 0;
        Fd cur(fsSyscalls().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow, 0));
        if (!cur.valid()) {
            // O_DIRECTORY answers a link with ENOTDIR before O_NOFOLLOW can.
            struct ::statx sx;
            const int e = errno;
            if (e == ENOTDIR && noFollow && statOf(AT_FDCWD, folder.c_str(), 0, sx) == 0 && S_ISLNK(sx.stx_mode))
                return failed(ELOOP);
            return failed(e);
        }
        struct ::statx sx;
        if (int e = statOf(cur.get(), "", AT_EMPTY_PATH, sx)) return failed(e);
        top_ = Fd(fsSyscalls().openat(cur.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (!top_.valid()) return failed(errno);
        device_ = identityOf(sx).device;
        hasMountId_ = (sx.stx_mask & STATX_MNT_ID) != 0;
        mountId_ = sx.stx_mnt_id;
        frames_.push_back(Frame{identityOf(sx), {}, {}, 0});
        if (int e = readFolder(cur.get())) return failed(e);

        while (!result_.stopped && !frames_.empty()) {
            Frame& f = frames_.back();
            if (f.next < f.pending.size()) {
                const Subfolder sub = f.pending[f.next++];
                Fd child = openChecked(cur.get(), sub.name.c_str(), sub.id, O_RDONLY);
                if (!child.valid()) continue;  // unreadable or swapped: counted, not entered
                frames_.push_back(Frame{sub.id, sub.name, {}, 0});
                cur = std::move(child);
                (void)readFolder(cur.get());  // what could be read of it counts
                continue;
            }
            frames_.pop_back();
            if (frames_.empty()) break;
            Fd parent = openChecked(cur.get(), "..", frames_.back().id, O_PATH);
            cur = Fd();
            if (!parent.valid()) parent = fromTop();
            if (!parent.valid()) return failed(result_.err);
            cur = std::move(parent);
        }
        if (!result_.stopped) (void)asked();
        return result_;
    }

private:
    const std::function<bool()>& stop_;
    TreeWalk result_;
    Fd top_;
    std::uint64_t device_ = 0;
    bool hasMountId_ = false;
    std::uint64_t mountId_ = 0;
    std::vector<Frame> frames_;
    long long seen_ = 0;

    bool asked() {
        if (stop_ && stop_()) result_.stopped = true;
        return result_.stopped;
    }

    TreeWalk failed(int e) {
        result_.err = e == 0 ? EIO : e;
        return result_;
    }

    // Opens `name` below `dirFd` as a folder, only when it is `expected`.
    Fd openChecked(int dirFd, const char* name, const Identity& expected, int mode) {
        Fd fd(fsSyscalls().openat(dirFd, name, mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!fd.valid()) return fd;
        struct ::statx sx;
        if (statOf(fd.get(), "", AT_EMPTY_PATH, sx) != 0 || identityOf(sx) != expected) {
            errno = ESTALE;
            return Fd();
        }
        return fd;
    }

    // The folder of the last frame, opened by the names from the top.
    Fd fromTop() {
        Fd at(fsSyscalls().openat(top_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        for (std::size_t i = 1; i < frames_.size() && at.valid(); ++i)
            at = openChecked(at.get(), frames_[i].name.c_str(), frames_[i].id, O_PATH);
        if (!at.valid()) result_.err = errno;
        return at;
    }

    bool enters(const struct ::statx& sx) const {
        if (!S_ISDIR(sx.stx_mode)) return false;
        if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != device_) return false;
        if (hasMountId_ && (sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id != mountId_) return false;
        return std::none_of(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.id.inode == sx.stx_ino; });
    }

    // Counts the entries of the open folder and notes its subfolders in the
    // last frame. 0, or the errno of reading the folder.
    int readFolder(int dirFd) {
        Frame& frame = frames_.back();
        TreeMeasure& m = result_.measure;
        return forEachName(dirFd, [&](const char* name, std::size_t length, unsigned char) {
            if (++seen_ % kStopEvery == 0 && asked()) return false;
            struct ::statx sx;
            if (statOf(dirFd, name, 0, sx) != 0) {
                m.nonFolders += 1;  // its values cannot be read: a non-folder of 0 bytes
                return true;
            }
            m.allocated += static_cast<std::int64_t>(sx.stx_blocks) * 512;
            if (!S_ISDIR(sx.stx_mode)) {
                m.logical += static_cast<std::int64_t>(sx.stx_size);
                if (S_ISREG(sx.stx_mode)) m.regularBytes += static_cast<std::int64_t>(sx.stx_size);
                m.nonFolders += 1;
                return true;
            }
            if (enters(sx)) frame.pending.push_back(Subfolder{std::string(name, length), identityOf(sx)});
            return true;
        });
    }
};

}  // namespace

TreeWalk measureTree(const std::filesystem::path& folder, Links links, const std::function<bool()>& stop) {
    return Walk(stop).run(folder, links);
}

}  // namespace platform
