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
//     merged per path (bits ORed) in the order they first came. Each keeps
//     the time the reader took the last of its kernel events, so that a
//     consumer that times what happens to a file (the watch agent's
//     settling) counts from the change, not from the batch.
//  5. Memory: a watcher is one group of the hub, which tells it the wd of
//     each event, and it keeps its folders as a tree of names with a wd
//     each (FolderTree), not a path, a handler and a user per folder: a few
//     tens of bytes a folder, as a tree of 10,000 folders needs. An event is
//     turned into a path on the worker, in the order the events came, so a
//     folder dropped meanwhile has its later events dropped with it.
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

// The folders watched, as a tree of names (design note 5): a node per
// folder, holding its parent, its first child, its next sibling, its name
// (in one arena of names) and its wd. Node 0 is the root, named by its whole
// path. Nodes of folders that left are reused, and the arena is compacted
// when most of it is names of folders that left.
class FolderTree {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    explicit FolderTree(const std::string& root) { nodes_.push_back(make(none, root, -1)); }

    std::uint32_t nodeOf(int wd) const {
        auto it = byWd_.find(wd);
        return it == byWd_.end() ? none : it->second;
    }
    int wd(std::uint32_t node) const { return nodes_[node].wd; }
    std::size_t watchedCount() const { return byWd_.size(); }

    std::string path(std::uint32_t node) const {
        std::uint32_t chain[256];
        std::size_t depth = 0, size = 0;
        std::vector<std::uint32_t> deep;  // only past 256 levels
        for (std::uint32_t n = node; n != none; n = nodes_[n].parent) {
            if (depth < 256)
                chain[depth] = n;
            else
                deep.push_back(n);
            ++depth;
            size += nodes_[n].nameLength + 1;
        }
        std::string out;
        out.reserve(size);
        for (std::size_t i = depth; i-- > 0;) {
            const std::uint32_t n = i < 256 ? chain[i] : deep[i - 256];
            if (n != 0 && !(out.size() == 1 && out[0] == '/')) out += '/';
            out.append(name(n));
        }
        return out;
    }

    std::uint32_t child(std::uint32_t parent, std::string_view childName) const {
        for (std::uint32_t c = nodes_[parent].firstChild; c != none; c = nodes_[c].nextSibling)
            if (name(c) == childName) return c;
        return none;
    }

    // The node of a path at or below the root, or none.
    std::uint32_t find(const std::string& path) const {
        const std::string_view root = name(0);
        if (path == root) return 0;
        if (root == "/" ? path.empty() || path[0] != '/' : !isUnder(path, std::string(root))) return none;
        std::uint32_t n = 0;
        std::size_t at = root.size() == 1 ? 1 : root.size() + 1;
        while (n != none && at <= path.size()) {
            const std::size_t slash = std::min(path.find('/', at), path.size());
            n = child(n, std::string_view(path).substr(at, slash - at));
            at = slash + 1;
        }
        return n;
    }

    // Gives a node the wd; the wd it had (or -1).
    int setWd(std::uint32_t node, int wd) {
        const int old = nodes_[node].wd;
        if (old == wd) return -1;
        if (old >= 0) unmapWd(node);
        nodes_[node].wd = wd;
        if (wd >= 0) byWd_[wd] = node;
        return old;
    }

    std::uint32_t addChild(std::uint32_t parent, std::string_view childName, int wd) {
        std::uint32_t n;
        if (!free_.empty()) {
            n = free_.back();
            free_.pop_back();
            nodes_[n] = make(parent, childName, wd);
        } else {
            n = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(make(parent, childName, wd));
        }
        nodes_[n].nextSibling = nodes_[parent].firstChild;
        nodes_[parent].firstChild = n;
        if (wd >= 0) byWd_[wd] = n;
        return n;
    }

