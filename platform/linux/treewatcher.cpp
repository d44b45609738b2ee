// SPDX-License-Identifier: GPL-3.0-or-later
// TreeWatcher over the process's inotify hub.
//
// Design notes:
//  1. The hub's handlers (reader thread) only queue the raw event; the
//     watcher's own thread turns it into bits, watches and reads new
//     folders, and delivers batches. Nothing slow runs on the reader.
//  2. A folder's watch is added before its entries are read, so an entry
//     made in between shows up in the listing or as an event, or both.
//  3. Moves and deletions of folders drop the watches of the paths below;
//     a folder moved in is watched under its new path.
//  4. Delivery: the first event after a quiet latency goes out at once;
//     later ones wait until the latency since the last delivery has passed,
//     merged per path (bits ORed) in the order they first came.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/fswatch.h"
#include "platform/ownedthread.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ISDIR;  // IN_ISDIR: the hub passes on only the bits asked for

bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

// The registry: the latest note of each path, and the notes in the order they
// came, so that expired ones leave from the front.
struct OwnChangeRegistry::Impl {
    std::mutex lock;
    std::unordered_map<std::string, Clock::time_point> latest;
    std::deque<std::pair<std::string, Clock::time_point>> order;

    void expire(Clock::time_point now) {
        while (!order.empty() && now - order.front().second > kKeep) {
            auto it = latest.find(order.front().first);
            if (it != latest.end() && it->second == order.front().second) latest.erase(it);
            order.pop_front();
        }
    }
};

OwnChangeRegistry::OwnChangeRegistry() : d(std::make_unique<Impl>()) {}
OwnChangeRegistry::~OwnChangeRegistry() = default;

OwnChangeRegistry& OwnChangeRegistry::shared() {
    static OwnChangeRegistry* r = new OwnChangeRegistry;  // lives until exit
    return *r;
}

void OwnChangeRegistry::note(const std::string& path, Clock::time_point now) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::lock_guard g(d->lock);
    d->expire(now);
    d->latest[p] = now;
    d->order.emplace_back(std::move(p), now);
}

bool OwnChangeRegistry::covers(const std::string& path, Clock::time_point now) {
    std::lock_guard g(d->lock);
    d->expire(now);
    if (d->latest.empty()) return false;
    // The path itself, then each folder above it.
    std::string p = path;
    for (;;) {
        auto it = d->latest.find(p);
        if (it != d->latest.end() && now - it->second <= kKeep) return true;
        const auto slash = p.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        p.resize(slash);
    }
}

void OwnChangeRegistry::noteShared(const std::filesystem::path& path) { shared().note(path.native()); }

struct TreeWatcher::State : std::enable_shared_from_this<TreeWatcher::State> {
    std::string root;
    Options options;
    Callback callback;

    struct Raw {
        std::string folder;
        std::uint32_t mask;
        std::string name;
    };
    std::mutex lock;  // guards the raw queue and `stopping`
    std::condition_variable wake;
    std::deque<Raw> raw;
    bool stopping = false;

    std::mutex callLock;  // held while the callback runs
    bool cancelled = false;

    std::mutex watchLock;  // guards `watches`
    std::map<std::string, Inotify::Watch> watches;
    std::atomic<int> refused{0};
    std::atomic<std::size_t> unwatched{0};
    bool refusalReported = false;

    // Worker thread only.
    std::vector<Event> pending;
    std::unordered_map<std::string, std::size_t> pendingIndex;
    Clock::time_point lastDelivery = Clock::time_point::min();

    Inotify::Handler handlerFor(const std::string& folder) {
        std::weak_ptr<State> weak = weak_from_this();
        return [weak, folder](std::uint32_t mask, const std::string& name) {
            if (auto s = weak.lock()) s->push(folder, mask, name);
        };
    }

    void push(const std::string& folder, std::uint32_t mask, const std::string& name) {
        std::lock_guard g(lock);
        raw.push_back({folder, mask, name});
        wake.notify_one();
    }

    void add(const std::string& path, std::uint32_t bits) {
        if (options.ignoreOwn && OwnChangeRegistry::shared().covers(path)) return;
        auto it = pendingIndex.find(path);
        if (it != pendingIndex.end()) {
            pending[it->second].flags |= bits;
            return;
        }
        pendingIndex.emplace(path, pending.size());
        pending.push_back({path, bits});
    }

    // Returns 0 or the errno of the add.
    int watchFolder(const std::string& folder) {
        const std::uint32_t flags = IN_ONLYDIR | IN_EXCL_UNLINK | (folder == root ? 0u : IN_DONT_FOLLOW);
        int err = 0;
        Inotify::Watch w = Inotify::shared().add(folder, kTreeMask, flags, handlerFor(folder), {}, &err);
        if (!w) return err ? err : EINVAL;
        std::lock_guard g(watchLock);
        auto old = watches.find(folder);
        if (old != watches.end() && old->second.id != w.id) Inotify::shared().remove(old->second);
        watches[folder] = w;
        return 0;
    }

    void refuse(int err) {
        refused.store(err);
        if (refusalReported) return;
        refusalReported = true;
        add(root, mustScanSubDirs);
    }

