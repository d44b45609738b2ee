// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded run of the crash harness: the child is SIGKILLed at random
// moments while it copies, replaces and moves, and while it undoes a move
// across volumes; after the launch recovery
// every original is still somewhere intact. The seed is printed so that a
// failing round can be run again (bench_fileops_crash runs it long).
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crashharness.h"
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

}  // namespace
