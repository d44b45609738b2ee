// SPDX-License-Identifier: GPL-3.0-or-later
// Folder sizes: the walk against sums that find(1) computes, the cache's
// dates, eviction and renewal, the gate's order, and the service's shared,
// cancelled and failed jobs.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "browser/foldersize.h"
#include "browser/foldersizeservice.h"
#include "helpers.h"
#include "platform/volumes.h"

using namespace brindlex;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Sum of the numbers find prints, one a line.
std::int64_t findSum(const std::string& args) {
    // The string goes through a shell, so callers must quote paths and patterns themselves.
    const std::string cmd = "find " + args;
    FILE* p = ::popen(cmd.c_str(), "r");
    // A failed start gives -1, which no sum of sizes can equal; a find that prints nothing gives
    // 0.
    if (!p) return -1;
    std::int64_t sum = 0;
    long long v = 0;
    while (std::fscanf(p, "%lld", &v) == 1) sum += v;
    ::pclose(p);
    return sum;
}

// Counts the lines find prints, so it holds only for names without a line break. Gives -1 if no
// number could be read.
std::int64_t findCount(const std::string& args) {
    const std::string cmd = "find " + args + " | wc -l";
    FILE* p = ::popen(cmd.c_str(), "r");
    long long v = -1;
    if (p) {
        if (std::fscanf(p, "%lld", &v) != 1) v = -1;
        ::pclose(p);
    }
    return v;
}

// A folder below /tmp that every user may enter, removed with what is in it
// (after unmounting anything the test mounted inside).
struct OpenTree {
    std::string root;
    // A test adds each mount point right after mounting, so that the destructor knows what to
    // undo.
    std::vector<std::string> mounts;
    OpenTree() {
        // mkdtemp writes the final name into this array, so it has to be writable. It creates the
        // folder with mode 0700, which is why the mode is widened afterwards for the run under
        // another user.
        char tmpl[] = "/tmp/bx-walk-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::chmod(root.c_str(), 0755);
    }
    ~OpenTree() {
        // Unmounting comes before the removal, which would otherwise delete through the mount.
        // MNT_DETACH takes the mount out of the tree even while something still uses it.
        for (const std::string& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
        // With an error code remove_all reports a failure instead of throwing from a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string operator/(const std::string& rel) const { return root + "/" + rel; }
};

// Gives small, distinct dates counted from the clock's epoch, so a test can tell exactly equal
// dates from different ones.
Date at(int seconds) { return Date{} + std::chrono::seconds(seconds); }

}  // namespace

TEST(FolderWalk, SumsMatchFindOnOneFileSystemWithoutFollowingLinks) {
    OpenTree t;
    std::filesystem::create_directories(t / "sub/deeper");
    writeFile(t / ".hidden", std::string(100, 'h'));
    writeFile(t / "a.txt", std::string(5000, 'a'));
    writeFile(t / "sub/b.bin", std::string(70000, 'b'));
    writeFile(t / "sub/deeper/c", "c");
    ::mkfifo((t / "sub/fifo").c_str(), 0644);
    // A link to a large folder outside counts as the one entry it is.
    OpenTree big;
    // One MiB is far more than the files inside the tree add up to, which is under 90,000 bytes,
    // so following the link would show in the total.
    writeFile(big / "large", std::string(1 << 20, 'L'));
    std::filesystem::create_directory_symlink(big.root, t / "link-to-big");
    // Sizes run from 0 to 149 bytes, 11,175 in all, and f0 covers the empty file.
    for (int i = 0; i < 150; ++i) writeFile(t / ("sub/deeper/f" + std::to_string(i)), std::string(i, 'x'));
    // A subfolder only its owner may read.
    std::filesystem::create_directory(t / "locked");
    writeFile(t / "locked/secret", std::string(3333, 's'));
    ::chmod((t / "locked").c_str(), 0700);
    // A tmpfs mounted inside is not entered.
    bool mounted = false;
    std::filesystem::create_directory(t / "mnt");
    // Mounting needs root and may be refused even then. The test goes on without the mount and
    // says so later.
    if (::geteuid() == 0 && ::mount("tmpfs", (t / "mnt").c_str(), "tmpfs", 0, "size=1m") == 0) {
        t.mounts.push_back(t / "mnt");
        writeFile(t / "mnt/inside", std::string(9999, 'i'));
        mounted = true;
    }

    const std::string d = "'" + t.root + "'";
    // Written data reaches its blocks first: ext4 can change a fresh file's
    // block count when it writes it out, between find's count and the walk's.
    ::sync();
    // Bytes are summed without folders, while the blocks below include them. -mindepth 1 leaves
    // out the root folder itself, and -xdev keeps find on one file system.
    const std::int64_t logical = findSum(d + " -mindepth 1 -xdev ! -type d -printf '%s\\n'");
    const std::int64_t blocks = findSum(d + " -mindepth 1 -xdev -printf '%b\\n'");
    const std::int64_t files = findCount(d + " -mindepth 1 -xdev ! -type d");

    auto m = walkFolder(QByteArray::fromStdString(t.root));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->logical, logical);
    // find's %b counts blocks of 512 bytes, whatever block size the file system uses.
    EXPECT_EQ(m->allocated, blocks * 512);
    EXPECT_EQ(m->fileCount, files);
    EXPECT_LT(m->logical, 1 << 20) << "the linked folder was walked";
    if (mounted) {
        // Shows that the tmpfs really held one visible file, so the equal counts above mean that
        // it was skipped and not that it was empty.
        EXPECT_EQ(findCount(d + " -mindepth 1 ! -type d"), files + 1) << "find without -xdev sees the tmpfs file";
    } else {
        std::printf("note: no tmpfs mounted inside (needs root); the mount part was not checked\n");
    }

