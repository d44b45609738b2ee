// Folder watcher: the trailing debounce, cancellation, two watchers of one
// folder, descriptors and kernel watches returning to their starting counts.
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "browser/fswatcher.h"
#include "helpers.h"
#include "platform/fswatch.h"

using namespace brindlex;
using namespace std::chrono_literals;
using testing_support::spin;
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
    spin(700ms);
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
