// SPDX-License-Identifier: GPL-3.0-or-later
// TreeWatcher over real inotify: the bits of each kind of change, a tree
// made at once, the root going away, refused watches and overflow, the
// latency of delivery and the own-change filter.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/filecopy.h"
#include "platform/fs.h"
#include "platform/fswatch.h"
#include "testfiles.h"

using platform::TreeWatcher;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects the batches a watcher delivers.
struct Collector {
    // Guards both vectors: the callback fills them while the test's own thread reads them.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::vector<TreeWatcher::Event>> batches;
    // Pushed under the same lock as the batch, so times[i] is the arrival of batches[i].
    std::vector<std::chrono::steady_clock::time_point> times;

    // The lambda keeps a pointer to this collector, which therefore has to outlive the watcher.
    // The tests declare it first, so it is destroyed last.
    TreeWatcher::Callback callback() {
        return [this](std::vector<TreeWatcher::Event> b) {
            std::lock_guard g(lock);
            batches.push_back(std::move(b));
            times.push_back(std::chrono::steady_clock::now());
            cv.notify_all();
        };
    }
    // The bits of all events so far for exactly this path; 0 means that none came, which is what
    // the checks for silence compare with.
    std::uint32_t bitsOf(const std::string& path) {
        std::lock_guard g(lock);
        std::uint32_t bits = 0;
        for (const auto& b : batches)
            for (const auto& e : b)
                if (e.path == path) bits |= e.flags;
        return bits;
    }
    // Waits until the path has all the bits; false after the timeout.
    bool waitFor(const std::string& path, std::uint32_t bits, std::chrono::milliseconds timeout = 1500ms) {
        // Fixed once, so batches about other paths wake the wait without prolonging it.
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::unique_lock g(lock);
        // The bits are gathered over all batches since the start, so they may come from several
        // events, and a bit that the path already had counts at once.
        return cv.wait_until(g, until, [&] {
            std::uint32_t have = 0;
            for (const auto& b : batches)
                for (const auto& e : b)
                    if (e.path == path) have |= e.flags;
            return (have & bits) == bits;
        });
    }
};

// Declared first in the tests that use it, so the tree is removed only after the watcher and the
// collector are gone.
struct TreeFixture {
    fs::path root = *testfiles::makeTempFolder("/tmp/treewatch-XXXXXX");
    ~TreeFixture() {
        // With an error code a failed removal is ignored instead of thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Events are matched by comparing strings, so this has to spell a path just as the watcher
    // reports it.
    std::string p(const std::string& rel) const { return root.native() + "/" + rel; }
};

// A short latency keeps the tests quick; with ignoreOwn off, changes noted as our own are reported
// like any others.
TreeWatcher::Options fast() {
    TreeWatcher::Options o;
    o.latency = 100ms;
    o.ignoreOwn = false;
    return o;
}

}  // namespace

TEST(TreeWatcher, EveryKindOfChangeArrivesWithItsBits) {
    TreeFixture t;
    fs::create_directories(t.root / "sub");
    Collector c;
    auto w = TreeWatcher::start(t.root, TreeWatcher::Options{}, c.callback());  // the real latency: 1 s
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(100ms);  // the folders below are watched on the watcher's thread
    testfiles::put(t.root / "sub" / "new.txt", "x");
    EXPECT_TRUE(c.waitFor(t.p("sub/new.txt"), TreeWatcher::itemCreated | TreeWatcher::itemIsFile));
    testfiles::put(t.root / "sub" / "new.txt", "more");
    EXPECT_TRUE(c.waitFor(t.p("sub/new.txt"), TreeWatcher::itemModified));
    // One rename is seen from both ends: the old path is renamed and removed, the new one renamed
    // and created.
    fs::rename(t.root / "sub" / "new.txt", t.root / "moved.txt");
    EXPECT_TRUE(c.waitFor(t.p("sub/new.txt"), TreeWatcher::itemRenamed | TreeWatcher::itemRemoved));
    EXPECT_TRUE(c.waitFor(t.p("moved.txt"), TreeWatcher::itemRenamed | TreeWatcher::itemCreated));
    // Changes the mode and not the content. The file can still be removed below, since that takes
    // write permission on its folder, not on the file.
    fs::permissions(t.root / "moved.txt", fs::perms::owner_read);
    EXPECT_TRUE(c.waitFor(t.p("moved.txt"), TreeWatcher::itemInodeMetaMod));
    fs::remove(t.root / "moved.txt");
    EXPECT_TRUE(c.waitFor(t.p("moved.txt"), TreeWatcher::itemRemoved));
}