    // As an unprivileged user the locked folder counts, its contents do not.
    const std::string skip = " -path " + d.substr(0, d.size() - 1) + "/locked/*' -prune -o";
    const std::int64_t lLogical = findSum(d + " -mindepth 1 -xdev" + skip + " ! -type d -printf '%s\\n'");
    const std::int64_t lBlocks = findSum(d + " -mindepth 1 -xdev" + skip + " -printf '%b\\n'");
    // Checks the find expression before it serves as the measure for the walk: exactly the 3333
    // bytes of locked/secret are missing.
    EXPECT_EQ(lLogical, logical - 3333);
    if (::geteuid() != 0) GTEST_SKIP() << "the unreadable-subfolder case needs root to drop to uid 65534";
    // The child has its own copy of the memory after fork, so its result has to come back through
    // a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray root = QByteArray::fromStdString(t.root);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // The group goes first, because a process that has given up root may no longer change it.
        // The child leaves through _exit, so it does not return into the test runner, and the
        // destructor of OpenTree does not delete the tree under the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
        auto r = walkFolder(root);
        // A fixed block of four numbers: whether there was a result, then its three values. It is
        // small enough for a pipe to take in one piece.
        long long out[4] = {r ? 1 : 0, r ? r->logical : 0, r ? r->allocated : 0, r ? r->fileCount : 0};
        if (::write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(101);
        _exit(0);
    }
    ::close(fds[1]);
    long long got[4] = {};
    // The parent has closed its own write end by now, so a child that dies without writing makes
    // this read return 0 and the test fail instead of hang.
    ASSERT_EQ(::read(fds[0], got, sizeof got), static_cast<ssize_t>(sizeof got));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(got[0], 1);
    EXPECT_EQ(got[1], lLogical);
    EXPECT_EQ(got[2], lBlocks * 512);
    // One file fewer, the secret. The locked folder itself was not in the file count anyway, but
    // its blocks are still in the sum above.
    EXPECT_EQ(got[3], files - 1);
}

TEST(FolderWalk, EmptyUnreadableMissingAndStopped) {
    TempDir dir;
    // An empty folder is a valid measure of zeros, unlike the missing folder and the plain file
    // below, which give no value.
    EXPECT_EQ(walkFolder(dir.bytes()), (FolderMeasure{0, 0, 0}));
    EXPECT_FALSE(walkFolder(dir.bytes() + "/missing"));
    writeFile(dir / "file", "x");
    EXPECT_FALSE(walkFolder(bytesOf(dir / "file"))) << "a file is no folder";
    for (int i = 0; i < 200; ++i) writeFile(dir / ("f" + std::to_string(i)), "");
    int asked = 0;
    // The folder holds 201 entries, so the probe is asked after 64 and again after 128. The second
    // answer is true, which ends the walk without a result, and it is not asked a third time.
    EXPECT_FALSE(walkFolder(dir.bytes(), [&] { return ++asked >= 2; }));
    EXPECT_EQ(asked, 2) << "asked every 64 entries";
    EXPECT_FALSE(walkFolder(dir.bytes(), [] { return true; })) << "and once at the end";
}

