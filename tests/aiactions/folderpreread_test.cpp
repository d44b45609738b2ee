// SPDX-License-Identifier: GPL-3.0-or-later
// The folder pre-read over an analysis cache whose runs the test holds and
// releases itself: one file at a time on the background lane, only for the
// active pane's listing, stopped by a newer listing, a closed tab or a
// closed window, and nothing at all while the setting is off.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include <QTest>

#include "ai/cache/scenariocache.h"
#include "aiactions/folderpreread.h"
#include "browserstate/panestate.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "support.h"

using namespace fwtest;

namespace {

class FolderPreReadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        platform::Defaults::standard().setBool("preReadEnabled", true);
        platform::Defaults::standard().setBool("telemetryEnabled", true);
        Telemetry::setSink([this](const std::string&, const std::string& body) {
            if (body.find("scenario_detected") != std::string::npos) ++reports;
        });
        ScenarioCache::Options o;
        o.compute = [this](const std::string& path, const std::string&, bool allowDownload, std::stop_token) {
            analysed.push_back(std::filesystem::path(path).filename().string());
            sawDownload = sawDownload || allowDownload;
            ScenarioAnalysis a;
            a.src = "text";
            if (path.find("发票") != std::string::npos) {
                a.match.kind = ScenarioKind::invoice;
                a.match.conf = ScenarioMatch::Conf::high;
            }
            return std::optional(a);
        };
        o.runInBackground = [this](ScenarioCache::Job j) { ordinary.push_back(std::move(j)); };
        o.runBehind = [this](ScenarioCache::Job j) { behind.push_back(std::move(j)); };
        window->scenarioStore = std::make_shared<ScenarioCache>(o);
        installFolderPreRead(*window);
    }
    void TearDown() override {
        Telemetry::setSink({});
        platform::Defaults::standard().remove("telemetryEnabled");
        platform::Defaults::standard().remove("preReadEnabled");
        WindowTest::TearDown();
    }
    // Runs one held background analysis and lets its result and the next
    // step arrive; false when none was held.
    bool runOne() {
        if (behind.empty()) return false;
        EXPECT_EQ(behind.size(), 1u) << "one file at a time";
        auto job = std::move(behind.front());
        behind.pop_front();
        job();
        QTest::qWait(20);
        return true;
    }
    void runAll() {
        while (runOne()) {
        }
    }
    bool cached(const std::string& rel) {
        return window->scenarioStore->cachedAnalysis(at(rel).toStdString(), "qwen2.5:7b", false).has_value();
    }

    std::vector<std::string> analysed;
    std::deque<ScenarioCache::Job> ordinary, behind;
    int reports = 0;
    bool sawDownload = false;
};

}  // namespace

TEST_F(FolderPreReadTest, AListedFolderIsReadOneFileAtATimeAndOnlyItsReadableFiles) {
    put("w/a.txt", "a");
    put("w/发票.pdf", "invoice");
    put("w/.hidden.txt", "h");
    put("w/main.cpp", "int main;");
    put("w/sub/inner.txt", "i");
    show("w");
    EXPECT_EQ(window->preReadGen(), 1);
    runAll();
    EXPECT_EQ(std::set<std::string>(analysed.begin(), analysed.end()), (std::set<std::string>{"a.txt", "发票.pdf"}));
    EXPECT_EQ(analysed.size(), 2u);
    EXPECT_TRUE(ordinary.empty());
    EXPECT_FALSE(sawDownload);
    EXPECT_TRUE(cached("w/a.txt"));
    EXPECT_TRUE(cached("w/发票.pdf"));
    // The recognised document is reported once though nobody selected it.
    EXPECT_EQ(reports, 1);
    // Coming back finds everything analysed: nothing is queued, and a
    // selection's peek answers at once without a second report.
    window->activePane()->load(true);
    ASSERT_TRUE(waitUntil([&] { return !window->activePane()->running; }));
    EXPECT_EQ(window->preReadGen(), 2);
    EXPECT_TRUE(behind.empty());
    EXPECT_TRUE(window->cachedProposal(at("w/发票.pdf")).has_value());
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(analysed.size(), 2u);
}

