// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded run of the crash harness: the child is SIGKILLed at random
// moments while it copies, replaces and moves, and while it undoes a move
// across volumes; after the launch recovery
// every original is still somewhere intact. The seed is printed so that a
// failing round can be run again (bench_fileops_crash runs it long). And a
// copy of a selection cut short before each of its writes in turn.
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crashharness.h"
#include "fileops/executor.h"
#include "fileops/templedger.h"
#include "platform/fs.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

class CrashTest : public fileops_test::TempTree {};

TEST_F(CrashTest, EveryOriginalSurvivesAKillAndRecovery) {
    auto shm = fileops_test::shmFolder();
    if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
    fs::path t = *shm;
    crashharness::Options o;
    o.seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count() % 100000);
    if (const char* fixed = std::getenv("BRINDLEX_CRASH_SEED")) o.seed = static_cast<unsigned>(std::atoi(fixed));
    o.rounds = 8;
    o.disk = dir;
    o.shm = t;
    std::printf("crash harness seed %u (BRINDLEX_CRASH_SEED=%u repeats it)\n", o.seed, o.seed);
    crashharness::Report r = crashharness::run(o);
    fs::remove_all(t);
    EXPECT_EQ(r.rounds, o.rounds);
    for (const auto& p : r.problems) ADD_FAILURE() << p;
    std::printf("%d of %d rounds killed mid-way\n", r.killedMidway, r.rounds);
}

// The writes a child may make before it dies: each changing call counts
// one, and the call numbered `gLeft` ends the process before it happens.
int gLeft = 0;
platform::FsSyscalls gReal;

void writeAllowed() {
    if (--gLeft == 0) ::_exit(0);
}

void dieBeforeWrite(int n) {
    gLeft = n;
    gReal = platform::fsSyscalls();
    auto& t = platform::fsSyscalls();
    t.openat = [](int d, const char* p, int f, unsigned m) {
        if (f & (O_CREAT | O_WRONLY | O_RDWR)) writeAllowed();
        return gReal.openat(d, p, f, m);
    };
    t.mkdirat = [](int d, const char* p, unsigned m) { return writeAllowed(), gReal.mkdirat(d, p, m); };
    t.unlinkat = [](int d, const char* p, int f) { return writeAllowed(), gReal.unlinkat(d, p, f); };
    t.renameat = [](int a, const char* p, int b, const char* q) { return writeAllowed(), gReal.renameat(a, p, b, q); };
    t.renameat2 = [](int a, const char* p, int b, const char* q, unsigned f) {
        return writeAllowed(), gReal.renameat2(a, p, b, q, f);
    };
    t.write = [](int fd, const void* b, unsigned long n) { return writeAllowed(), gReal.write(fd, b, n); };
    t.pwrite = [](int fd, const void* b, unsigned long n, long long o) { return writeAllowed(), gReal.pwrite(fd, b, n, o); };
    t.copy_file_range = [](int i, long long* io, int o, long long* oo, unsigned long n, unsigned f) {
        return writeAllowed(), gReal.copy_file_range(i, io, o, oo, n, f);
    };
    t.fchmod = [](int fd, unsigned m) { return writeAllowed(), gReal.fchmod(fd, m); };
    t.futimens = [](int fd, const struct ::timespec* ts) { return writeAllowed(), gReal.futimens(fd, ts); };
}

// The item and everything below it, relative names with their bytes.
std::set<std::pair<std::string, std::string>> contents(const fs::path& item) {
    std::set<std::pair<std::string, std::string>> out;
    if (!fs::is_directory(item)) return {{"", fileops_test::slurp(item)}};
    for (const auto& e : fs::recursive_directory_iterator(item))
        out.emplace(fs::relative(e.path(), item).string(), e.is_directory() ? "/" : fileops_test::slurp(e.path()));
    return out;
}

// Several items copied as one task share one working folder and one ledger
// record. The copy is cut short before each of its writes in turn (the
// record, the folder, each file's creation, data, metadata and rename, the
// clean-up); after the launch recovery the destination holds only whole
// copies under their own names, no working folder and no record, and the
// sources are as they were.
TEST_F(CrashTest, ASelectionCutShortBeforeAnyWriteLeavesOnlyWholeCopies) {
    fs::create_directories(dir / "src" / "sub");
    fileops_test::put(dir / "src" / "a", "alpha");
    fileops_test::put(dir / "src" / "b", std::string(300000, 'b'));
    fileops_test::put(dir / "src" / "sub" / "c", "gamma");
    const std::vector<std::string> names{"a", "b", "sub"};
    std::map<std::string, std::set<std::pair<std::string, std::string>>> before;
    for (const auto& n : names) before[n] = contents(dir / "src" / n);
    bool finished = false;
    for (int cut = 1; !finished && cut < 400; ++cut) {
        fs::remove_all(dir / "dst");
        fs::create_directories(dir / "dst");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dieBeforeWrite(cut);
            brindlex::FileOps::TransferState s(brindlex::TransferMode::copy);
            for (const auto& n : names)
                brindlex::FileOps::executeTransfer(
                    {fileops_test::bytes(dir / "src" / n), fileops_test::bytes(dir / "dst" / n), false}, s);
            ::_exit(s.failures.empty() ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 4) << "cut " << cut;
        finished = WEXITSTATUS(status) == 3;
        brindlex::TempLedger::restore(brindlex::TempLedger::prepareRecovery(), brindlex::RecoveryChoice::restore);

        for (const auto& n : names) EXPECT_EQ(contents(dir / "src" / n), before[n]) << "cut " << cut << ": " << n;
        for (const auto& e : fs::directory_iterator(dir / "dst")) {
            const std::string n = e.path().filename().string();
            ASSERT_TRUE(before.count(n)) << "cut " << cut << ": " << n << " left in the destination";
            EXPECT_EQ(contents(e.path()), before[n]) << "cut " << cut << ": " << n << " is not whole";
        }
        EXPECT_TRUE(brindlex::TempLedger::entries().empty()) << "cut " << cut;
        if (finished) {
            for (const auto& n : names) EXPECT_TRUE(fs::exists(dir / "dst" / n)) << n;
        }
    }
    EXPECT_TRUE(finished);
}

}  // namespace