TEST(FolderSizeMeasurePolicy, NetworkVolumesOnlyWhenAllowed) {
    // Two mounts: a local disk at / and a network share at /mnt/share. A path is judged by the
    // mount that holds it, so /mnt/share/docs counts as network although it also lies below /.
    auto table = platform::parseMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/share rw - cifs //server/share rw\n");
    EXPECT_TRUE(canMeasure("/home/u", table, false));
    EXPECT_FALSE(canMeasure("/mnt/share/docs", table, false));
    EXPECT_TRUE(canMeasure("/mnt/share/docs", table, true));
}

TEST(FolderSizeCacheTest, DatesKeysReplacement) {
    FolderSizeCache c;
    const FolderMeasure m{10, 4096, 1};
    c.store("/tmp/x", at(100), m);
    EXPECT_EQ(c.lookup("/tmp/x", at(100)), m);
    EXPECT_EQ(c.lookup("/private/tmp/x", at(100)), m) << "one key for both spellings";
    // One nanosecond is enough to miss: the date has to be equal, not just close or newer.
    EXPECT_FALSE(c.lookup("/tmp/x", at(100) + 1ns)) << "any other date misses";
    EXPECT_EQ(c.lookup("/tmp/x", at(100)), m) << "and the entry stays";
    // Stored through the other spelling with a new date, this replaces the first entry, so the
    // count stays at 1.
    c.store("/private/tmp/x", at(200), FolderMeasure{20, 0, 2});
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.lookup("/tmp/x", at(200))->logical, 20);
    EXPECT_TRUE(c.containsKey("/private/Users/x") == false);
    // Other folders below /private can be stored and found under their full spelling.
    c.store("/private/Users/x", at(1), m);
    EXPECT_TRUE(c.containsKey("/private/Users/x"));
}

TEST(FolderSizeCacheTest, EvictionTakesTheLeastRecentFiveHundred) {
    FolderSizeCache c;
    auto key = [](int i) { return QByteArray("/f/") + QByteArray::number(i); };
    for (int i = 0; i < 5000; ++i) c.store(key(i), at(i), FolderMeasure{i, 0, 0});
    EXPECT_EQ(c.count(), 5000);
    ASSERT_TRUE(c.lookup(key(3), at(3))) << "a hit renews the entry";
    // The 5001st key goes over the limit and 500 entries leave: 5001 - 500 = 4501. Key 3 was
    // renewed by the lookup, so the oldest 500 are 0 to 2 and 4 to 500, and 501 is the first
    // untouched survivor.
    c.store(key(5000), at(5000), FolderMeasure{});
    EXPECT_EQ(c.count(), 4501);
    EXPECT_TRUE(c.containsKey(key(3)));
    EXPECT_FALSE(c.containsKey(key(0)));
    EXPECT_FALSE(c.containsKey(key(500)));
    EXPECT_TRUE(c.containsKey(key(501)));
    // Adds 499 more keys, which brings 4501 back to exactly 5000 without passing the limit.
    for (int i = 5001; i < 5500; ++i) c.store(key(i), at(i), FolderMeasure{});
    EXPECT_EQ(c.count(), 5000) << "the next eviction comes only after 500 new keys";
}

TEST(FolderSizeGateTest, ArrivalOrderAndPlacesPassedOn) {
    FolderSizeGate g(2);
    std::vector<int> admitted;
    // acquire runs its callback at once while a place is free and queues it otherwise, so the
    // vector shows the order of admission.
    for (int i = 0; i < 5; ++i) g.acquire([&, i] { admitted.push_back(i); });
    EXPECT_EQ(admitted, (std::vector<int>{0, 1}));
    EXPECT_EQ(g.running(), 2);
    EXPECT_EQ(g.waiting(), 3);
    g.release();
    EXPECT_EQ(admitted, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g.running(), 2) << "the place went straight to the waiter";
    // These two releases let in the last two waiters. The two after them find nobody waiting and
    // free the places, which makes five releases for five acquires.
    g.release();
    g.release();
    EXPECT_EQ(admitted, (std::vector<int>{0, 1, 2, 3, 4}));
    g.release();
    g.release();
    EXPECT_EQ(g.running(), 0);
    EXPECT_EQ(g.peak(), 2);
}

