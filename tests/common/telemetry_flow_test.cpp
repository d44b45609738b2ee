// SPDX-License-Identifier: GPL-3.0-or-later
// A flow timer reports its flow once, whichever copy finishes first, with the
// flow's wire name and the outcome in the event's extra text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/telemetry.h"
#include "platform/defaults.h"

namespace T = brindlex::Telemetry;

// Finishes two copies of one timer for each case and reads back the JSON that the sink captured,
// so one pass covers both the state the copies share and the text built from flow, outcome and
// reason.
TEST(TelemetryFlows, AFlowIsReportedOnceWithItsOutcome) {
    auto& defaults = platform::Defaults::standard();
    defaults.setBool("telemetryEnabled", true);
    std::vector<nlohmann::json> sent;
    // The sink holds a reference to sent, so it has to be replaced before this test returns.
    // Bodies for other paths are ignored.
    T::setSink([&](const std::string& path, const std::string& body) {
        if (path == "/api/telemetry") sent.push_back(nlohmann::json::parse(body)["events"][0]);
    });
    struct Case {
        T::Flow flow;
        bool ok;
        std::optional<T::Reason> reason;
        const char* extra;
    };
    // A reason counts only on failure: modelLoad with ok true and Reason::internal still gives
    // "model_load.ok", while a failure without a reason gives "unknown".
    const Case cases[] = {
        {T::Flow::modelLoad, true, std::nullopt, "model_load.ok"},
        {T::Flow::modelLoad, true, T::Reason::internal, "model_load.ok"},
        {T::Flow::modelDownload, false, T::Reason::quota, "model_download.quota"},
        {T::Flow::fileMove, false, std::nullopt, "file_move.unknown"},
        {T::Flow::indexBuild, false, T::Reason::invalidInput, "index_build.invalid_input"},
    };
    for (const Case& c : cases) {
        sent.clear();
        T::FlowTimer timer(c.flow);
        T::FlowTimer copy = timer;
        EXPECT_TRUE(copy.finish(c.ok, c.reason));
        // The original must see that its copy has finished, although it passes a different
        // outcome.
        EXPECT_FALSE(timer.finish(true));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["type"], "flow_result");
        EXPECT_EQ(sent[0]["extra"], c.extra);
        EXPECT_GE(sent[0]["primary"].get<double>(), 0);
    }
    T::setSink({});
    T::FlowTimer(T::Flow::extract).finish(true);  // no sink: nothing to call
    defaults.remove("telemetryEnabled");
    defaults.remove("telemetryDeviceID");
}