TEST_F(FolderPreReadTest, OffNothingRunsAndTheGenerationStays) {
    put("w/a.txt", "a");
    for (bool stored : {false, true}) {
        if (stored)
            platform::Defaults::standard().setBool("preReadEnabled", false);
        else
            platform::Defaults::standard().remove("preReadEnabled");
        show("w");
        EXPECT_EQ(window->preReadGen(), 0) << stored;
        EXPECT_TRUE(behind.empty()) << stored;
    }
    EXPECT_TRUE(analysed.empty());
}

// A newer listing of the active pane makes the run stale: the file in hand
// is finished and kept, the rest is left; a folder with nothing to read
// still stops the earlier run; the next folder gets a run of its own.
TEST_F(FolderPreReadTest, ANewerListingStopsTheRunAfterTheFileInHand) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/c.txt", "c");
    put("dirs/x/y.txt", "y");
    put("dirs/.z", "z");
    put("v/d.txt", "d");
    PaneState* pane = show("w");
    ASSERT_EQ(behind.size(), 1u);
    // The first file is being read while the user moves on.
    pane->navigate(at("dirs"));
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->current() == at("dirs"); }));
    EXPECT_EQ(window->preReadGen(), 2);
    runAll();
    EXPECT_EQ(analysed.size(), 1u);
    EXPECT_TRUE(cached("w/" + analysed[0]));
    pane->navigate(at("v"));
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->current() == at("v"); }));
    runAll();
    EXPECT_EQ(analysed, (std::vector<std::string>{analysed[0], "d.txt"}));
}

TEST_F(FolderPreReadTest, AListingOfAPaneThatIsNotActiveStartsNothing) {
    put("w/a.txt", "a");
    put("v/b.txt", "b");
    show("w");
    runAll();
    ASSERT_EQ(analysed.size(), 1u);
    PaneSlot second;
    second.tabs.append(window->makePane(at("v")));
    QList<PaneSlot> both = window->paneSlots();
    both.append(second);
    window->setPaneSlots(both);
    ASSERT_EQ(window->activeIndex(), 0);
    const long long gen = window->preReadGen();
    PaneState* other = window->panes().last();
    other->load(false);
    ASSERT_TRUE(waitUntil([&] { return !other->running && !other->items().isEmpty(); }));
    EXPECT_EQ(window->preReadGen(), gen);
    EXPECT_TRUE(behind.empty());
}

// A closed tab ends its run at the next step; so does a closed window,
// whose cache goes with it while an analysis is still out (run under the
// address sanitizer in its build).
TEST_F(FolderPreReadTest, AClosedTabOrWindowEndsTheRun) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    PaneState* pane = show("w");
    ASSERT_EQ(behind.size(), 1u);
    window->rememberClosedTab(pane, 0, 0, 10);
    runAll();
    EXPECT_EQ(analysed.size(), 1u);

    pane = show("w");
    runAll();  // the remaining file
    put("v/c.txt", "c");
    put("v/d.txt", "d");
    pane->navigate(at("v"));
    ASSERT_TRUE(waitUntil([&] { return !pane->running && behind.size() == 1; }));
    const std::size_t before = analysed.size();
    window.reset();
    auto job = std::move(behind.front());
    behind.pop_front();
    job();  // stopped with its cache: it reads nothing
    QTest::qWait(30);
    EXPECT_EQ(analysed.size(), before);
    EXPECT_TRUE(behind.empty());
    EXPECT_TRUE(ordinary.empty());
}

// The selection's own lookup for a file the run has not reached is not
// held by the run: it goes the ordinary road.
TEST_F(FolderPreReadTest, TheSelectionsLookupGoesPastTheRun) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    show("w");
    ASSERT_EQ(behind.size(), 1u);
    std::optional<ScenarioMatch> got;
    bool ended = false;
    const QByteArray last = window->activePane()->items().last().url;
    auto lookup = window->proposal(last, 0, [&](std::optional<ScenarioMatch> m) {
        got = m;
        ended = true;
    });
    ASSERT_TRUE(waitUntil([&] { return !ordinary.empty(); }));
    auto job = std::move(ordinary.front());
    ordinary.pop_front();
    job();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(got.has_value());
    // The run then finds that file analysed and reads only the other.
    runAll();
    EXPECT_EQ(analysed.size(), 2u);
}