namespace {

// A walk the test releases folder by folder; it notes which folders it
// walked and whether its probe was ever true.
struct HeldWalk {
    std::mutex lock;
    std::condition_variable cv;
    // Gets one item for each walk, so a folder walked twice appears twice. Guarded by lock, like
    // released.
    QList<QByteArray> started;
    QSet<QByteArray> released;
    // Atomic because the test reads it without taking the lock.
    std::atomic<int> stoppedByProbe{0};
    // Tests fill this in before the walk that reads it begins. A stored std::nullopt stands for a
    // failed walk, while a folder without an entry gets a default measure.
    QHash<QByteArray, std::optional<FolderMeasure>> results;

    FolderSizeService::Walk walk() {
        return [this](const QByteArray& f, const std::function<bool()>& stop) -> std::optional<FolderMeasure> {
            std::unique_lock<std::mutex> g(lock);
            started.append(f);
            cv.notify_all();
            while (!released.contains(f)) {
                if (stop()) {
                    ++stoppedByProbe;
                    return std::nullopt;
                }
                // Waits in short steps because a cancellation does not signal the condition
                // variable; the probe has to be asked again. The lock is given up while waiting,
                // so other walks can start and release() can get in.
                cv.wait_for(g, 5ms);
            }
            // By default the size is the length of the path, so "/data/x" measures 7.
            return results.value(f, FolderMeasure{static_cast<std::int64_t>(f.size()), 0, 1});
        };
    }
    void release(const QByteArray& f) {
        std::lock_guard<std::mutex> g(lock);
        // The folder stays in the set, so a release may come before the walk starts, and one
        // release frees each walk of that folder.
        released.insert(f);
        cv.notify_all();
    }
    int startedCount() {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(started.size());
    }
};

struct Answer {
    // Kept apart from the value, because a cancelled or failed request also answers, only without
    // a measure.
    bool arrived = false;
    std::optional<FolderMeasure> value;
    FolderSizeService::Done fn() {
        // The callback holds a pointer to this object, so an Answer has to live until its answer
        // has arrived.
        return [this](std::optional<FolderMeasure> m) {
            arrived = true;
            value = m;
        };
    }
};

}  // namespace

TEST(FolderSizeServiceTest, CallersShareOneWalkAndTheCache) {
    HeldWalk w;
    FolderSizeCache cache;
    // The walk refers to w, so w is declared first and outlives the service.
    FolderSizeService s(cache, w.walk());
    Answer a, b, c;
    s.measure("/data/x", at(1), a.fn());
    s.measure("/data/x", at(1), b.fn());
    // Both requests are in before the walk is let go, so the second one joins a running job rather
    // than finding a cached result.
    ASSERT_TRUE(waitUntil([&] { return w.startedCount() == 1; }, 2s));
    w.release("/data/x");
    ASSERT_TRUE(waitUntil([&] { return a.arrived && b.arrived; }, 2s));
    EXPECT_EQ(w.startedCount(), 1);
    EXPECT_EQ(a.value, b.value);
    // Counts stored measures, not callers: two answers, one step.
    EXPECT_EQ(s.revision(), 1);
    EXPECT_EQ(s.jobCount(), 0);
    auto t = s.measure("/data/x", at(1), c.fn());
    EXPECT_TRUE(c.arrived) << "a cache hit answers at once";
    EXPECT_EQ(c.value, a.value);
    // Gives a wrongly started second walk time to show up before the counts are checked.
    spin(30ms);
    EXPECT_EQ(w.startedCount(), 1);
    EXPECT_EQ(s.revision(), 1);
}

