// SPDX-License-Identifier: GPL-3.0-or-later
// The layers' own threads end with their owners: a body is asked to stop and
// joined, one that overstays its grace is left behind without holding up the
// owner, and a process that returns from main while such work runs (a
// detached child's reaper, a stuck body) still exits at once and cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include "platform/ownedthread.h"
#include "platform/spawn.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(OwnedThread, StopWakesTheBodyAndJoinsIt) {
    auto woken = std::make_shared<std::atomic<bool>>(false);
    {
        platform::OwnedThread t(
            [woken](std::stop_token stop) {
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock<std::mutex> g(m);
                cv.wait(g, stop, [] { return false; });  // asleep until asked to stop
                *woken = true;
            },
            5s);
        const auto start = Clock::now();
        EXPECT_TRUE(t.stop());
        EXPECT_LT(Clock::now() - start, 2s);
        EXPECT_TRUE(*woken) << "joined: the body has returned";
        EXPECT_TRUE(t.stop()) << "a second stop answers the same";
    }
}

TEST(OwnedThread, ABodyThatOverstaysItsGraceIsLeftBehind) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    {
        platform::OwnedThread t(
            [release, finished](std::stop_token) {
                while (!*release) std::this_thread::sleep_for(5ms);  // deaf to the stop
                *finished = true;
            },
            100ms);
    }
    EXPECT_LT(Clock::now() - start, 2s) << "the owner went after the grace";
    EXPECT_FALSE(*finished);
    *release = true;
    for (int i = 0; i < 400 && !*finished; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(*finished) << "the body ran out on what it holds";
}

TEST(OwnedThread, ReturningFromMainWithWorkRunningExitsCleanly) {
    for (const char* mode : {"spawn", "stuck"}) {
        const auto start = Clock::now();
        platform::RunOptions options;
        options.deadline = 10s;
        const platform::RunResult r = platform::runProcess(EXIT_PROBE, {mode}, options);
        EXPECT_LT(Clock::now() - start, 5s) << mode << ": the exit waited";
        EXPECT_TRUE(r.succeeded()) << mode << ": status " << r.exitStatus << ", signal " << r.signal;
        if (const int child = std::atoi(r.output.c_str()); child > 0) ::kill(child, SIGKILL);
    }
}
