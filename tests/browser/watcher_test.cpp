// SPDX-License-Identifier: GPL-3.0-or-later
// Folder watcher: the trailing debounce, cancellation, two watchers of one
// folder, descriptors and kernel watches returning to their starting counts.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "browser/filelister.h"
#include "browser/fswatcher.h"
#include "common/display.h"
#include "helpers.h"
#include "platform/fswatch.h"
#include "platform/trash.h"
#include "platform/xattr.h"

using namespace brindlex;
using namespace std::chrono_literals;
using testing_support::spin;
using testing_support::ShmScratch;
using testing_support::TempDir;
using testing_support::waitUntil;
using testing_support::writeFile;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the calls of one watcher and remembers when the last one came.
struct Counter {
    int calls = 0;
    Clock::time_point last{};
    bool onMainThread = true;
    std::function<void()> fn() {
        return [this] {
            ++calls;
            last = Clock::now();
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) onMainThread = false;
        };
    }
};

// The kernel watches of the process's inotify descriptor.
int inotifyWatchLines() {
    int fd = platform::Inotify::shared().descriptor();
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("inotify wd:", 0) == 0) ++n;
    return n;
}

}  // namespace

TEST(Watcher, BurstOfChangesGivesOneCallHalfASecondAfterTheLast) {
    TempDir dir;
    Counter c;
    auto w = FSWatcher::make(dir.bytes(), c.fn());
    ASSERT_TRUE(w);
    for (int i = 0; i < 100; ++i) {
        writeFile(dir / ("f" + std::to_string(i)), "x");
        std::this_thread::sleep_for(3ms);
    }
    const auto lastChange = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return c.calls > 0; }, 3s));
    spin(800ms);
    EXPECT_EQ(c.calls, 1);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(c.last - lastChange);
    EXPECT_GE(delay.count(), 400);
    EXPECT_LE(delay.count(), 1000);
    EXPECT_TRUE(c.onMainThread);
}

TEST(Watcher, ChangesFarApartGiveTwoCalls) {
    TempDir dir;
    Counter c;
    auto w = FSWatcher::make(dir.bytes(), c.fn());
    ASSERT_TRUE(w);
    writeFile(dir / "a", "");
    const auto first = Clock::now();
    // The first burst has ended with its call before the second change, also
    // on a loaded machine; the second change comes at least 0.7 s later.
    ASSERT_TRUE(waitUntil([&] { return c.calls >= 1; }, 3s));
    const auto sinceFirst = Clock::now() - first;
    if (sinceFirst < 700ms) spin(std::chrono::duration_cast<std::chrono::milliseconds>(700ms - sinceFirst));
    EXPECT_EQ(c.calls, 1);
    writeFile(dir / "b", "");
    ASSERT_TRUE(waitUntil([&] { return c.calls >= 2; }, 3s));
    spin(700ms);
    EXPECT_EQ(c.calls, 2);
}

TEST(Watcher, CancelDropsAPendingCallAndIsIdempotent) {
    TempDir dir;
    Counter c;
    auto w = FSWatcher::make(dir.bytes(), c.fn());
    ASSERT_TRUE(w);
    writeFile(dir / "a", "");
    spin(100ms);
    w->cancel();
    w->cancel();
    EXPECT_TRUE(w->isCancelled());
    writeFile(dir / "b", "");
    spin(1200ms);
    EXPECT_EQ(c.calls, 0);
}

TEST(Watcher, CancelAfterTheCallWasHandedOverStillDropsIt) {
    TempDir dir;
    Counter c;
    auto w = FSWatcher::make(dir.bytes(), c.fn());
    ASSERT_TRUE(w);
    writeFile(dir / "a", "");
    // Wait without running the event loop, so the debounced call is queued
    // for the main thread, then cancel before it is delivered.
    std::this_thread::sleep_for(900ms);
    w.reset();
    spin(300ms);
    EXPECT_EQ(c.calls, 0);
}

TEST(Watcher, NoWatcherForWhatIsNotAFolder) {
    TempDir dir;
    writeFile(dir / "file", "");
    EXPECT_FALSE(FSWatcher::make(testing_support::bytesOf(dir / "missing"), [] {}));
    EXPECT_FALSE(FSWatcher::make(testing_support::bytesOf(dir / "file"), [] {}));
}

TEST(Watcher, TwoWatchersOfOneFolderSurviveCancellingOne) {
    TempDir dir;
    Counter a, b;
    const auto watchesBefore = platform::Inotify::shared().watchCount();
    auto wa = FSWatcher::make(dir.bytes(), a.fn());
    auto wb = FSWatcher::make(dir.bytes(), b.fn());
    ASSERT_TRUE(wa && wb);
    EXPECT_EQ(platform::Inotify::shared().watchCount(), watchesBefore + 1) << "the kernel shares one watch";
    wa->cancel();
    writeFile(dir / "x", "");
    ASSERT_TRUE(waitUntil([&] { return b.calls > 0; }, 3s));
    spin(300ms);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
    wb.reset();
    EXPECT_EQ(platform::Inotify::shared().watchCount(), watchesBefore);
}

