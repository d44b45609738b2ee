// SPDX-License-Identifier: GPL-3.0-or-later
// inotify hub and folder watcher.
//
// Design notes:
//  1. One descriptor (IN_NONBLOCK | IN_CLOEXEC) and one eventfd for waking the
//     reader, both opened on first use and kept for the life of the process.
//  2. `lock` guards the watch table, the user map, every user's debounce
//     state and the bookkeeping of adds in flight. Handlers are never called
//     with `lock` held: the reader collects the calls, releases the lock and
//     then makes them, each under its user's own `callLock`, after checking
//     `dead`. remove() sets `dead` under the same `callLock`, which is how it
//     waits for a running call.
//  3. The add syscall is a path lookup and can hang on a dead network mount,
//     so it runs with no lock held, and remove() (called on the GUI thread)
//     never waits for it. An add in flight may be about to receive the wd of
//     a watch whose last user is leaving: while any add is in flight, the
//     kernel watch of a wd that lost its last user is not removed at once but
//     noted in `deferredRemovals`; an add that comes back with that wd takes
//     it over, and the rest are removed when the last add in flight ends
//     (so while an add hangs, the kernel watches of folders left meanwhile
//     linger, without users, until it returns).
//  4. The reader's poll timeout is the nearest debounce deadline, so a quiet
//     process sleeps in poll without waking up.
#include "platform/fswatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/fs.h"

namespace platform {

namespace {

InotifySyscalls realCalls() {
    return InotifySyscalls{
        [](int fd, const char* path, std::uint32_t mask) { return ::inotify_add_watch(fd, path, mask); },
        [](int fd, int wd) { return ::inotify_rm_watch(fd, wd); },
    };
}

InotifySyscalls& calls() {
    static InotifySyscalls table = realCalls();
    return table;
}

using Clock = std::chrono::steady_clock;

}  // namespace

InotifySyscalls& inotifySyscalls() { return calls(); }
void resetInotifySyscalls() { calls() = realCalls(); }

// The hub's state: the watch table, the users and the reader thread.
struct Inotify::Impl {
    // One add(): its mask, handler and debounce state.
    struct User {
        std::uint64_t id = 0;
        int wd = -1;
        std::uint32_t mask = 0;
        Handler handler;
        GroupHandler groupHandler;  // set for a group, which has no wd of its own
        std::chrono::milliseconds debounce{0};
        // Debounce state, under Impl::lock.
        bool pending = false;
        Clock::time_point due{};
        std::uint32_t pendingMask = 0;
        // Call guard.
        std::mutex callLock;
        std::atomic<bool> dead{false};
    };
    using UserPtr = std::shared_ptr<User>;

    // One kernel watch and the users that share it.
    struct Entry {
        std::uint32_t mask = 0;
        std::vector<UserPtr> users;
    };

    // A handler call collected under the lock, made after it.
    struct Call {
        UserPtr user;
        std::uint32_t mask;
        std::string name;
        int wd = -1;
    };

    mutable std::mutex lock;
    std::unordered_map<int, Entry> watches;
    // Adds whose syscall is running, and the kernel watches without users
    // whose removal waits for them (design note 3).
    int addsInFlight = 0;
    std::unordered_set<int> deferredRemovals;
    std::unordered_map<std::uint64_t, UserPtr> users;
    std::uint64_t nextId = 1;
    Fd fd;    // the inotify instance
    Fd wake;  // an eventfd that wakes the reader to stop
    int initErr = 0;
    std::atomic<bool> stopping{false};
    std::thread reader;
    std::thread::id readerId;

    static void invoke(std::vector<Call>& calls) {
        for (auto& c : calls) {
            std::lock_guard<std::mutex> g(c.user->callLock);
            if (c.user->dead.load()) continue;
            if (c.user->groupHandler)
                c.user->groupHandler(c.wd, c.mask, c.name);
            else
                c.user->handler(c.mask, c.name);
        }
        calls.clear();
    }

    // Under lock: hands one event to a user, now or at its debounce deadline.
    static void deliver(const UserPtr& u, std::uint32_t mask, const char* name, int wd, Clock::time_point now,
                        std::vector<Call>& out) {
        if (u->dead.load()) return;
        if (u->debounce.count() > 0) {
            u->pending = true;
            u->due = now + u->debounce;
            u->pendingMask |= mask;
        } else {
            out.push_back(Call{u, mask, name ? std::string(name) : std::string(), wd});
        }
    }