TEST(FolderSizeServiceTest, CancellingOneCallerThenAll) {
    HeldWalk w;
    FolderSizeCache cache;
    // A limit of one place makes the second job wait at the gate, which the /queued part below
    // depends on.
    FolderSizeService s(cache, w.walk(), 1);
    // One of two callers cancelled while walking: the walk goes on.
    Answer a, b;
    auto ta = s.measure("/one", at(1), a.fn());
    s.measure("/one", at(1), b.fn());
    ASSERT_TRUE(waitUntil([&] { return w.startedCount() == 1; }, 2s));
    ta->cancel();
    // Cancelling the same request twice must count once. Counted twice, it would use up both
    // callers and stop the walk that b still waits for.
    ta->cancel();
    spin(20ms);
    EXPECT_FALSE(a.arrived) << "a cancelled caller hears back when the job ends";
    w.release("/one");
    ASSERT_TRUE(waitUntil([&] { return a.arrived && b.arrived; }, 2s));
    EXPECT_FALSE(a.value);
    EXPECT_TRUE(b.value);

    // The gate's one place is taken by /busy; every caller of /queued gives
    // up while it waits: the job leaves at once, never walks, and the
    // callers hear back only once it had its place.
    Answer busy, q1, q2;
    s.measure("/busy", at(1), busy.fn());
    ASSERT_TRUE(waitUntil([&] { return w.startedCount() == 2; }, 2s));
    auto t1 = s.measure("/queued", at(1), q1.fn());
    auto t2 = s.measure("/queued", at(1), q2.fn());
    // /busy is walking and /queued is waiting. The job of /queued stays after the first cancel
    // because q2 still wants it.
    EXPECT_EQ(s.jobCount(), 2);
    t1->cancel();
    EXPECT_EQ(s.jobCount(), 2);
    t2->cancel();
    EXPECT_EQ(s.jobCount(), 1) << "abandoned";
    spin(30ms);
    EXPECT_FALSE(q1.arrived);
    w.release("/busy");
    ASSERT_TRUE(waitUntil([&] { return q1.arrived && q2.arrived; }, 2s));
    EXPECT_FALSE(q1.value);
    EXPECT_FALSE(q2.value);
    EXPECT_EQ(w.startedCount(), 2) << "/queued was never walked";
    EXPECT_FALSE(cache.containsKey("/queued"));
    // An abandoned job has to give back the place it was handed, or the gate with its single place
    // would stay shut for later requests.
    EXPECT_EQ(s.gate().running(), 0);

    // The only caller cancelled while walking: the probe stops the walk.
    Answer only;
    // /long is not released by the test, so only the probe can end this walk.
    auto t3 = s.measure("/long", at(1), only.fn());
    ASSERT_TRUE(waitUntil([&] { return w.startedCount() == 3; }, 2s));
    t3->cancel();
    ASSERT_TRUE(waitUntil([&] { return only.arrived; }, 2s));
    EXPECT_FALSE(only.value);
    EXPECT_EQ(w.stoppedByProbe.load(), 1);
    EXPECT_EQ(s.revision(), 2) << "only /one and /busy were stored";
}

TEST(FolderSizeServiceTest, FailuresWalkAgainAndNewerDatesGetTheirOwnJob) {
    HeldWalk w;
    w.results.insert("/bad", std::nullopt);
    // Released in advance, so these walks end as soon as they start.
    w.release("/bad");
    FolderSizeCache cache;
    FolderSizeService s(cache, w.walk());
    for (int i = 1; i <= 2; ++i) {
        Answer a;
        s.measure("/bad", at(1), a.fn());
        ASSERT_TRUE(waitUntil([&] { return a.arrived; }, 2s));
        EXPECT_FALSE(a.value);
        // A failure is not kept in the cache: the second request for the same folder and date
        // walks again.
        EXPECT_EQ(w.startedCount(), i);
    }
    EXPECT_EQ(s.revision(), 0);

    Answer older, newer;
    w.results.insert("/d", FolderMeasure{1, 0, 1});
    s.measure("/d", at(1), older.fn());
    s.measure("/d", at(2), newer.fn());
    // Four starts are the two failed walks of /bad and two for /d. Both walks of /d are running
    // before either is released, so the dates do not share a job.
    ASSERT_TRUE(waitUntil([&] { return w.startedCount() == 4; }, 2s)) << "two jobs for two dates";
    w.release("/d");
    ASSERT_TRUE(waitUntil([&] { return older.arrived && newer.arrived; }, 2s));
    EXPECT_EQ(s.revision(), 2) << "each present measure raises the revision once";
}

TEST(FolderWalk, ABindMountOfAnAncestorIsNotWalkedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a bind mount";
    OpenTree t;
    std::filesystem::create_directories(t / "sub/loop");
    writeFile(t / "sub/f", std::string(10, 'f'));
    // A bind mount shows the same file system again and so keeps its device number, which means a
    // check for a change of device would not stop the walk here.
    if (::mount(t.root.c_str(), (t / "sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not allowed here";
    t.mounts.push_back(t / "sub/loop");
    auto m = walkFolder(QByteArray::fromStdString(t.root));
    ASSERT_TRUE(m);
    // Entering sub/loop would meet the root's content once more and count sub/f again, giving at
    // least 2 files and 20 bytes.
    EXPECT_EQ(m->fileCount, 1);
    EXPECT_EQ(m->logical, 10);
}
