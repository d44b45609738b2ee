// SPDX-License-Identifier: GPL-3.0-or-later
// A selected file's proposal written into its row: after the pause, only
// for one file, only while the brain can name, and never for a selection
// that has moved on.
#include <gtest/gtest.h>

#include <deque>

#include <QTest>

#include "aiactions/selectionproposal.h"
#include "browserstate/panestate.h"
#include "scriptedanalysis.h"
#include "support.h"

using namespace fwtest;

namespace {

class SelectionProposalTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ScenarioCache::Options o;
        o.compute = scriptedAnalysis(analysed);
        window->scenarioStore = std::make_shared<ScenarioCache>(o);
    }

    std::unique_ptr<SelectionProposal> make() {
        SelectionProposal::Options o;
        o.ready = [this] {
            ++readyAsked;
            return ready;
        };
        o.propose = [](const QByteArray& path, const ScenarioAnalysis& a, std::stop_token) {
            Proposal p;
            p.url = path;
            p.oldName = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
            p.newName = QStringLiteral("2024-05-01_报告.txt");
            p.confidence = QStringLiteral("high");
            p.reason = QString::fromStdString(a.text).left(7);
            p.changed = true;
            return p;
        };
        o.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        o.model = [] { return std::string("m"); };
        o.debounceMs = 20;
        return std::make_unique<SelectionProposal>(*window, std::move(o));
    }
    void runJobs() {
        while (!jobs.empty()) {
            auto j = std::move(jobs.front());
            jobs.pop_front();
            j();
        }
    }
    const FileItem* row(const std::string& rel) const {
        for (const FileItem& item : window->activePane()->items())
            if (item.url == at(rel)) return &item;
        return nullptr;
    }
    bool suggested(const std::string& rel) {
        const FileItem* r = row(rel);
        return r && r->suggestion().has_value();
    }
    // Waits out the pause, runs the proposals and takes their results.
    void settle() {
        QTest::qWait(60);
        runJobs();
        QTest::qWait(30);
    }

    bool ready = true;
    int readyAsked = 0;
    int analysed = 0;
    std::deque<std::function<void()>> jobs;
};

}  // namespace

TEST_F(SelectionProposalTest, OneSelectedFileGetsItsProposalInItsRow) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    show("w");
    ASSERT_TRUE(waitUntil([&] { return window->activePane()->items().size() == 2; }));
    auto naming = make();
    window->activePane()->select({at("w/a.txt")});
    settle();
    ASSERT_TRUE(suggested("w/a.txt"));
    const FileItem* r = row("w/a.txt");
    EXPECT_EQ(*r->suggestion(), QStringLiteral("2024-05-01_报告.txt"));
    EXPECT_EQ(r->conf(), QStringLiteral("high"));
    EXPECT_EQ(r->reason(), QStringLiteral("text of"));
    EXPECT_TRUE(r->accept);
    EXPECT_FALSE(suggested("w/b.txt"));
    // Selecting it again proposes nothing new.
    window->activePane()->select({});
    window->activePane()->select({at("w/a.txt")});
    settle();
    EXPECT_EQ(analysed, 1);
}

TEST_F(SelectionProposalTest, NothingWithoutABrainOrForSeveralFilesOrAFolder) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    std::filesystem::create_directories(dir / "w" / "sub");
    show("w");
    ASSERT_TRUE(waitUntil([&] { return window->activePane()->items().size() == 3; }));
    auto naming = make();
    window->activePane()->select({at("w/a.txt"), at("w/b.txt")});
    settle();
    window->activePane()->select({at("w/sub")});
    settle();
    ready = false;
    window->activePane()->select({at("w/a.txt")});
    settle();
    EXPECT_EQ(analysed, 0);
    EXPECT_FALSE(suggested("w/a.txt"));
    // Once the brain is ready, the same selection is looked at again.
    ready = true;
    naming->refresh();
    settle();
    EXPECT_TRUE(suggested("w/a.txt"));
}

TEST_F(SelectionProposalTest, ASelectionThatMovedOnDropsTheLateProposal) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/c.txt", "c");
    show("w");
    ASSERT_TRUE(waitUntil([&] { return window->activePane()->items().size() == 3; }));
    auto naming = make();
    window->activePane()->select({at("w/a.txt")});
    QTest::qWait(60);
    // The analysis ran; its proposal waits on the worker while the user moves on.
    ASSERT_TRUE(waitUntil([&] { return !jobs.empty(); }));
    std::deque<std::function<void()>> late;
    late.swap(jobs);
    window->activePane()->select({at("w/b.txt")});
    for (auto& j : late) j();
    settle();
    EXPECT_FALSE(suggested("w/a.txt"));
    EXPECT_TRUE(suggested("w/b.txt"));
    // A pause too short for the analysis starts none.
    window->activePane()->select({at("w/c.txt")});
    window->activePane()->select({});
    settle();
    EXPECT_EQ(analysed, 2);
}

// Whether the brain can name looks for the model on disk: a walk from file
// to file asks it once a second, while a change the brain tells is asked
// about at once.
TEST_F(SelectionProposalTest, AWalkThroughAFolderAsksTheBrainOnceASecond) {
    for (int i = 0; i < 12; ++i) put("w/f" + std::to_string(i) + ".txt", "x");
    show("w");
    ASSERT_TRUE(waitUntil([&] { return window->activePane()->items().size() == 12; }));
    ready = false;
    auto naming = make();
    const int before = readyAsked;
    for (int i = 0; i < 12; ++i) window->activePane()->select({at("w/f" + std::to_string(i) + ".txt")});
    EXPECT_EQ(readyAsked - before, 1);
    ready = true;
    naming->refresh();
    EXPECT_EQ(readyAsked - before, 2);
    settle();
    EXPECT_TRUE(suggested("w/f11.txt"));
    // A second on, the walk asks again.
    QTest::qWait(int(SelectionProposal::kReadyRecheckMs) + 50);
    ready = false;
    window->activePane()->select({at("w/f3.txt")});
    settle();
    EXPECT_EQ(readyAsked - before, 3);
    EXPECT_FALSE(suggested("w/f3.txt"));
}