    void handleEvents(const char* buf, ssize_t len, std::vector<Call>& out) {
        Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> g(lock);
        for (ssize_t off = 0; off < len;) {
            auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            const char* name = ev->len ? ev->name : nullptr;
            if (ev->mask & IN_Q_OVERFLOW) {
                for (auto& [id, u] : users) deliver(u, IN_Q_OVERFLOW, nullptr, -1, now, out);
                continue;
            }
            if (ev->mask & IN_IGNORED) deferredRemovals.erase(ev->wd);  // the kernel dropped it itself
            auto it = watches.find(ev->wd);
            if (it == watches.end()) continue;
            for (auto& u : it->second.users) {
                std::uint32_t m = ev->mask & (u->mask | IN_IGNORED | IN_UNMOUNT);
                if (m) deliver(u, m, name, ev->wd, now, out);
            }
            if (ev->mask & IN_IGNORED) {
                for (auto& u : it->second.users) u->wd = -1;
                watches.erase(it);
            }
        }
    }

    // Under lock: takes a user off the kernel watch `wd`, and ends the watch
    // when it was the last.
    void dropUser(int wd, const UserPtr& u) {
        auto it = watches.find(wd);
        if (it == watches.end()) return;
        auto& list = it->second.users;
        list.erase(std::remove(list.begin(), list.end(), u), list.end());
        if (!list.empty()) return;
        // An add in flight may be receiving this very wd.
        if (addsInFlight > 0)
            deferredRemovals.insert(wd);
        else
            calls().rmWatch(fd.get(), wd);
        watches.erase(it);
    }

    // Under lock: removes the kernel watches that waited for the adds in
    // flight, once none is left.
    void flushDeferredRemovals() {
        if (addsInFlight != 0) return;
        for (int wd : deferredRemovals) calls().rmWatch(fd.get(), wd);
        deferredRemovals.clear();
    }

    // Under lock: the calls whose debounce deadline has passed, and the time
    // until the next one (-1: none).
    int collectDue(std::vector<Call>& out) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        std::lock_guard<std::mutex> g(lock);
        for (auto& [id, u] : users) {
            if (!u->pending) continue;
            if (u->due <= now) {
                u->pending = false;
                out.push_back(Call{u, u->pendingMask, std::string()});
                u->pendingMask = 0;
            } else {
                next = std::min(next, u->due);
            }
        }
        if (next == Clock::time_point::max()) return -1;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        return static_cast<int>(std::max<long long>(1, ms));
    }

    void run() {
        alignas(inotify_event) char buf[64 * 1024];
        std::vector<Call> pendingCalls;
        for (;;) {
            int timeout = collectDue(pendingCalls);
            invoke(pendingCalls);
            pollfd fds[2] = {{fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            int r = ::poll(fds, 2, timeout);
            if (stopping.load()) return;
            if (r < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                (void)::read(wake.get(), &v, sizeof v);
            }
            if (fds[0].revents & POLLIN) {
                for (;;) {
                    ssize_t n = ::read(fd.get(), buf, sizeof buf);
                    if (n <= 0) break;
                    handleEvents(buf, n, pendingCalls);
                    invoke(pendingCalls);
                }
            }
        }
    }
};

Inotify::Inotify() : d(std::make_unique<Impl>()) {
    d->fd = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!d->fd.valid()) {
        d->initErr = errno;
        return;
    }
    d->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!d->wake.valid()) {
        d->initErr = errno;
        d->fd = Fd();
        return;
    }
    d->reader = std::thread([impl = d.get()] { impl->run(); });
    d->readerId = d->reader.get_id();
}

Inotify::~Inotify() {
    if (d->reader.joinable()) {
        d->stopping.store(true);
        std::uint64_t one = 1;
        (void)::write(d->wake.get(), &one, sizeof one);
        d->reader.join();
    }
}

Inotify& Inotify::shared() {
    // Never destroyed: the reader thread may run until the process ends.
    static Inotify* hub = new Inotify();
    return *hub;
}

bool Inotify::available() const { return d->fd.valid(); }
int Inotify::initError() const { return d->initErr; }
int Inotify::descriptor() const { return d->fd.get(); }

Inotify::Watch Inotify::add(const std::filesystem::path& path, std::uint32_t mask, std::uint32_t flags, Handler handler,
                            std::chrono::milliseconds debounce, int* err) {
    if (!d->fd.valid()) {
        if (err) *err = d->initErr ? d->initErr : ENOSYS;
        return {};
    }
    {
        std::lock_guard<std::mutex> g(d->lock);
        ++d->addsInFlight;
    }
    int wd = calls().addWatch(d->fd.get(), path.c_str(), mask | flags | IN_MASK_ADD);
    const int addErr = wd < 0 ? errno : 0;
    std::lock_guard<std::mutex> g(d->lock);
    --d->addsInFlight;
    if (wd >= 0) d->deferredRemovals.erase(wd);  // the kernel watch is in use again
    d->flushDeferredRemovals();
    if (wd < 0) {
        if (err) *err = addErr;
        return {};
    }
    auto u = std::make_shared<Impl::User>();
    u->id = d->nextId++;
    u->wd = wd;
    u->mask = mask;
    u->handler = std::move(handler);
    u->debounce = debounce;
    Impl::Entry& e = d->watches[wd];
    e.mask |= mask;
    e.users.push_back(u);
    d->users.emplace(u->id, u);
    if (err) *err = 0;
    return Watch{wd, u->id};
}

