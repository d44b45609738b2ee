// SPDX-License-Identifier: GPL-3.0-or-later
// A program that returns from main while the GIO thread of platform/netmount
// runs (idle, or inside its first job) ends at once and cleanly: the thread
// is stopped and joined when the statics go.
#include <gtest/gtest.h>

#include "platform/spawn.h"

using namespace std::chrono_literals;

TEST(NetmountThread, ReturningFromMainWhileItRunsExitsCleanly) {
    for (const char* mode : {"idle", "busy"}) {
        const auto start = std::chrono::steady_clock::now();
        platform::RunOptions options;
        options.deadline = 20s;
        const platform::RunResult r = platform::runProcess(GIO_EXIT_PROBE, {mode}, options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << mode;
        EXPECT_TRUE(r.succeeded()) << mode << ": status " << r.exitStatus << ", signal " << r.signal << ", "
                                   << r.lastErrorLine;
    }
}