TEST(TreeWatcher, ATreeMadeAtOnceIsWatchedToItsBottom) {
    TreeFixture t;
    Collector c;
    auto w = TreeWatcher::start(t.root, fast(), c.callback());
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(50ms);
    // inotify does not watch below a folder, so b, c and f may exist before their parent has a
    // watch. The watcher has to find them by itself.
    ASSERT_EQ(std::system(("mkdir -p '" + t.p("a/b/c") + "' && echo x > '" + t.p("a/b/c/f") + "'").c_str()), 0);
    EXPECT_TRUE(c.waitFor(t.p("a"), TreeWatcher::itemCreated | TreeWatcher::itemIsDir));
    // f is either reported or lies in a folder that is watched by now; a
    // write to it is reported in any case.
    for (int i = 0; i < 100 && w->folderCount() < 4; ++i) std::this_thread::sleep_for(10ms);
    // The root, a, b and c. Only with c watched is the write below sure to be seen.
    EXPECT_EQ(w->folderCount(), 4u);
    testfiles::put(t.root / "a" / "b" / "c" / "f", "y");
    EXPECT_TRUE(c.waitFor(t.p("a/b/c/f"), TreeWatcher::itemModified));
    // A deleted folder takes its watches with it.
    fs::remove_all(t.root / "a");
    EXPECT_TRUE(c.waitFor(t.p("a"), TreeWatcher::itemRemoved));
    for (int i = 0; i < 100 && w->folderCount() > 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(w->folderCount(), 1u);
}

TEST(TreeWatcher, TheRootGoingAwayIsRootChanged) {
    TreeFixture t;
    // A folder inside the fixture's root, so that it can be renamed away and the fixture still
    // cleans up everything.
    const fs::path inner = t.root / "watched";
    fs::create_directories(inner);
    Collector c;
    auto w = TreeWatcher::start(inner, fast(), c.callback());
    ASSERT_TRUE(w);
    fs::rename(inner, t.root / "elsewhere");
    // The event carries the path the watcher was started on, not the folder's new name.
    EXPECT_TRUE(c.waitFor(inner.native(), TreeWatcher::rootChanged));
}

TEST(TreeWatcher, RefusedWatchesAndOverflowAskForOneRescan) {
    TreeFixture t;
    for (int i = 0; i < 5; ++i) fs::create_directories(t.root / ("d" + std::to_string(i)));
    // Static, so that the lambda can use it without a capture; set to 0 again because it keeps its
    // value if the test is repeated in one process.
    static std::atomic<int> adds{0};
    adds = 0;
    // The root's watch is granted, every folder below is refused.
    platform::inotifySyscalls().addWatch = [](int fd, const char* path, std::uint32_t mask) {
        // adds++ gives 0 for the first call only. The calls for d0 to d4 fail with ENOSPC, the
        // error of the kernel when the user's limit of watches is reached.
        if (adds++ == 0) return ::inotify_add_watch(fd, path, mask);
        errno = ENOSPC;
        return -1;
    };
    Collector c;
    auto w = TreeWatcher::start(t.root, fast(), c.callback());
    ASSERT_TRUE(w);
    EXPECT_TRUE(c.waitFor(t.root.native(), TreeWatcher::mustScanSubDirs));
    // The replaced call is shared by the process, so it is put back once the refusals are in; the
    // watcher still remembers their error.
    platform::resetInotifySyscalls();
    EXPECT_EQ(w->refusedError(), ENOSPC);
    {
        std::lock_guard g(c.lock);
        int rescans = 0;
        for (const auto& b : c.batches)
            for (const auto& e : b) rescans += (e.flags & TreeWatcher::mustScanSubDirs) ? 1 : 0;
        EXPECT_EQ(rescans, 1);  // one for the five refusals
    }
    // The root already has mustScanSubDirs from the refusals, so it is kernelDropped that makes
    // this wait depend on the overflow.
    w->injectForTesting(t.root.native(), IN_Q_OVERFLOW, "");
    EXPECT_TRUE(c.waitFor(t.root.native(), TreeWatcher::kernelDropped | TreeWatcher::mustScanSubDirs));
}

TEST(TreeWatcher, FirstEventAtOnceTheRestCoalesced) {
    TreeFixture t;
    Collector c;
    TreeWatcher::Options o = fast();
    // Wide enough to tell an event sent at once (under 200 ms) from one that was held (380 ms or
    // more).
    o.latency = 400ms;
    auto w = TreeWatcher::start(t.root, o, c.callback());
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    testfiles::put(t.root / "one", "1");
    ASSERT_TRUE(c.waitFor(t.p("one"), TreeWatcher::itemCreated));
    // Taken after the first batch has arrived, so the 20 files fall into the time in which events
    // are held back.
    const auto burst = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) testfiles::put(t.root / ("f" + std::to_string(i)), "x");
    ASSERT_TRUE(c.waitFor(t.p("f19"), TreeWatcher::itemCreated));
    std::lock_guard g(c.lock);
    EXPECT_LT(c.times.front() - before, 200ms);
    ASSERT_GE(c.batches.size(), 2u);
    // 20 ms less than the latency, as tolerance for the clock readings on both sides.
    EXPECT_GE(c.times[1] - c.times[0], 380ms);
    // 21 files in three batches at most: the burst was put together, not sent file by file.
    EXPECT_LE(c.batches.size(), 3u);
    // The held events keep the time they were read, not their batch's.
    bool held = false;
    for (std::size_t b = 0; b < c.batches.size(); ++b)
        for (const auto& e : c.batches[b]) {
            EXPECT_LE(e.time, c.times[b]) << e.path;
            if (e.path != t.p("f0")) continue;
            held = true;
            EXPECT_GE(e.time, burst);
            // f0 is written right after the first batch, and its own batch leaves about 400 ms
            // after that one. A time taken at delivery would make this difference nearly zero.
            EXPECT_GE(c.times[b] - e.time, 300ms);
        }
    // Without an event for f0 the checks in the loop would have been skipped unnoticed.
    EXPECT_TRUE(held);
}