TEST(Watcher, DescriptorsAndKernelWatchesReturnToTheirStartingCounts) {
    TempDir dir;
    // The process's one inotify instance exists from the first watch on.
    FSWatcher::make(dir.bytes(), [] {}).reset();
    const int fdsBefore = testing_support::openDescriptorCount();
    const int linesBefore = inotifyWatchLines();
    std::vector<std::unique_ptr<FSWatcher>> watchers;
    for (int i = 0; i < 20; ++i) {
        std::filesystem::create_directory(dir / ("d" + std::to_string(i)));
        watchers.push_back(FSWatcher::make(testing_support::bytesOf(dir / ("d" + std::to_string(i))), [] {}));
        ASSERT_TRUE(watchers.back());
    }
    watchers.push_back(FSWatcher::make(testing_support::bytesOf(dir / "d0"), [] {}));
    EXPECT_EQ(inotifyWatchLines(), linesBefore + 20);
    EXPECT_EQ(testing_support::openDescriptorCount(), fdsBefore) << "watches take no descriptor of their own";
    for (size_t i = 0; i < watchers.size(); i += 2) watchers[i]->cancel();
    watchers.clear();
    EXPECT_EQ(inotifyWatchLines(), linesBefore);
    EXPECT_EQ(testing_support::openDescriptorCount(), fdsBefore);
}

TEST(Watcher, DeletingTheFolderIsAChange) {
    TempDir dir;
    std::filesystem::create_directory(dir / "doomed");
    Counter c;
    const auto watchesBefore = platform::Inotify::shared().watchCount();
    auto w = FSWatcher::make(testing_support::bytesOf(dir / "doomed"), c.fn());
    ASSERT_TRUE(w);
    std::filesystem::remove(dir / "doomed");
    ASSERT_TRUE(waitUntil([&] { return c.calls > 0; }, 3s));
    // IN_IGNORED removed the kernel watch; cancelling afterwards is harmless.
    EXPECT_TRUE(waitUntil([&] { return platform::Inotify::shared().watchCount() == watchesBefore; }, 2s));
    w->cancel();
    EXPECT_EQ(c.calls, 1);
}

TEST(Watcher, DeletedOrMovedAwayFolderIsLost) {
    TempDir dir;
    for (const char* how : {"deleted", "moved away"}) {
        std::filesystem::create_directory(dir / "shown");
        Counter c;
        auto w = FSWatcher::make(testing_support::bytesOf(dir / "shown"), c.fn());
        ASSERT_TRUE(w);
        writeFile(dir / "shown" / "f");
        ASSERT_TRUE(waitUntil([&] { return c.calls > 0; }, 3s));
        EXPECT_FALSE(w->isLost()) << how;
        if (std::string(how) == "deleted")
            std::filesystem::remove_all(dir / "shown");
        else
            std::filesystem::rename(dir / "shown", dir / "old");
        std::filesystem::create_directory(dir / "shown");
        ASSERT_TRUE(waitUntil([&] { return c.calls > 1; }, 3s)) << how;
        EXPECT_TRUE(w->isLost()) << how;
        w->cancel();
        std::filesystem::remove_all(dir / "shown");
        std::filesystem::remove_all(dir / "old");
    }
}

TEST(Watcher, ALinkToAFolderWatchesTheFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "target");
    std::filesystem::create_directory_symlink(dir / "target", dir / "link");
    Counter c;
    auto w = FSWatcher::make(testing_support::bytesOf(dir / "link"), c.fn());
    ASSERT_TRUE(w) << "a link to a folder is followed";
    writeFile(dir / "target" / "new.txt");
    EXPECT_TRUE(waitUntil([&] { return c.calls == 1; }, 3s));
}

TEST(Watcher, MadeOnABackgroundThreadCallsOnTheMainThread) {
    TempDir dir;
    Counter c;
    std::unique_ptr<FSWatcher> w;
    std::thread t([&] { w = FSWatcher::make(dir.bytes(), c.fn()); });
    t.join();
    ASSERT_TRUE(w);
    writeFile(dir / "a", "");
    ASSERT_TRUE(waitUntil([&] { return c.calls > 0; }, 3s));
    EXPECT_TRUE(c.onMainThread);
}

