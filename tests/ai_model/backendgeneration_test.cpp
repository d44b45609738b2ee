// SPDX-License-Identifier: GPL-3.0-or-later
// The backend generation and the slot probe.
#include "ai/backendgeneration.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

TEST(InferenceBackend, BumpsFromTwoThreadsAtOnceAllCount) {
    const auto before = InferenceBackend::generation();
    // Releases both threads together so that their loops overlap. Without it the first could
    // finish before the second starts, and a lost update would go unseen.
    std::barrier start(2);
    auto bumper = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 1000; ++i) InferenceBackend::bump();
    };
    std::thread a(bumper), b(bumper);
    a.join();
    b.join();
    // Compared with the value at the start, since the counter is shared by the whole process and
    // need not begin at zero.
    EXPECT_EQ(InferenceBackend::generation(), before + 2000);
}

TEST(ModelSlotProbe, MarksOnlyTheProbeOfItsOwnRun) {
    ModelSlotProbe::markMissed(nullptr);  // no probe: nothing happens

    auto mine = std::make_shared<ModelSlotProbe>();
    auto theirs = std::make_shared<ModelSlotProbe>();
    // The mark is made on another thread through a copy of the pointer, so it belongs to the probe
    // and not to the thread.
    std::thread child([probe = mine] { ModelSlotProbe::markMissed(probe); });
    child.join();
    EXPECT_TRUE(mine->missed());
    EXPECT_FALSE(theirs->missed());
}
