// SPDX-License-Identifier: GPL-3.0-or-later
// Tracker as a whole-computer search source. The query text holds only
// parameters; the live test (tests/platform/tracker_live.sh starts a
// private tracker-miner-fs-3 over a fixture folder and runs it) finds a
// name, a text, and a word with a quote, a brace and a backslash literally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/trackersearch.h"

using namespace platform::metasearch;

TEST(TrackerQuery, HoldsOnlyParameters) {
    const std::string q = trackerQueryText(2, true, 50);
    EXPECT_NE(q.find("~w0"), std::string::npos);
    EXPECT_NE(q.find("~w1"), std::string::npos);
    EXPECT_NE(q.find("fts:match ~fts"), std::string::npos);
    EXPECT_NE(q.find("LIMIT 50"), std::string::npos);
    EXPECT_EQ(trackerQueryText(1, false, 5).find("fts"), std::string::npos) << "names only";
    EXPECT_FALSE(trackerSearch({}).answered) << "nothing to ask";
}

TEST(TrackerLive, NamesTextAndWordsTakenLiterally) {
    const char* root = std::getenv("BRINDLEX_TRACKER_LIVE_ROOT");
    if (!root) GTEST_SKIP() << "run by tracker_live.sh, beside a private tracker-miner-fs-3";
    auto names = [](const TrackerOutcome& o) {
        std::vector<std::string> out;
        for (const auto& p : o.paths) out.push_back(std::filesystem::path(p).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const TrackerOutcome byName = trackerSearch({{"ANNUAL", "report"}, "", 10, false});
    ASSERT_TRUE(byName.answered) << byName.error;
    EXPECT_EQ(names(byName), std::vector<std::string>{"annual report.txt"});

    const TrackerOutcome odd = trackerSearch({{"we\"ird}x\\"}, "", 10, false});
    ASSERT_TRUE(odd.answered) << odd.error;
    EXPECT_EQ(names(odd), std::vector<std::string>{"we\"ird}x\\name.txt"});
    const TrackerOutcome injected = trackerSearch({{"\") } } SELECT ?x { ?x a rdfs:Resource . FILTER(\"\" = \""}, "", 10, false});
    EXPECT_TRUE(injected.answered) << injected.error;
    EXPECT_TRUE(injected.paths.empty()) << "a word never becomes query text";

    const TrackerOutcome byText = trackerSearch({{"penalty"}, "\"penalty\"*", 10, false});
    ASSERT_TRUE(byText.answered) << byText.error;
    EXPECT_EQ(names(byText), std::vector<std::string>{"lease.txt"});
}