TEST(TreeWatcher, OwnChangesAreLeftOutOnlyWhenAskedAndCancelEndsCalls) {
    TreeFixture t;
    Collector mine, all;
    TreeWatcher::Options o = fast();
    o.ignoreOwn = true;
    auto own = TreeWatcher::start(t.root, o, mine.callback());
    auto every = TreeWatcher::start(t.root, fast(), all.callback());
    ASSERT_TRUE(own && every);
    std::this_thread::sleep_for(50ms);
    // Noted before the file is written, since the watcher may read the event as soon as the file
    // exists.
    TreeWatcher::noteOwnChange(t.p("ours"));
    testfiles::put(t.root / "ours", "x");
    testfiles::put(t.root / "theirs", "x");
    EXPECT_TRUE(mine.waitFor(t.p("theirs"), TreeWatcher::itemCreated));
    EXPECT_TRUE(all.waitFor(t.p("ours"), TreeWatcher::itemCreated));
    // "ours" was written before "theirs", which has arrived by now, so a report of it would be
    // here too.
    EXPECT_EQ(mine.bitsOf(t.p("ours")), 0u);
    every->cancel();
    std::size_t seen;
    {
        std::lock_guard g(all.lock);
        seen = all.batches.size();
    }
    testfiles::put(t.root / "later", "x");
    // Three times the latency of this watcher, so a batch still on its way would have arrived.
    std::this_thread::sleep_for(300ms);
    std::lock_guard g(all.lock);
    EXPECT_EQ(all.batches.size(), seen);
    EXPECT_FALSE(TreeWatcher::start(t.root / "missing", fast(), [](auto) {}));
}