    // Drops a node (not the root) and everything below it; the wds they
    // held, for the hub.
    std::vector<int> removeSubtree(std::uint32_t node) {
        std::vector<int> wds;
        // Unlink it from its parent's children.
        std::uint32_t* link = &nodes_[nodes_[node].parent].firstChild;
        while (*link != node) link = &nodes_[*link].nextSibling;
        *link = nodes_[node].nextSibling;
        std::vector<std::uint32_t> stack{node};
        while (!stack.empty()) {
            const std::uint32_t n = stack.back();
            stack.pop_back();
            for (std::uint32_t c = nodes_[n].firstChild; c != none; c = nodes_[c].nextSibling) stack.push_back(c);
            if (nodes_[n].wd >= 0 && unmapWd(n)) wds.push_back(nodes_[n].wd);
            deadNameBytes_ += nodes_[n].nameLength;
            nodes_[n] = make(none, {}, -1);
            free_.push_back(n);
        }
        if (deadNameBytes_ > 4096 && deadNameBytes_ * 2 > names_.size()) compact();
        return wds;
    }

    // Every wd held, and the tree emptied but for the root.
    std::vector<int> clear() {
        std::vector<int> wds;
        for (const auto& [wd, node] : byWd_) wds.push_back(wd);
        const std::string root(name(0));
        nodes_.clear();
        free_.clear();
        byWd_.clear();
        names_.clear();
        deadNameBytes_ = 0;
        nodes_.push_back(make(none, root, -1));
        return wds;
    }

private:
    struct Node {
        std::uint32_t parent, firstChild, nextSibling;
        std::uint32_t nameAt, nameLength;
        int wd;
    };

    Node make(std::uint32_t parent, std::string_view childName, int wd) {
        Node n{parent, none, none, static_cast<std::uint32_t>(names_.size()),
               static_cast<std::uint32_t>(childName.size()), wd};
        names_.append(childName);
        return n;
    }
    std::string_view name(std::uint32_t n) const {
        return std::string_view(names_).substr(nodes_[n].nameAt, nodes_[n].nameLength);
    }
    // Drops the wd's entry when it names this node (a bind mount can show
    // one folder at two paths); whether it did.
    bool unmapWd(std::uint32_t node) {
        auto it = byWd_.find(nodes_[node].wd);
        if (it == byWd_.end() || it->second != node) return false;
        byWd_.erase(it);
        return true;
    }
    void compact() {
        std::string kept;
        kept.reserve(names_.size() - deadNameBytes_);
        for (Node& n : nodes_) {
            const std::uint32_t at = static_cast<std::uint32_t>(kept.size());
            kept.append(names_, n.nameAt, n.nameLength);
            n.nameAt = at;
        }
        names_.swap(kept);
        names_.shrink_to_fit();
        deadNameBytes_ = 0;
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> free_;
    std::string names_;
    std::size_t deadNameBytes_ = 0;
    std::unordered_map<int, std::uint32_t> byWd_;
};

struct TreeWatcher::State : std::enable_shared_from_this<TreeWatcher::State> {
    std::string root;
    Options options;
    Callback callback;

    struct Raw {
        int wd;
        std::uint32_t mask;
        std::string name;
        Clock::time_point read;  // when the reader took it from the kernel
    };
    std::mutex lock;  // guards the raw queue and `stopping`
    std::condition_variable wake;
    std::deque<Raw> raw;
    bool stopping = false;

    std::mutex callLock;  // held while the callback runs
    bool cancelled = false;

    std::mutex watchLock;  // guards `folders`; changed on the worker only
    Inotify::Watch group;
    std::unique_ptr<FolderTree> folders;
    std::atomic<int> refused{0};
    std::atomic<std::size_t> unwatched{0};
    bool refusalReported = false;

    // Worker thread only.
    std::vector<Event> pending;
    std::unordered_map<std::string, std::size_t> pendingIndex;
    Clock::time_point lastDelivery = Clock::time_point::min();

