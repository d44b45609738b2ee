// SPDX-License-Identifier: GPL-3.0-or-later
// runToEnd: how a child ended, and the deadline after which it is killed;
// spawnDetached: children that end are reaped, a start failure is its errno.
#include <gtest/gtest.h>

#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Two ways of starting a program are checked against real children of /bin/sh and /bin/sleep. The
// first test blocks in runToEnd and compares every field of the result with a table row. The
// second gets only a pid back from spawnDetached, so it polls /proc until the entry of each child
// is gone.
TEST(Spawn, RunToEndTellsHowTheChildEnded) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::chrono::milliseconds deadline;
        bool succeeded;
        int exitStatus;
        int signal;
        bool timedOut;
        int err;
    };
    const Case cases[] = {
        {"success", {"/bin/sh", "-c", "exit 0"}, 10s, true, 0, 0, false, 0},
        {"failure status", {"/bin/sh", "-c", "exit 3"}, 10s, false, 3, 0, false, 0},
        {"aborted", {"/bin/sh", "-c", "kill -ABRT $$"}, 10s, false, -1, SIGABRT, false, 0},
        {"past the deadline", {"/bin/sh", "-c", "sleep 30"}, 200ms, false, -1, SIGKILL, true, 0},
        {"no such program", {"/nonexistent/program"}, 10s, false, -1, 0, false, ENOENT},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        // The program is passed apart from its arguments: the row "exit 3" gives {"-c", "exit 3"}.
        const std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
        const platform::RunResult r = platform::runToEnd(c.argv[0], args, c.deadline);
        // 5 s lies between the 200 ms deadline and the 30 s sleep, so that row passes only if the
        // child is killed, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
        EXPECT_EQ(r.succeeded(), c.succeeded) << c.what;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(r.signal, c.signal) << c.what;
        EXPECT_EQ(r.timedOut, c.timedOut) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(Spawn, DetachedChildrenAreReapedWhenTheyEnd) {
    std::vector<pid_t> children;
    for (const char* status : {"0", "3", "0"}) {
        const platform::SpawnResult r = platform::spawnDetached("/bin/sh", {"-c", std::string("exit ") + status});
        ASSERT_TRUE(r.ok()) << r.err;
        children.push_back(r.pid);
    }
    // Still running when the call returns, and no other spawn follows until the loop is over: its
    // reaping cannot hang on a later start.
    const platform::SpawnResult later = platform::spawnDetached("/bin/sleep", {"0.3"});
    ASSERT_TRUE(later.ok());
    children.push_back(later.pid);
    // A zombie keeps its /proc entry until it is reaped.
    const auto gone = [](pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); };
    for (pid_t pid : children) {
        // At most 250 * 20 ms = 5 s for each child.
        for (int i = 0; i < 250 && !gone(pid); ++i) std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(gone(pid)) << "child " << pid << " left a zombie";
    }
    EXPECT_EQ(platform::spawnDetached("/nonexistent/program", {}).err, ENOENT);
    EXPECT_EQ(platform::spawnDetached("relative/program", {}).err, ENOENT);
}