TEST(Watcher, RefusedKernelWatchGivesNoWatcher) {
    TempDir dir;
    auto& calls = platform::inotifySyscalls();
    calls.addWatch = [](int, const char*, std::uint32_t) {
        errno = ENOSPC;
        return -1;
    };
    int err = 0;
    auto w = platform::FolderWatcher::start(dir.path(), [] {}, platform::FolderWatcher::kDebounce, &err);
    platform::resetInotifySyscalls();
    EXPECT_FALSE(w);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_FALSE(FSWatcher::make(testing_support::bytesOf(dir / "missing"), [] {}));
}

// A handler that cancels its own watch (on the reader thread) must not hang.
TEST(Watcher, HubHandlerMayRemoveItsOwnWatch) {
    TempDir dir;
    auto& hub = platform::Inotify::shared();
    std::atomic<int> calls{0};
    auto watch = std::make_shared<platform::Inotify::Watch>();
    *watch = hub.add(
        dir.path(), 0x100 /* IN_CREATE */, 0,
        [&hub, watch, &calls](std::uint32_t, const std::string&) {
            ++calls;
            hub.remove(*watch);
        });
    ASSERT_TRUE(*watch);
    writeFile(dir / "a", "");
    writeFile(dir / "b", "");
    ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }, 3s));
    spin(200ms);
    EXPECT_EQ(calls.load(), 1);
}

namespace {

// An add syscall the test holds: it may run the real call first (so the
// kernel has already handed out the wd) and then waits for release.
struct HeldAdd {
    static inline std::mutex lock;
    static inline std::condition_variable cv;
    static inline bool released = false;
    static inline bool entered = false;
    static inline bool realCallFirst = false;

    static void arm(bool realFirst) {
        std::lock_guard<std::mutex> g(lock);
        released = false;
        entered = false;
        realCallFirst = realFirst;
        platform::inotifySyscalls().addWatch = &HeldAdd::call;
    }
    static int call(int fd, const char* path, std::uint32_t mask) {
        int wd = realCallFirst ? ::inotify_add_watch(fd, path, mask) : -1;
        int e = errno;
        std::unique_lock<std::mutex> g(lock);
        entered = true;
        cv.notify_all();
        cv.wait(g, [] { return released; });
        if (!realCallFirst) return ::inotify_add_watch(fd, path, mask);
        errno = e;
        return wd;
    }
    static bool waitEntered() {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 5s, [] { return entered; });
    }
    static void release() {
        std::lock_guard<std::mutex> g(lock);
        released = true;
        cv.notify_all();
    }
    static bool isReleased() {
        std::lock_guard<std::mutex> g(lock);
        return released;
    }
    // Releases after a while should the test itself block, so that a fault
    // shows as a failed check instead of a hang.
    static std::thread watchdog() {
        return std::thread([] {
            std::unique_lock<std::mutex> g(lock);
            if (!cv.wait_for(g, 5s, [] { return released; })) {
                released = true;
                cv.notify_all();
            }
        });
    }
};

}  // namespace

// Adding a watch is a path lookup that can hang on a dead network mount;
// cancelling another watcher (on the GUI thread) must not wait for it.
TEST(Watcher, CancelNeverWaitsForAnAddInFlight) {
    TempDir dir;
    std::filesystem::create_directory(dir / "x");
    std::filesystem::create_directory(dir / "y");
    auto wx = platform::FolderWatcher::start(dir / "x", [] {});
    ASSERT_TRUE(wx);
    HeldAdd::arm(false);
    std::unique_ptr<platform::FolderWatcher> wy;
    std::thread adder([&] { wy = platform::FolderWatcher::start(dir / "y", [] {}); });
    ASSERT_TRUE(HeldAdd::waitEntered());
    // Should the cancel block, this releases it after a while, and the
    // check below fails instead of hanging.
    std::thread watchdog = HeldAdd::watchdog();
    wx->cancel();
    EXPECT_FALSE(HeldAdd::isReleased()) << "cancel waited for the add in flight";
    HeldAdd::release();
    adder.join();
    watchdog.join();
    platform::resetInotifySyscalls();
    EXPECT_TRUE(wy);
}