    bool joinGroup() {
        std::weak_ptr<State> weak = weak_from_this();
        group = Inotify::shared().addGroup(kTreeMask, [weak](int wd, std::uint32_t mask, const std::string& name) {
            if (auto s = weak.lock()) s->push(wd, mask, name);
        });
        return static_cast<bool>(group);
    }

    void push(int wd, std::uint32_t mask, const std::string& name) {
        const Clock::time_point read = Clock::now();
        std::lock_guard g(lock);
        raw.push_back({wd, mask, name, read});
        wake.notify_one();
    }

    // `time`: when the kernel's event was read; now for what the watcher
    // finds itself (a walk, a refusal).
    void add(const std::string& path, std::uint32_t bits, Clock::time_point time = Clock::now()) {
        if (options.ignoreOwn && OwnChangeRegistry::shared().covers(path)) return;
        auto it = pendingIndex.find(path);
        if (it != pendingIndex.end()) {
            Event& e = pending[it->second];
            e.flags |= bits;
            e.time = std::max(e.time, time);
            return;
        }
        pendingIndex.emplace(path, pending.size());
        pending.push_back({path, bits, time});
    }

    // Watches the folder at `path`, the node's or a new child of `parent`
    // named `name`; the node, or none with *err set.
    std::uint32_t watchFolder(const std::string& path, std::uint32_t node, std::uint32_t parent,
                              std::string_view name, int* err) {
        const std::uint32_t flags = IN_ONLYDIR | IN_EXCL_UNLINK | (node == 0 ? 0u : IN_DONT_FOLLOW);
        const int wd = Inotify::shared().addToGroup(group, path, flags, err);
        if (wd < 0) {
            if (!*err) *err = EINVAL;
            return FolderTree::none;
        }
        std::lock_guard g(watchLock);
        if (node == FolderTree::none) node = folders->child(parent, name);
        if (node == FolderTree::none) return folders->addChild(parent, name, wd);
        // A folder put in the place of the one watched has a wd of its own.
        const int old = folders->setWd(node, wd);
        if (old >= 0 && folders->nodeOf(old) == FolderTree::none) Inotify::shared().removeFromGroup(group, old);
        return node;
    }

    void refuse(int err) {
        refused.store(err);
        if (refusalReported) return;
        refusalReported = true;
        add(root, mustScanSubDirs);
    }

