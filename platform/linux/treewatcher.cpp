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

struct OwnChanges {
    std::mutex lock;
    std::vector<std::pair<std::string, Clock::time_point>> entries;

    static OwnChanges& shared() {
        static OwnChanges* o = new OwnChanges;  // lives until exit
        return *o;
    }
    bool covers(const std::string& path) {
        const auto now = Clock::now();
        std::lock_guard g(lock);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return now - e.second > std::chrono::seconds(3); }),
                      entries.end());
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) {
            return path == e.first || (path.size() > e.first.size() && path.compare(0, e.first.size(), e.first) == 0 &&
                                       path[e.first.size()] == '/');
        });
    }
};

bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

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
        if (options.ignoreOwn && OwnChanges::shared().covers(path)) return;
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
    void watchTree(const std::string& top) {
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
                if (err == ENOSPC || err == ENOMEM) refuse(err);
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
                if (isDir) folders.push_back(folder + "/" + std::string(name));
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
            add(root, mustScanSubDirs | kernelDropped);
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
        if (isDir && (r.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path);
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

void TreeWatcher::noteOwnChange(const std::string& path) {
    auto& o = OwnChanges::shared();
    std::lock_guard g(o.lock);
    o.entries.emplace_back(path, Clock::now());
}

}  // namespace platform
