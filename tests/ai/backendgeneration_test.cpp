// SPDX-License-Identifier: GPL-3.0-or-later
// The backend generation, the slot probe and the usage flows.
#include "ai/backendgeneration.h"
#include "common/telemetry.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

// Checks a shared backend counter, a per-run probe and the one-shot reporting of telemetry flows,
// calling the static functions directly. Threads are used where the result must hold across them,
// and each is joined before its effect is read. The counter is compared with a value read at the
// start, so bumps made earlier in the process do not matter.
TEST(InferenceBackend, BumpsFromTwoThreadsAtOnceAllCount) {
    const auto before = InferenceBackend::generation();
    // Holds each thread until the other has arrived, so that their bumps overlap. Run one after
    // the other, they would reach before + 2000 even with a counter that loses concurrent updates.
    std::barrier start(2);
    auto bumper = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 1000; ++i) InferenceBackend::bump();
    };
    std::thread a(bumper), b(bumper);
    a.join();
    b.join();
    EXPECT_EQ(InferenceBackend::generation(), before + 2000);
}

TEST(ModelSlotProbe, MarksOnlyTheProbeOfItsOwnRun) {
    ModelSlotProbe::markMissed(nullptr);  // no probe: nothing happens

    auto mine = std::make_shared<ModelSlotProbe>();
    auto theirs = std::make_shared<ModelSlotProbe>();
    // The thread gets its own shared pointer to the same probe, so the mark it makes is visible
    // through `mine` after the join.
    std::thread child([probe = mine] { ModelSlotProbe::markMissed(probe); });
    child.join();
    EXPECT_TRUE(mine->missed());
    EXPECT_FALSE(theirs->missed());
}

TEST(Telemetry, FlowTimerReportsOnceWhicheverCopyFinishes) {
    std::vector<Telemetry::Event> sent;
    Telemetry::setSink([&](const Telemetry::Event& e) { sent.push_back(e); });
    struct Case {
        Telemetry::Flow flow;
        bool ok;
        std::optional<Telemetry::Reason> reason;
        const char* extra;
    };
    // A success ignores a given reason, as the second case shows; a failure without one is
    // reported as unknown.
    const Case cases[] = {
        {Telemetry::Flow::modelLoad, true, std::nullopt, "model_load.ok"},
        {Telemetry::Flow::modelLoad, true, Telemetry::Reason::internal, "model_load.ok"},
        {Telemetry::Flow::modelDownload, false, Telemetry::Reason::quota, "model_download.quota"},
        {Telemetry::Flow::fileMove, false, std::nullopt, "file_move.unknown"},
        {Telemetry::Flow::indexBuild, false, Telemetry::Reason::invalidInput, "index_build.invalid_input"},
    };
    for (const Case& c : cases) {
        sent.clear();
        const Telemetry::FlowTimer timer(c.flow);
        // The copy shares its finished state with `timer`: the first finish sends the event and
        // returns true, the second returns false and sends nothing.
        const Telemetry::FlowTimer copy = timer;
        EXPECT_TRUE(copy.finish(c.ok, c.reason));
        EXPECT_FALSE(timer.finish(true));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, "flow_result");
        EXPECT_EQ(sent[0].extra, c.extra);
        EXPECT_GE(sent[0].primary, 0);
    }
    // The sink refers to the local `sent`, so it must be removed before that vector goes away.
    Telemetry::setSink({});
    Telemetry::FlowTimer(Telemetry::Flow::extract).finish(true);  // no sink: dropped
}

TEST(Telemetry, ReasonsByWireNameAndByError) {
    EXPECT_EQ(Telemetry::reasonFromWire("invalid_input"), Telemetry::Reason::invalidInput);
    EXPECT_EQ(Telemetry::reasonFromWire("cancelled"), Telemetry::Reason::cancelled);
    // The enumerator's own spelling is not a wire name and gives no reason, just as empty text
    // does.
    EXPECT_EQ(Telemetry::reasonFromWire("invalidInput"), std::nullopt);
    EXPECT_EQ(Telemetry::reasonFromWire(""), std::nullopt);
    EXPECT_EQ(Telemetry::reasonFor(std::make_error_code(std::errc::permission_denied)), Telemetry::Reason::permission);
    EXPECT_EQ(Telemetry::reasonFor(std::make_error_code(std::errc::read_only_file_system)), Telemetry::Reason::permission);
    // A full disk is reported as internal, not as quota.
    EXPECT_EQ(Telemetry::reasonFor(std::make_error_code(std::errc::no_space_on_device)), Telemetry::Reason::internal);
}
