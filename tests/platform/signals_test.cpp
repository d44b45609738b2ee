// SPDX-License-Identifier: GPL-3.0-or-later
// The termination watchdog: a process whose main thread is busy when SIGTERM
// comes still ends, with its last words said; one whose main thread took the
// signal gets a second span for its own orderly end; without a signal
// nothing happens, and the watchdog sleeps without waking while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Runs the child's script in a fork, its main thread spinning afterwards;
// the child's exit status and how long after the fork it ended (or absent
// when it still ran at the limit, then it is killed).
struct Ended {
    std::optional<int> status;
    std::chrono::milliseconds after{0};
};

template <class Script>
pid_t startChild(Script script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        script();
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;  // busy, never back in an event loop
    }
    return pid;
}

template <class Script>
Ended runChild(Script script, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const pid_t pid = startChild(script);
    Ended e;
    while (Clock::now() - start < limit) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            e.after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
            else e.status = -1;
            return e;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return e;
}

}  // namespace

TEST(TerminationWatchdog, EndsABusyProcessAfterTheDeadline) {
    const fs::path marker = fs::temp_directory_path() / ("watchdog-" + std::to_string(::getpid()));
    fs::remove(marker);
    struct Case {
        const char* what;
        bool signal;
        bool taken;
        std::chrono::milliseconds earliest, latest;  // the child's end, or absent past `latest`
        bool ends;
    } cases[] = {
        {"busy main thread", true, false, 300ms, 2500ms, true},
        {"main thread took the signal", true, true, 600ms, 2500ms, true},
        {"no signal", false, false, 0ms, 1200ms, false},
    };
    for (const Case& c : cases) {
        fs::remove(marker);
        const Ended e = runChild(
            [&] {
                platform::armTerminationWatchdog(300ms, [&] { std::ofstream(marker) << "said\n"; });
                if (c.signal) ::raise(SIGTERM);
                if (c.taken) platform::terminationTaken();
            },
            c.latest);
        if (!c.ends) {
            EXPECT_FALSE(e.status) << c.what;
            EXPECT_FALSE(fs::exists(marker)) << c.what;
            continue;
        }
        ASSERT_TRUE(e.status) << c.what << ": still running";
        EXPECT_EQ(*e.status, 0) << c.what;
        EXPECT_GE(e.after, c.earliest) << c.what;
        EXPECT_TRUE(fs::exists(marker)) << c.what << ": the last words ran";
    }
    fs::remove(marker);
}

namespace {

// How often the threads of `pid` other than its main thread went to sleep
// and woke again so far (its main thread only spins).
long wakesOfOtherThreads(pid_t pid) {
    long sum = 0;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
        if (task.path().filename() == std::to_string(pid)) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stol(line.substr(24));
    }
    return sum;
}

}  // namespace

TEST(TerminationWatchdog, SleepsWithoutWakingWhileItWaits) {
    struct Case {
        const char* what;
        bool signal;
    } cases[] = {
        {"waiting for a signal", false},
        {"in the span after a signal the main thread took", true},
    };
    for (const Case& c : cases) {
        const pid_t pid = startChild([&] {
            platform::armTerminationWatchdog(60s);
            if (c.signal) {
                platform::terminationTaken();
                ::raise(SIGTERM);
            }
        });
        std::this_thread::sleep_for(300ms);  // the thread has started and gone to sleep
        const long before = wakesOfOtherThreads(pid);
        std::this_thread::sleep_for(1000ms);
        const long after = wakesOfOtherThreads(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_LE(after - before, 1) << c.what;
    }
}
