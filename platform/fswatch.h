// SPDX-License-Identifier: GPL-3.0-or-later
// Watching folders with inotify.
//
// One inotify descriptor serves the whole process (the per-user limit of 128
// instances is shared with every other program), read by one reader thread.
// The kernel hands the same watch descriptor to every watch of one inode and
// replaces its mask, so the hub keeps a table wd -> {union of masks, users}:
//  - a watch is added with IN_MASK_ADD, so the kernel's mask is the union of
//    what every user asked for; each user only sees the events of its own mask;
//  - inotify_rm_watch runs only when the last user of a wd leaves;
//  - IN_IGNORED (folder deleted, file system unmounted) removes the entry; its
//    users get that event and then nothing more;
//  - IN_Q_OVERFLOW (the kernel dropped events) goes to every user.
// Handlers run on the reader thread. After `Inotify::remove()` returns, the
// handler of that watch is never called again (remove waits for a call that is
// running, unless it is called from inside that very handler).
//
// `FolderWatcher` is the watch of one folder's entries with a trailing
// debounce: its callback runs on the reader thread once the changes have
// paused for the debounce interval (0.5 s by default), once per burst.
//
// `TreeWatcher` watches a whole folder tree and reports what changed in it
// as paths with event bits, in batches on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The system calls the hub makes, replaceable so that a test can inject
// ENOSPC or EACCES.
struct InotifySyscalls {
    int (*addWatch)(int fd, const char* path, std::uint32_t mask);
    int (*rmWatch)(int fd, int wd);
};
InotifySyscalls& inotifySyscalls();
void resetInotifySyscalls();

// The process's one inotify instance.
class Inotify {
public:
    // Called on the reader thread with the event's mask and the name of the
    // entry it concerns (empty for events on the watched item itself). A
    // debounced watch gets one call with the union of the masks of the burst
    // and an empty name.
    using Handler = std::function<void(std::uint32_t mask, const std::string& name)>;

    // The handle of one watch, for remove().
    struct Watch {
        int wd = -1;
        std::uint64_t id = 0;  // 0: no watch
        explicit operator bool() const { return id != 0; }
    };

    // Created on first use; lives until the process ends. available() is
    // false when inotify_init1 failed (EMFILE: too many instances).
    static Inotify& shared();
    bool available() const;
    int initError() const;

    // Watches `path` for the events of `mask`; `flags` (IN_ONLYDIR,
    // IN_DONTFOLLOW, IN_EXCL_UNLINK...) go to this add only. With a debounce
    // above zero, events are coalesced into one call `debounce` after the
    // last one. Returns no watch and sets *err on failure.
    Watch add(const std::filesystem::path& path, std::uint32_t mask, std::uint32_t flags, Handler handler,
              std::chrono::milliseconds debounce = std::chrono::milliseconds(0), int* err = nullptr);
    // Ends a watch; see the class comment for the guarantee. Idempotent.
    // For a group, ends all of its watches.
    void remove(const Watch& watch);

    // A group: one user of many watches with one handler, told which watch
    // an event came by (-1 for IN_Q_OVERFLOW), as a tree of folders needs
    // without a handler and a user per folder. No debounce. The group's
    // handle is what addGroup returns (its wd is -1); remove() ends it.
    using GroupHandler = std::function<void(int wd, std::uint32_t mask, const std::string& name)>;
    Watch addGroup(std::uint32_t mask, GroupHandler handler);
    // Watches `path` for the group: its wd, or -1 with *err set. A path the
    // group already watches (the same inode) gives the same wd.
    int addToGroup(const Watch& group, const std::filesystem::path& path, std::uint32_t flags, int* err = nullptr);
    // Ends one watch of the group. Idempotent.
    void removeFromGroup(const Watch& group, int wd);

    // For tests: the number of kernel watches and of users in the table.
    std::size_t watchCount() const;
    std::size_t userCount() const;
    // The inotify descriptor (for tests that read /proc/self/fdinfo).
    int descriptor() const;

    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

private:
    Inotify();
    ~Inotify();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The watch of one folder's entries: IN_CREATE, IN_DELETE, IN_MOVED_FROM,
// IN_MOVED_TO, IN_ATTRIB (an entry's tags, modes or links changed),
// IN_DELETE_SELF, IN_MOVE_SELF (with IN_ONLYDIR and IN_EXCL_UNLINK),
// debounced. A symbolic link to a folder is followed, as
// opening the folder follows it, so the watch is on the folder it leads to.
// Once the folder is deleted, moved away or unmounted, the watch no longer
// watches what is at the path: lost() says so (the owner watches again).
class FolderWatcher {
public:
    static constexpr std::chrono::milliseconds kDebounce{500};

    // Starts watching; null (and *err set) when the folder cannot be watched
    // (missing, not a folder, no permission, no inotify, no watches left).
    static std::unique_ptr<FolderWatcher> start(const std::filesystem::path& folder, std::function<void()> onChange,
                                                std::chrono::milliseconds debounce = kDebounce, int* err = nullptr);
    ~FolderWatcher();  // cancels

