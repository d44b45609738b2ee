// SPDX-License-Identifier: GPL-3.0-or-later
// The window's answer for one file: the folder offer resolved against the
// listed folders, the peek that never reports, one report per analysis, and
// a lookup cancelled in its pause that starts nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ai/cache/scenariocache.h"
#include "browserstate/proposallookup.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Checks the window's proposal for a single file, from analysis to folder offer and telemetry.
// SetUp lists folder A with one invoice and three folders, and installs a cache whose compute step
// counts its calls and returns a fixed match. proposal() waits for its pause, runs the analysis
// and stores it; cachedProposal() only reads what is stored. Both then replace the recogniser's
// folder hint with a listed folder that fits. The telemetry sink and the defaults are shared by
// the process, so TearDown resets what SetUp changed there.
class ScenarioProposalTest : public ::testing::Test {
protected:
    Rig rig;
    QByteArray A = rig.mkdir("A");
    PaneState* pane = nullptr;
    QByteArray invoice = A + "/发票.pdf";
    int analysed = 0;
    std::vector<std::string> sent;

    void SetUp() override {
        // The listing is fake, but the file also exists on disk.
        std::ofstream(invoice.toStdString()) << "invoice";
        rig.lister.set(A, DirectoryListing{{file(A, "发票.pdf"), folder(A, "2023"), folder(A, "2024发票"),
                                            folder(A, "发票归档")},
                                           std::nullopt});
        pane = rig.singlePane(A);
        pane->navigate(A);
        ASSERT_TRUE(waitUntil([&] { return pane->phase().kind == LoadPhase::Kind::loaded && !pane->running; }));
        ScenarioCache::Options o;
        o.compute = [this](const std::string&, const std::string&, bool, std::stop_token) {
            ++analysed;
            ScenarioAnalysis a;
            a.src = "text";
            a.match.kind = ScenarioKind::invoice;
            a.match.conf = ScenarioMatch::Conf::high;
            a.match.bucketKeywords = {"发票"};
            a.match.folderHint = "发票";
            return std::optional(a);
        };
        // The job runs inside the call that hands it over, so no thread is involved and the
        // counter needs no lock.
        o.runInBackground = [](ScenarioCache::Job job) { job(); };
        rig.window->scenarioStore = std::make_shared<ScenarioCache>(o);
        platform::Defaults::standard().setBool("telemetryEnabled", true);
        Telemetry::setSink([this](const std::string&, const std::string& body) { sent.push_back(body); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it must be gone before the fixture is destroyed.
        Telemetry::setSink({});
        platform::Defaults::standard().remove("telemetryEnabled");
    }
    int reports() const {
        int n = 0;
        // Each comparison adds 0 or 1; bodies about other events are not counted.
        for (const std::string& body : sent) n += body.find("scenario_detected") != std::string::npos;
        return n;
    }
};

TEST_F(ScenarioProposalTest, MatchingFolderSkipsFilesAndTakesTheFirstListedFolder) {
    // The order of the listing decides, not that of the keywords: with receipt before invoice,
    // Invoices still wins because it is listed first. Case is ignored, and a file whose name fits
    // is passed over, so the first case skips the PDF and 2023 and gives 2024发票. No keywords means
    // no folder.
    struct Case {
        std::vector<std::string> keywords;
        QList<FileItem> items;
        std::optional<std::string> folder;
    } cases[] = {
        {{"发票"}, {file(A, "发票.pdf"), folder(A, "2023"), folder(A, "2024发票"), folder(A, "发票归档")}, "2024发票"},
        {{"invoice"}, {folder(A, "Invoices")}, "Invoices"},
        {{"receipt", "invoice"}, {folder(A, "Invoices"), folder(A, "receipts")}, "Invoices"},
        {{}, {folder(A, "Invoices")}, std::nullopt},
        {{"合同"}, {folder(A, "Invoices"), file(A, "合同.pdf")}, std::nullopt},
    };
    for (const Case& c : cases) {
        pane->setItems(c.items);
        EXPECT_EQ(rig.window->matchingFolder(c.keywords), c.folder) << (c.keywords.empty() ? "" : c.keywords[0]);
    }
}

TEST_F(ScenarioProposalTest, PeekNeverReportsAndTheLookupReportsOnce) {
    EXPECT_FALSE(rig.window->cachedProposal(invoice)) << "nothing stored yet";
    std::optional<ScenarioMatch> got;
    auto lookup = rig.window->proposal(invoice, 5, [&](std::optional<ScenarioMatch> m) { got = m; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    // The analysis itself said 发票; the first listed folder containing that keyword took its place.
    EXPECT_EQ(got->folderHint, std::optional<std::string>("2024发票"));
    EXPECT_EQ(reports(), 1);

    std::optional<ScenarioMatch> peek = rig.window->cachedProposal(invoice);
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->folderHint, std::optional<std::string>("2024发票"));
    bool again = false;
    auto second = rig.window->proposal(invoice, 5, [&](std::optional<ScenarioMatch> m) { again = m.has_value(); });
    // Checked straight after the call, without a wait: the callback has already run by the time
    // proposal() returns.
    EXPECT_TRUE(again) << "a stored analysis answers before the pause";
    EXPECT_EQ(reports(), 1) << "one report per stored analysis";
    EXPECT_EQ(analysed, 1);

    // The folder is looked up at each read and not stored with the analysis, so changing the
    // listing changes the hint without a new analysis.
    pane->setItems({file(A, "发票.pdf")});
    EXPECT_EQ(rig.window->cachedProposal(invoice)->folderHint, std::optional<std::string>("发票"))
        << "without a listed folder the recogniser's hint stays";
}

TEST_F(ScenarioProposalTest, ACancelDuringThePauseStartsNothing) {
    bool called = false;
    auto lookup = rig.window->proposal(invoice, 30, [&](std::optional<ScenarioMatch>) { called = true; });
    lookup->cancel();
    // The wait of 80 is longer than the pause of 30, so a lookup that ignored the cancel would
    // have run by now.
    settle(80);
    EXPECT_FALSE(called);
    EXPECT_EQ(analysed, 0);
    EXPECT_FALSE(rig.window->cachedProposal(invoice));
}

TEST_F(ScenarioProposalTest, AnotherModelMissesTheStoredAnalysis) {
    std::optional<ScenarioMatch> got;
    auto lookup = rig.window->proposal(invoice, 0, [&](std::optional<ScenarioMatch> m) { got = m; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    // The model preference is part of what a stored analysis has to match. The entry is missed,
    // not deleted: once the preference is removed, the same analysis is found again.
    platform::Defaults::standard().setText("preferredModel", "other");
    EXPECT_FALSE(rig.window->cachedProposal(invoice));
    platform::Defaults::standard().remove("preferredModel");
    EXPECT_TRUE(rig.window->cachedProposal(invoice));
}