TEST(TreeWatcher, FoldersMovedInsideOutOfAndIntoTheTree) {
    TreeFixture t;
    // Under /tmp like the root, because a rename cannot cross file systems.
    const fs::path outside = *testfiles::makeTempFolder("/tmp/treewatch-out-XXXXXX");
    fs::create_directories(t.root / "a" / "b" / "c");
    fs::create_directories(t.root / "leaving");
    fs::create_directories(outside / "coming" / "deep");
    testfiles::put(outside / "coming" / "deep" / "held.txt", "x");
    Collector c;
    auto w = TreeWatcher::start(t.root, fast(), c.callback());
    ASSERT_TRUE(w);
    // The root, a, b, c and leaving make five.
    for (int i = 0; i < 100 && w->folderCount() < 5; ++i) std::this_thread::sleep_for(10ms);
    // A file three levels down gives one event, under its path.
    testfiles::put(t.root / "a" / "b" / "c" / "f.txt", "x");
    EXPECT_TRUE(c.waitFor(t.p("a/b/c/f.txt"), TreeWatcher::itemCreated));
    // Renamed inside: later changes come under the new path.
    fs::rename(t.root / "a", t.root / "z");
    EXPECT_TRUE(c.waitFor(t.p("z"), TreeWatcher::itemRenamed | TreeWatcher::itemCreated));
    // An inotify watch stays with the folder when it is renamed. b and c get no event of their
    // own, so their stored paths have to follow the new name of a.
    testfiles::put(t.root / "z" / "b" / "c" / "g.txt", "x");
    EXPECT_TRUE(c.waitFor(t.p("z/b/c/g.txt"), TreeWatcher::itemCreated));
    // Moved out: silent afterwards.
    fs::rename(t.root / "leaving", outside / "left");
    EXPECT_TRUE(c.waitFor(t.p("leaving"), TreeWatcher::itemRemoved));
    // The folder's watch would go on reporting from its new place unless the watcher drops it;
    // both possible paths are checked below.
    testfiles::put(outside / "left" / "after.txt", "x");
    // Moved in: what it holds is reported.
    fs::rename(outside / "coming", t.root / "coming");
    // The file was made before the move and has no kernel event of its own: the watcher has to
    // read the folder that came in.
    EXPECT_TRUE(c.waitFor(t.p("coming/deep/held.txt"), TreeWatcher::itemCreated | TreeWatcher::itemIsFile));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.bitsOf(t.p("leaving/after.txt")), 0u);
    EXPECT_EQ(c.bitsOf((outside / "left" / "after.txt").native()), 0u);
    std::error_code ec;
    fs::remove_all(outside, ec);
}

TEST(TreeWatcher, ALinkToAParentIsNotFollowedAndOverflowRepairsWatches) {
    TreeFixture t;
    fs::create_directories(t.root / "sub");
    // Leads back to the root: following it would find the same folders again without end.
    fs::create_directory_symlink(t.root, t.root / "sub" / "up");
    Collector c;
    auto w = TreeWatcher::start(t.root, fast(), c.callback());
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(w->folderCount(), 2u);  // the root and sub, not the loop
    // A folder made while no watch could be added, then an overflow.
    platform::inotifySyscalls().addWatch = [](int, const char*, std::uint32_t) {
        errno = ENOSPC;
        return -1;
    };
    fs::create_directories(t.root / "made");
    EXPECT_TRUE(c.waitFor(t.root.native(), TreeWatcher::mustScanSubDirs));
    EXPECT_EQ(w->refusedError(), ENOSPC);
    EXPECT_EQ(w->unwatchedCount(), 1u);
    // Has to come before the overflow, as the repair can only succeed if watches can be added
    // again.
    platform::resetInotifySyscalls();
    w->injectForTesting(t.root.native(), IN_Q_OVERFLOW, "");
    for (int i = 0; i < 100 && w->folderCount() < 3; ++i) std::this_thread::sleep_for(10ms);
    // The root, sub and made: after an overflow the watcher looks for folders that have no watch
    // yet.
    EXPECT_EQ(w->folderCount(), 3u);
    EXPECT_EQ(w->unwatchedCount(), 0u);
    testfiles::put(t.root / "made" / "f", "x");
    EXPECT_TRUE(c.waitFor(t.p("made/f"), TreeWatcher::itemCreated));
}

TEST(OwnChangeRegistry, APathCoversItselfAndWhatIsBelowForFiveSeconds) {
    platform::OwnChangeRegistry r;
    const auto t0 = platform::OwnChangeRegistry::Clock::now();
    // Noted with a slash at the end, yet "/d/sub" without one is covered.
    r.note("/d/sub/", t0);
    struct Case {
        const char* path;
        std::chrono::milliseconds after;
        bool covered;
    } cases[] = {
        {"/d/sub", 0ms, true},       {"/d/sub/x/y", 4900ms, true}, {"/d/subway", 0ms, false},
        {"/d", 0ms, false},          {"/d/sub", 5100ms, false},
    };
    // Times are passed in, so nothing sleeps: 4900 ms and 5100 ms lie on either side of the limit.
    // "/d/subway" begins with the same letters but is not below "/d/sub".
    for (const Case& c : cases) EXPECT_EQ(r.covers(c.path, t0 + c.after), c.covered) << c.path << " " << c.after.count();
    // A note renewed later keeps the path covered past the first one's end.
    r.note("/e", t0);
    // Covers until t0 + 8 s. At 6 s the first note has run out and only this one counts; at 9 s
    // neither does.
    r.note("/e", t0 + 3s);
    EXPECT_TRUE(r.covers("/e", t0 + 6s));
    EXPECT_FALSE(r.covers("/e", t0 + 9s));
}