    // Watches a folder and everything below it (design note 2).
    // With reportEntries (a folder that just appeared), what the walk finds
    // is reported as created: it may have been made before the watch.
    void watchTree(const std::string& top, bool reportEntries = false) {
        if (top == root) unwatched.store(0);
        std::vector<std::string> folders{top};
        while (!folders.empty()) {
            {
                std::lock_guard g(lock);
                if (stopping) return;
            }
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            if (folder != root && options.skipFolder && options.skipFolder(folder)) continue;
            if (const int err = watchFolder(folder)) {
                if (err == ENOSPC || err == ENOMEM) {
                    unwatched.fetch_add(1);
                    refuse(err);
                }
                continue;
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            while (dirent* e = ::readdir(dir)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                bool isDir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                const std::string entry = folder + "/" + std::string(name);
                if (reportEntries) add(entry, itemCreated | (isDir ? itemIsDir : itemIsFile));
                if (isDir) folders.push_back(entry);
            }
            ::closedir(dir);
        }
    }

    void unwatchTree(const std::string& top) {
        std::vector<Inotify::Watch> gone;
        {
            std::lock_guard g(watchLock);
            for (auto it = watches.lower_bound(top); it != watches.end() && isUnder(it->first, top);) {
                gone.push_back(it->second);
                it = watches.erase(it);
            }
        }
        for (const auto& w : gone) Inotify::shared().remove(w);
    }

    void handle(const Raw& r) {
        if (r.mask & IN_Q_OVERFLOW) {
            // The events are lost; the watches of folders made meanwhile are
            // not: walk again (watching a watched folder changes nothing).
            add(root, mustScanSubDirs | kernelDropped);
            refusalReported = false;
            watchTree(root);
            return;
        }
        if (r.name.empty()) {
            if (r.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                if (r.folder == root) add(root, rootChanged);
                if (r.mask & IN_IGNORED) {
                    std::lock_guard g(watchLock);
                    watches.erase(r.folder);
                }
            }
            return;
        }
        const std::string path = r.folder == "/" ? "/" + r.name : r.folder + "/" + r.name;
        const bool isDir = r.mask & IN_ISDIR;
        std::uint32_t bits = isDir ? itemIsDir : itemIsFile;
        if (r.mask & IN_CREATE) bits |= itemCreated;
        if (r.mask & IN_MOVED_TO) bits |= itemCreated | itemRenamed;
        if (r.mask & IN_DELETE) bits |= itemRemoved;
        if (r.mask & IN_MOVED_FROM) bits |= itemRemoved | itemRenamed;
        if (r.mask & (IN_MODIFY | IN_CLOSE_WRITE)) bits |= itemModified;
        if (r.mask & IN_ATTRIB) bits |= itemInodeMetaMod;
        add(path, bits);
        if (isDir && (r.mask & (IN_DELETE | IN_MOVED_FROM))) unwatchTree(path);
        if (isDir && (r.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, true);
    }

    void deliver() {
        std::vector<Event> batch;
        batch.swap(pending);
        pendingIndex.clear();
        lastDelivery = Clock::now();
        std::lock_guard g(callLock);
        if (!cancelled) callback(std::move(batch));
    }

    void loop(std::stop_token stop) {
        std::stop_callback onStop(stop, [this] {
            std::lock_guard g(lock);
            stopping = true;
            wake.notify_all();
        });
        watchTree(root);
        for (;;) {
            std::deque<Raw> batch;
            {
                std::unique_lock g(lock);
                if (pending.empty()) {
                    wake.wait(g, [&] { return stopping || !raw.empty(); });
                } else {
                    const auto due = lastDelivery == Clock::time_point::min() ? Clock::now()
                                                                             : lastDelivery + options.latency;
                    wake.wait_until(g, due, [&] { return stopping || !raw.empty(); });
                }
                if (stopping) return;
                batch.swap(raw);
            }
            for (const Raw& r : batch) handle(r);
            if (!pending.empty() &&
                (lastDelivery == Clock::time_point::min() || Clock::now() - lastDelivery >= options.latency))
                deliver();
        }
    }

    void removeAll() {
        std::map<std::string, Inotify::Watch> all;
        {
            std::lock_guard g(watchLock);
            all.swap(watches);
        }
        for (const auto& [path, w] : all) Inotify::shared().remove(w);
    }
};

std::unique_ptr<TreeWatcher> TreeWatcher::start(const std::filesystem::path& root, Options options, Callback callback,
                                                int* err) {
    Inotify& hub = Inotify::shared();
    if (!hub.available()) {
        if (err) *err = hub.initError() ? hub.initError() : ENOSYS;
        return nullptr;
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (err) *err = errno ? errno : ENOTDIR;
        return nullptr;
    }
    std::unique_ptr<TreeWatcher> w(new TreeWatcher);
    w->state_ = std::make_shared<State>();
    State& s = *w->state_;
    s.root = root.native();
    while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
    s.options = std::move(options);
    s.callback = std::move(callback);
    if (const int e = s.watchFolder(s.root)) {
        if (err) *err = e;
        return nullptr;
    }
    auto state = w->state_;
    w->thread_ = std::make_unique<OwnedThread>([state](std::stop_token stop) { state->loop(stop); },
                                               std::chrono::milliseconds(3000));
    return w;
}

TreeWatcher::~TreeWatcher() { cancel(); }

void TreeWatcher::cancel() {
    if (!state_) return;
    {
        std::lock_guard g(state_->callLock);  // waits for a callback that runs
        state_->cancelled = true;
    }
    thread_.reset();  // stops and joins the watcher's thread
    state_->removeAll();
    state_.reset();
}

int TreeWatcher::refusedError() const { return state_ ? state_->refused.load() : 0; }

std::size_t TreeWatcher::folderCount() const {
    if (!state_) return 0;
    std::lock_guard g(state_->watchLock);
    return state_->watches.size();
}

void TreeWatcher::injectForTesting(const std::string& folder, std::uint32_t mask, const std::string& name) {
    if (state_) state_->push(folder, mask, name);
}

void TreeWatcher::noteOwnChange(const std::string& path) { OwnChangeRegistry::shared().note(path); }

std::size_t TreeWatcher::unwatchedCount() const { return state_ ? state_->unwatched.load() : 0; }

}  // namespace platform