void Inotify::remove(const Watch& watch) {
    if (!watch) return;
    Impl::UserPtr u;
    {
        std::lock_guard<std::mutex> g(d->lock);
        auto ui = d->users.find(watch.id);
        if (ui == d->users.end()) return;
        u = ui->second;
        d->users.erase(ui);
        u->pending = false;
        if (u->groupHandler) {
            std::vector<int> wds;
            for (const auto& [wd, entry] : d->watches)
                if (std::find(entry.users.begin(), entry.users.end(), u) != entry.users.end()) wds.push_back(wd);
            for (int wd : wds) d->dropUser(wd, u);
        } else if (u->wd >= 0) {
            d->dropUser(u->wd, u);
        }
    }
    if (std::this_thread::get_id() == d->readerId) {
        u->dead.store(true);  // called from a handler: no other call can be running
    } else {
        std::lock_guard<std::mutex> g(u->callLock);
        u->dead.store(true);
    }
}

Inotify::Watch Inotify::addGroup(std::uint32_t mask, GroupHandler handler) {
    if (!d->fd.valid()) return {};
    auto u = std::make_shared<Impl::User>();
    u->mask = mask;
    u->groupHandler = std::move(handler);
    std::lock_guard<std::mutex> g(d->lock);
    u->id = d->nextId++;
    d->users.emplace(u->id, u);
    return Watch{-1, u->id};
}

int Inotify::addToGroup(const Watch& group, const std::filesystem::path& path, std::uint32_t flags, int* err) {
    Impl::UserPtr u;
    {
        std::lock_guard<std::mutex> g(d->lock);
        auto ui = d->users.find(group.id);
        if (ui == d->users.end() || !ui->second->groupHandler) {
            if (err) *err = EINVAL;
            return -1;
        }
        u = ui->second;
        ++d->addsInFlight;
    }
    // As in add(): the syscall runs with no lock held (design note 3).
    const int wd = calls().addWatch(d->fd.get(), path.c_str(), u->mask | flags | IN_MASK_ADD);
    const int addErr = wd < 0 ? errno : 0;
    std::lock_guard<std::mutex> g(d->lock);
    --d->addsInFlight;
    if (wd >= 0) d->deferredRemovals.erase(wd);
    if (wd >= 0 && !d->users.count(group.id)) {
        // The group ended meanwhile: the watch is nobody's unless shared.
        if (!d->watches.count(wd)) d->deferredRemovals.insert(wd);
        d->flushDeferredRemovals();
        if (err) *err = ECANCELED;
        return -1;
    }
    d->flushDeferredRemovals();
    if (wd < 0) {
        if (err) *err = addErr;
        return -1;
    }
    Impl::Entry& e = d->watches[wd];
    e.mask |= u->mask;
    if (std::find(e.users.begin(), e.users.end(), u) == e.users.end()) e.users.push_back(u);
    if (err) *err = 0;
    return wd;
}

void Inotify::removeFromGroup(const Watch& group, int wd) {
    std::lock_guard<std::mutex> g(d->lock);
    auto ui = d->users.find(group.id);
    if (ui == d->users.end()) return;
    d->dropUser(wd, ui->second);
}

std::size_t Inotify::watchCount() const {
    std::lock_guard<std::mutex> g(d->lock);
    return d->watches.size();
}

std::size_t Inotify::userCount() const {
    std::lock_guard<std::mutex> g(d->lock);
    return d->users.size();
}

// ---- FolderWatcher ----

std::unique_ptr<FolderWatcher> FolderWatcher::start(const std::filesystem::path& folder, std::function<void()> onChange,
                                                    std::chrono::milliseconds debounce, int* err) {
    // IN_ATTRIB: another program's tags (an extended attribute), modes and links change what we show.
    constexpr std::uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    constexpr std::uint32_t flags = IN_ONLYDIR | IN_EXCL_UNLINK;
    auto w = std::unique_ptr<FolderWatcher>(new FolderWatcher());
    auto cb = std::move(onChange);
    w->lost_ = std::make_shared<std::atomic<bool>>(false);
    w->watch_ = Inotify::shared().add(
        folder, mask, flags,
        [cb, lost = w->lost_](std::uint32_t m, const std::string&) {
            if (m & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) lost->store(true);
            cb();
        },
        debounce, err);
    if (!w->watch_) return nullptr;
    return w;
}

FolderWatcher::~FolderWatcher() { cancel(); }

void FolderWatcher::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    Inotify::shared().remove(watch_);
}

bool FolderWatcher::cancelled() const { return cancelled_; }

bool FolderWatcher::lost() const { return lost_ && lost_->load(); }

}  // namespace platform