TEST(OwnChangeRegistry, ThisProcessPlacingIsLeftOutAChildsMoveIsNot) {
    TreeFixture t;
    testfiles::put(t.root / "mine.txt", "x");
    testfiles::put(t.root / "theirs.txt", "x");
    // From here on the platform's own file calls report the paths they place, and the watcher
    // leaves those out.
    platform::setPlacementObserver(&platform::OwnChangeRegistry::noteShared);
    Collector c;
    TreeWatcher::Options o = fast();
    o.ignoreOwn = true;
    auto w = TreeWatcher::start(t.root, o, c.callback());
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(platform::renameExclusive(t.root / "mine.txt", t.root / "mine 2.txt"));
    ASSERT_TRUE(platform::createExclusive(t.root / "made.txt", "y"));
    ASSERT_TRUE(platform::copyItemTree(t.root / "theirs.txt", t.root / "copy.txt"));
    ASSERT_TRUE(platform::mkdirs(t.root / "n" / "m"));
    // mv is another process, so nothing notes its paths. That theirs.txt is still reported also
    // shows that copying it did not note the source.
    ASSERT_EQ(std::system(("mv '" + t.p("theirs.txt") + "' '" + t.p("theirs 2.txt") + "'").c_str()), 0);
    EXPECT_TRUE(c.waitFor(t.p("theirs 2.txt"), TreeWatcher::itemCreated | TreeWatcher::itemRenamed));
    EXPECT_TRUE(c.waitFor(t.p("theirs.txt"), TreeWatcher::itemRemoved));
    std::this_thread::sleep_for(200ms);
    platform::setPlacementObserver(nullptr);
    for (const char* own : {"mine.txt", "mine 2.txt", "made.txt", "copy.txt", "n", "n/m"})
        EXPECT_EQ(c.bitsOf(t.p(own)), 0u) << own;
}

// Two watchers of one tree share the kernel's watches: one that stops leaves
// the other's intact, a folder put in the place of a watched one is watched
// anew, and once both stop no kernel watch is left.
TEST(TreeWatcher, WatchersOfOneTreeShareTheKernelsWatches) {
    TreeFixture t;
    fs::create_directories(t.root / "a" / "b");
    // The count is for the whole process, so the checks below are relative to it.
    const std::size_t before = platform::Inotify::shared().watchCount();
    Collector first, second;
    auto one = TreeWatcher::start(t.root, fast(), first.callback());
    auto two = TreeWatcher::start(t.root, fast(), second.callback());
    ASSERT_TRUE(one && two);
    for (int i = 0; i < 100 && (one->folderCount() < 3 || two->folderCount() < 3); ++i)
        std::this_thread::sleep_for(10ms);
    // The root, a and b once each: three watches for two watchers, not six.
    EXPECT_EQ(platform::Inotify::shared().watchCount(), before + 3);
    one->cancel();
    testfiles::put(t.root / "a" / "b" / "f", "x");
    EXPECT_TRUE(second.waitFor(t.p("a/b/f"), TreeWatcher::itemCreated));
    // b replaced by another folder of that name.
    fs::remove_all(t.root / "a" / "b");
    fs::create_directories(t.root / "a" / "b");
    EXPECT_TRUE(second.waitFor(t.p("a/b"), TreeWatcher::itemRemoved | TreeWatcher::itemCreated));
    for (int i = 0; i < 100 && two->folderCount() < 3; ++i) std::this_thread::sleep_for(10ms);
    testfiles::put(t.root / "a" / "b" / "g", "x");
    EXPECT_TRUE(second.waitFor(t.p("a/b/g"), TreeWatcher::itemCreated));
    EXPECT_EQ(first.bitsOf(t.p("a/b/g")), 0u);
    two->cancel();
    // Read right after cancel, without polling: the last watcher's watches are gone when it
    // returns.
    EXPECT_EQ(platform::Inotify::shared().watchCount(), before);
}