    // Watches a folder and everything below it (design note 2): the root
    // (parent none), or the entry `name` of the folder `parent`.
    // With reportEntries (a folder that just appeared), what the walk finds
    // is reported as created: it may have been made before the watch.
    void watchTree(std::uint32_t parent, const std::string& name, bool reportEntries = false) {
        if (parent == FolderTree::none) unwatched.store(0);
        struct Pending {
            std::uint32_t parent;
            std::string path;
            std::size_t nameAt;
        };
        std::vector<Pending> stack;
        {
            std::lock_guard g(watchLock);
            if (parent == FolderTree::none)
                stack.push_back({FolderTree::none, root, 0});
            else {
                std::string folder = folders->path(parent);
                const std::size_t at = folder == "/" ? 1 : folder.size() + 1;
                if (folder != "/") folder += '/';
                stack.push_back({parent, folder + name, at});
            }
        }
        while (!stack.empty()) {
            {
                std::lock_guard g(lock);
                if (stopping) return;
            }
            const Pending next = std::move(stack.back());
            stack.pop_back();
            const std::string& folder = next.path;
            const bool isRoot = next.parent == FolderTree::none;
            if (!isRoot && options.skipFolder && options.skipFolder(folder)) continue;
            int err = 0;
            const std::uint32_t node = watchFolder(folder, isRoot ? 0 : FolderTree::none, next.parent,
                                                   std::string_view(folder).substr(next.nameAt), &err);
            if (node == FolderTree::none) {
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
            const std::size_t at = folder == "/" ? 1 : folder.size() + 1;
            while (dirent* e = ::readdir(dir)) {
                const std::string_view entryName = e->d_name;
                if (entryName == "." || entryName == "..") continue;
                bool isDir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (!reportEntries && !isDir) continue;
                std::string entry = folder == "/" ? "/" : folder + "/";
                entry.append(entryName);
                if (reportEntries) add(entry, itemCreated | (isDir ? itemIsDir : itemIsFile));
                if (isDir) stack.push_back({node, std::move(entry), at});
            }
            ::closedir(dir);
        }
    }

    void unwatchTree(std::uint32_t parent, const std::string& name) {
        std::vector<int> gone;
        {
            std::lock_guard g(watchLock);
            const std::uint32_t node = folders->child(parent, name);
            if (node == FolderTree::none) return;
            gone = folders->removeSubtree(node);
        }
        for (int wd : gone) Inotify::shared().removeFromGroup(group, wd);
    }

    void handle(const Raw& r) {
        if (r.mask & IN_Q_OVERFLOW) {
            // The events are lost; the watches of folders made meanwhile are
            // not: walk again (watching a watched folder changes nothing).
            add(root, mustScanSubDirs | kernelDropped, r.read);
            refusalReported = false;
            watchTree(FolderTree::none, {});
            return;
        }
        std::uint32_t node;
        std::string folder;
        {
            std::lock_guard g(watchLock);
            node = folders->nodeOf(r.wd);
            if (node == FolderTree::none) return;  // a folder no longer watched
            folder = folders->path(node);
        }
        if (r.name.empty()) {
            if (r.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                if (node == 0) add(root, rootChanged, r.read);
                if (r.mask & IN_IGNORED) {
                    std::lock_guard g(watchLock);
                    folders->setWd(node, -1);
                }
            }
            return;
        }
        const std::string path = folder == "/" ? "/" + r.name : folder + "/" + r.name;
        const bool isDir = r.mask & IN_ISDIR;
        std::uint32_t bits = isDir ? itemIsDir : itemIsFile;
        if (r.mask & IN_CREATE) bits |= itemCreated;
        if (r.mask & IN_MOVED_TO) bits |= itemCreated | itemRenamed;
        if (r.mask & IN_DELETE) bits |= itemRemoved;
        if (r.mask & IN_MOVED_FROM) bits |= itemRemoved | itemRenamed;
        if (r.mask & (IN_MODIFY | IN_CLOSE_WRITE)) bits |= itemModified;
        if (r.mask & IN_ATTRIB) bits |= itemInodeMetaMod;
        add(path, bits, r.read);
        if (isDir && (r.mask & (IN_DELETE | IN_MOVED_FROM))) unwatchTree(node, r.name);
        if (isDir && (r.mask & (IN_CREATE | IN_MOVED_TO))) watchTree(node, r.name, true);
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
        watchTree(FolderTree::none, {});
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
        Inotify::shared().remove(group);
        std::lock_guard g(watchLock);
        folders->clear();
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
    s.folders = std::make_unique<FolderTree>(s.root);
    int e = 0;
    if (!s.joinGroup() || s.watchFolder(s.root, 0, FolderTree::none, {}, &e) == FolderTree::none) {
        Inotify::shared().remove(s.group);
        if (err) *err = e ? e : ENOSYS;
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
    return state_->folders->watchedCount();
}

void TreeWatcher::injectForTesting(const std::string& folder, std::uint32_t mask, const std::string& name) {
    if (!state_) return;
    int wd = -1;
    {
        std::lock_guard g(state_->watchLock);
        const std::uint32_t node = state_->folders->find(folder);
        if (node != FolderTree::none) wd = state_->folders->wd(node);
    }
    state_->push(wd, mask, name);
}

void TreeWatcher::noteOwnChange(const std::string& path) { OwnChangeRegistry::shared().note(path); }

std::size_t TreeWatcher::unwatchedCount() const { return state_ ? state_->unwatched.load() : 0; }

}  // namespace platform