// The kernel hands an add of an already watched folder the existing wd. When
// the last other user of that wd leaves while the add is still on its way
// back, the kernel watch must stay for the newcomer.
TEST(Watcher, AWatchLeavingWhileItsFolderIsBeingAddedAgainKeepsTheKernelWatch) {
    TempDir dir;
    auto& hub = platform::Inotify::shared();
    FSWatcher::make(dir.bytes(), [] {}).reset();  // the hub exists from here on
    const auto watchesBefore = hub.watchCount();
    const int linesBefore = inotifyWatchLines();
    std::atomic<int> calls{0};
    auto first = platform::FolderWatcher::start(dir.path(), [] {}, 20ms);
    ASSERT_TRUE(first);
    HeldAdd::arm(true);
    std::unique_ptr<platform::FolderWatcher> second;
    std::thread adder([&] { second = platform::FolderWatcher::start(dir.path(), [&] { ++calls; }, 20ms); });
    ASSERT_TRUE(HeldAdd::waitEntered());
    std::thread watchdog = HeldAdd::watchdog();
    first.reset();  // the last registered user of the wd leaves
    EXPECT_FALSE(HeldAdd::isReleased()) << "cancel waited for the add in flight";
    HeldAdd::release();
    adder.join();
    watchdog.join();
    platform::resetInotifySyscalls();
    ASSERT_TRUE(second);
    spin(200ms);  // an IN_IGNORED of a wrongly removed watch would arrive by now
    EXPECT_EQ(inotifyWatchLines(), linesBefore + 1);
    EXPECT_EQ(hub.watchCount(), watchesBefore + 1);
    calls = 0;
    writeFile(dir / "a", "");
    EXPECT_TRUE(waitUntil([&] { return calls.load() > 0; }, 3s)) << "the kernel watch was removed under the newcomer";
    second.reset();
    EXPECT_EQ(hub.watchCount(), watchesBefore);
    EXPECT_EQ(inotifyWatchLines(), linesBefore);
}

// Tags set by another program (an extended attribute) and a mode change are
// changes of the folder's entries: the owner re-lists and reads the new tags.
TEST(Watcher, AnotherProgramsTagsAreAChange) {
    TempDir dir;
    writeFile(dir / "doc.txt", "x");
    if (setxattr((dir / "doc.txt").c_str(), "user.brindlex-probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"tags", [&] { ASSERT_TRUE(platform::writeTags(dir / "doc.txt", {"Red"}).ok()); }},
        {"mode", [&] { ::chmod((dir / "doc.txt").c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        Counter counter;
        auto w = FSWatcher::make(dir.bytes(), counter.fn());
        ASSERT_TRUE(w);
        c.change();
        EXPECT_TRUE(waitUntil([&] { return counter.calls > 0; }, 3s)) << c.what;
    }
    const DirectoryListing l = FileLister::list(dir.bytes(), false);
    ASSERT_EQ(l.items.size(), 1);
    EXPECT_EQ(l.items[0].tags, QStringList{"Red"});
}

// The Trash's watcher sees what every trash of the user gets: the home trash
// and a second volume's $topdir/.Trash-$uid (/dev/shm here), that trash made
// only after the watch began included; then the watcher counts as lost, so
// that the pane watches again, and the new watcher watches that trash too.
TEST(Watcher, TheTrashWatchesEveryTrash) {
    TempDir dir;
    ShmScratch shm(dir.path());
    if (!shm.problem.empty()) GTEST_SKIP() << shm.problem;
    const std::filesystem::path& own = shm.trash;
    const bool madeMeanwhile = !std::filesystem::exists(std::filesystem::symlink_status(own));
    const std::filesystem::path away = shm.folder;
    auto trashAway = [&](const char* name) {
        writeFile(away / name, name);
        const platform::TrashResult r = platform::trashItem(away / name);
        if (r.ok()) shm.trashed.push_back(r.trashed);
        return r.ok() && r.trashed.parent_path() == own / "files";
    };

    platform::mkdirs(platform::homeTrash().files(), 0700);  // as the Trash's listing does
    Counter first;
    auto w = FSWatcher::make(trashPath(), first.fn());
    ASSERT_TRUE(w);
    writeFile(dir / "here.txt", "h");
    ASSERT_TRUE(platform::trashItem(dir / "here.txt").ok());
    ASSERT_TRUE(waitUntil([&] { return first.calls > 0; }, 3s)) << "the home trash";
    EXPECT_FALSE(w->isLost());
    const int calls = first.calls;
    ASSERT_TRUE(trashAway("first.txt"));
    ASSERT_TRUE(waitUntil([&] { return first.calls > calls; }, 3s)) << "the second volume's trash";
    EXPECT_EQ(w->isLost(), madeMeanwhile);
    w->cancel();

    Counter again;
    auto w2 = FSWatcher::make(trashPath(), again.fn());
    ASSERT_TRUE(w2);
    ASSERT_TRUE(trashAway("second.txt"));
    ASSERT_TRUE(waitUntil([&] { return again.calls > 0; }, 3s)) << "the second volume's trash, watched again";
    // Another program empties it: a change too.
    const int before = again.calls;
    std::error_code ec;
    std::filesystem::remove(shm.trashed.back(), ec);
    ASSERT_TRUE(waitUntil([&] { return again.calls > before; }, 3s)) << "an item leaving the trash";
    EXPECT_FALSE(w2->isLost());
}