    // Stops watching and drops a pending call; afterwards onChange is never
    // called. May be called more than once.
    void cancel();
    bool cancelled() const;
    // True once the watched folder was deleted, moved away or unmounted
    // (set before the change call that reports it). Any thread.
    bool lost() const;

    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    FolderWatcher() = default;
    Inotify::Watch watch_;
    bool cancelled_ = false;
    std::shared_ptr<std::atomic<bool>> lost_;
};

// The paths this process is about to change itself, each kept for a few
// seconds: a watcher with `ignoreOwn` leaves their events out. A path covers
// itself and everything below it. The app points the placement observer of
// platform/fs.h at note(), so every item that fs.h and filecopy.h place or
// create is announced without their callers doing anything. Any thread.
class OwnChangeRegistry {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kKeep{5};

    static OwnChangeRegistry& shared();
    void note(const std::string& path, Clock::time_point now = Clock::now());
    bool covers(const std::string& path, Clock::time_point now = Clock::now());
    // For the placement observer: shared().note(path).
    static void noteShared(const std::filesystem::path& path);

    OwnChangeRegistry();
    ~OwnChangeRegistry();
    OwnChangeRegistry(const OwnChangeRegistry&) = delete;
    OwnChangeRegistry& operator=(const OwnChangeRegistry&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The watch of a folder tree: one kernel watch per folder below the root
// (added as folders appear, dropped as they go), its events reported as
// (path, bits) batches. The first event of a quiet spell is delivered at
// once; the ones after it are coalesced for the latency. Paths are the root
// as given followed by the names below it (bytes).
//
// A folder made with content already in it (mkdir -p a/b/c; echo x >
// a/b/c/f) is watched first and read after, and each folder found is
// reported as created, so that nothing made in between is missed. When the
// kernel drops events (overflow) or refuses a watch (ENOSPC: no watches
// left), a batch says that the tree must be scanned again (once per
// refusal spell, not once per folder), and refusedError() tells why.
//
// `ignoreOwn` drops the events of paths this process announced to the
// `OwnChangeRegistry` shortly before (its own moves and writes), for the
// watchers that react only to what others do.
class TreeWatcher {
public:
    // Event bits, as the consumers of change streams use them.
    static constexpr std::uint32_t mustScanSubDirs = 0x1;
    static constexpr std::uint32_t kernelDropped = 0x4;
    static constexpr std::uint32_t rootChanged = 0x20;
    static constexpr std::uint32_t itemCreated = 0x100;
    static constexpr std::uint32_t itemRemoved = 0x200;
    static constexpr std::uint32_t itemInodeMetaMod = 0x400;
    static constexpr std::uint32_t itemRenamed = 0x800;
    static constexpr std::uint32_t itemModified = 0x1000;
    static constexpr std::uint32_t itemIsFile = 0x10000;
    static constexpr std::uint32_t itemIsDir = 0x20000;

    // One path's events since the last batch. `time` is when the watcher
    // read the last of them (steady clock): a batch held for the latency
    // comes later than its events did. Equal events name the same path with
    // the same bits, whenever they were read.
    struct Event {
        std::string path;
        std::uint32_t flags = 0;
        std::chrono::steady_clock::time_point time{};
        bool operator==(const Event& o) const { return path == o.path && flags == o.flags; }
    };
    struct Options {
        std::chrono::milliseconds latency{1000};
        bool ignoreOwn = true;
        // Folders not to watch below (their own entry events still come).
        std::function<bool(const std::string& folder)> skipFolder;
    };
    // Runs on the watcher's thread, one batch at a time.
    using Callback = std::function<void(std::vector<Event> batch)>;

    // Starts watching; null (and *err set) when the root cannot be watched.
    // The folders below are watched on the watcher's thread.
    static std::unique_ptr<TreeWatcher> start(const std::filesystem::path& root, Options options, Callback callback,
                                              int* err = nullptr);
    ~TreeWatcher();  // cancels
    // Stops watching; afterwards the callback is never called. Idempotent;
    // not from inside the callback.
    void cancel();
    // The errno of the last refused watch (0: none).
    int refusedError() const;
    // The folders that could not be watched in the last walk, for want of
    // watches or of memory (0 once a later walk watched them all).
    std::size_t unwatchedCount() const;
    // The number of folders watched now (for tests).
    std::size_t folderCount() const;
    // Feeds one event as if the kernel had sent it for the folder (for
    // tests: IN_Q_OVERFLOW and the like).
    void injectForTesting(const std::string& folder, std::uint32_t mask, const std::string& name);

    // Announces a change this process is about to make at `path` (and below
    // it): OwnChangeRegistry::shared().note(path).
    static void noteOwnChange(const std::string& path);

    TreeWatcher(const TreeWatcher&) = delete;
    TreeWatcher& operator=(const TreeWatcher&) = delete;

private:
    TreeWatcher() = default;
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<class OwnedThread> thread_;
};

}  // namespace platform
