// SPDX-License-Identifier: GPL-3.0-or-later
// runToEnd: how a child ended, and the deadline after which it is killed.
#include <gtest/gtest.h>

#include "platform/spawn.h"

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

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
        const std::vector<std::string> args(c.argv.begin() + 1, c.argv.end());
        const platform::RunResult r = platform::runToEnd(c.argv[0], args, c.deadline);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
        EXPECT_EQ(r.succeeded(), c.succeeded) << c.what;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(r.signal, c.signal) << c.what;
        EXPECT_EQ(r.timedOut, c.timedOut) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}
