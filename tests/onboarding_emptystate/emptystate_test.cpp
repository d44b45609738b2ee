// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's empty state with a scripted naming: which face shows, what a
// drop reads (regular readable files only), the rows and their apply
// button, the empty answer, applying with one row ticked, the usage event
// once across windows, and the sample demo taken over in its own folder
// with the pane held while the reading runs or its rows show.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "ai/cache/scenariocache.h"
#include "browserstate/panestate.h"
#include "common/telemetry.h"
#include "fileops/filetaskcenter.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/samples/samplefolder.h"
#include "platform/defaults.h"
#include "recordingfileactions.h"
#include "support.h"
#include "syscallfaults.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// Runs EmptyStateView on the panes of a test window, with a scripted compute function in place of
// the model, so whether a file gets a new name depends only on how its name begins. A test lays
// out files below dir, points a pane at a folder, builds the view through the fixture and starts a
// reading, either by call or by the view's own takeover of a demo folder. Readings and renames end
// later than the call that starts them, so the waits have to stand before the checks on rows and
// on disk. The stored defaults outlive a single view, which is why SetUp clears the two that
// choose the face.
ScenarioCache::Options scriptedNaming() {
    ScenarioCache::Options o;
    o.compute = [](const std::string& path, const std::string&, bool, std::stop_token) {
        ScenarioAnalysis a;
        a.text = "x";
        a.src = "text";
        const std::string name = fs::path(path).filename().string();
        // rfind with position 0 can match only at the start, so this is a prefix test. For
        // in/a.txt the base becomes 发票_a, without the extension, and the row later reads 发票_a.txt.
        // For noise1.txt the match stays at its default and no row comes of it.
        if (name.rfind("noise", 0) != 0) {
            a.match.kind = ScenarioKind::invoice;
            a.match.renameReady = true;
            a.match.recognized = "发票";
            a.match.base = "发票_" + fs::path(path).stem().string();
        }
        // A noise file also returns a filled optional: it counts as read but not named, which is
        // different from no answer.
        return std::optional(a);
    };
    return o;
}

class EmptyStateTest : public WindowTest {
protected:
    // The base SetUp goes first because window and dir come from it. The scripted store has to be
    // in place before a view starts reading. The runtime folder is private to its owner, as the
    // XDG rules ask of XDG_RUNTIME_DIR.
    void SetUp() override {
        WindowTest::SetUp();
        window->scenarioStore = std::make_shared<ScenarioCache>(scriptedNaming());
        auto& d = platform::Defaults::standard();
        // Either flag left over from an earlier test would turn the face outside a sample folder
        // from ai to plain.
        d.remove("sampleDemoRan");
        d.remove("hasAcceptedRename");
        runtime = dir / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    }
    // The views were built on the window's state and panes, so they are destroyed before the base
    // class tears down.
    void TearDown() override {
        views.clear();
        qunsetenv("XDG_RUNTIME_DIR");
        WindowTest::TearDown();
    }
    // With no state given the fixture's window is used. The returned pointer is owned by views and
    // stays good until that vector is cleared; growth of the vector moves the unique_ptrs, not the
    // widgets, so earlier pointers survive further calls.
    EmptyStateView* view(PaneState* pane, BrowserState* state = nullptr) {
        auto v = std::make_unique<EmptyStateView>(state ? *state : *window, *pane, &actions);
        v->resize(600, 500);
        v->show();
        views.push_back(std::move(v));
        return views.back().get();
    }
    // Gives false when the reading is still running after 10 seconds, so callers assert on it
    // before they touch the rows.
    bool readingEnded(EmptyStateView* v) {
        return waitUntil([&] { return !v->working(); }, 10000);
    }
    QList<QCheckBox*> ticks(EmptyStateView* v) { return v->findChildren<QCheckBox*>(); }

    fs::path runtime;
    testing_support::RecordingFileActions actions;
    std::vector<std::unique_ptr<EmptyStateView>> views;
};

// First in the file: the event goes out once per process run.
TEST_F(EmptyStateTest, TheUsageEventGoesOutOnceAcrossTwoWindows) {
    platform::Defaults::standard().setBool("telemetryEnabled", true);
    int sent = 0;
    // The sink holds sent by reference, so it is replaced below before the test returns. A body
    // counts only if it names both the event and the reason.
    Telemetry::setSink([&](const std::string&, const std::string& body) {
        if (body.find("empty_state_shown") != std::string::npos && body.find("no_files") != std::string::npos) ++sent;
    });
    fs::create_directories(dir / "e1");
    fs::create_directories(dir / "e2");
    PaneState* p1 = show("e1");
    auto other = std::make_unique<BrowserState>();
    PaneState* p2 = other->activePane();
    p2->navigate(at("e2"));
    view(p1);
    view(p2, other.get());
    // A second view on the first pane: neither a new window nor a new view in the same window may
    // send the event again.
    view(p1);
    // Runs the event loop for a moment so that a late second event would still be counted.
    QTest::qWait(20);
    Telemetry::setSink({});
    platform::Defaults::standard().remove("telemetryEnabled");
    // The second view was built on other, which dies at the end of this function, before TearDown
    // would clear the views.
    views.clear();
    EXPECT_EQ(sent, 1);
}

TEST_F(EmptyStateTest, TheFaceFollowsTheFirstWinAndSampleFolders) {
    fs::create_directories(dir / "plain");
    const SampleFolder sample = makeSampleFolder();
    ASSERT_TRUE(sample.ok());
    // Either flag alone is enough for the plain face, but a sample folder overrides both: true,
    // true, true still gives ai.
    struct Case {
        bool demoRan, accepted, inSample;
        EmptyStateView::Face face;
    } cases[] = {
        {false, false, false, EmptyStateView::Face::ai},
        {true, false, false, EmptyStateView::Face::plain},
        {false, true, false, EmptyStateView::Face::plain},
        {true, true, true, EmptyStateView::Face::ai},
        {false, false, true, EmptyStateView::Face::ai},
    };
    for (const Case& c : cases) {
        auto& d = platform::Defaults::standard();
        d.setBool("sampleDemoRan", c.demoRan);
        d.setBool("hasAcceptedRename", c.accepted);
        PaneState* pane = window->activePane();
        // The pane moves before the view is built, so the view meets the folder of this case from
        // the start.
        pane->navigate(c.inSample ? sample.folder : at("plain"));
        EXPECT_EQ(view(pane)->face(), c.face) << c.demoRan << c.accepted << c.inSample;
    }
}

TEST_F(EmptyStateTest, ADropReadsOnlyReadableFilesAndTheTicksDriveApply) {
    fs::create_directories(dir / "e");
    put("in/a.txt", "a");
    put("in/b.txt", "b");
    put("in/locked.txt", "l");
    fs::create_directories(dir / "in/folder");
    // The target is never created, so the link itself exists but leads to no file.
    fs::create_symlink(dir / "in/gone", dir / "in/dangling.txt");
    EmptyStateView* v = view(show("e"));
    {
        // The fault lives only to the end of this block, so the test also relies on startReading
        // checking access within the call and not later in the reading.
        testing_support::ScopedFsFaults faults;
        // Tests run as root, who reads everything: the refusal is injected.
        faults.calls().faccessat = [](int fd, const char* path, int mode, int flags) {
            if (std::string(path).find("locked") != std::string::npos) {
                errno = EACCES;
                return -1;
            }
            return testing_support::faults::gReal.faccessat(fd, path, mode, flags);
        };
        // Of the five paths the folder, the dangling link and the locked file drop out. The rows
        // for a.txt and b.txt keep the order of the drop.
        v->startReading({at("in/a.txt"), at("in/folder"), at("in/dangling.txt"), at("in/locked.txt"), at("in/b.txt")});
    }
    EXPECT_TRUE(v->working());
    ASSERT_TRUE(readingEnded(v));
    ASSERT_EQ(v->items().size(), 2);
    EXPECT_EQ(v->items()[0].newName, QStringLiteral("发票_a.txt"));
    EXPECT_EQ(v->items()[1].newName, QStringLiteral("发票_b.txt"));
    EXPECT_TRUE(v->generatedWhileBasic()) << "no model here";
    ASSERT_TRUE(v->applyButton());
    EXPECT_TRUE(v->applyButton()->isEnabled());
    const QList<QCheckBox*> boxes = ticks(v);
    ASSERT_EQ(boxes.size(), 2);
    // With no row ticked there is nothing to apply, so the button goes off; a single tick on the
    // second row brings it back.
    for (QCheckBox* b : boxes) b->setChecked(false);
    EXPECT_FALSE(v->applyButton()->isEnabled());
    boxes[1]->setChecked(true);
    EXPECT_TRUE(v->applyButton()->isEnabled());
    EXPECT_EQ(actions.calls, QStringList()) << "dropped files are neither moved nor copied";
}

TEST_F(EmptyStateTest, AnEmptyAnswerLeavesTheIntroAndSaysSo) {
    fs::create_directories(dir / "e");
    put("in/noise1.txt", "?");
    put("in/noise2.txt", "?");
    EmptyStateView* v = view(show("e"));
    // Clears the status first, so the text found at the end must come from this reading.
    window->setStatus({});
    v->startReading({at("in/noise1.txt"), at("in/noise2.txt")});
    ASSERT_TRUE(readingEnded(v));
    EXPECT_TRUE(v->items().isEmpty());
    EXPECT_TRUE(v->dropZone()) << "the intro again";
    EXPECT_EQ(window->status(), QStringLiteral("这些文件没读出可命名的内容（可能是乱码/无文本）"));
}

TEST_F(EmptyStateTest, ApplyingTheThirdRowAloneRenamesItAndOpensItsFolderInTheActivePane) {
    fs::create_directories(dir / "e");
    put("w/one.txt", "1");
    put("w/two.txt", "2");
    put("x/three.txt", "3");
    PaneState* pane = show("e");
    EmptyStateView* v = view(pane);
    // The first two files lie in w and the third in x. Ending in x therefore shows that the folder
    // is taken from the accepted row and not from the first one.
    v->startReading({at("w/one.txt"), at("w/two.txt"), at("x/three.txt")});
    ASSERT_TRUE(readingEnded(v));
    ASSERT_EQ(v->items().size(), 3);
    v->setAccepted(0, false);
    v->setAccepted(1, false);
    v->applyAccepted();
    // The rows and the pane change within the call, while the rename runs as a task; only the
    // checks on disk need waitForTasks.
    EXPECT_TRUE(v->items().isEmpty());
    EXPECT_EQ(window->activePane()->current(), at("x"));
    ASSERT_TRUE(waitForTasks());
    // The old content under the new name shows that the file was renamed, and the two unticked
    // files must still be readable under their old names.
    EXPECT_EQ(read("x/发票_three.txt"), "3");
    EXPECT_EQ(read("w/one.txt"), "1");
    EXPECT_EQ(read("w/two.txt"), "2");
    EXPECT_FALSE(platform::Defaults::standard().boolean("sampleDemoRan").value_or(false))
        << "applying demo names is no first run";
}

TEST_F(EmptyStateTest, TheTrySampleButtonReadsTheSamplesAndKeepsThePaneWhereItIs) {
    fs::create_directories(dir / "e");
    PaneState* pane = show("e");
    EmptyStateView* v = view(pane);
    v->trySample();
    ASSERT_TRUE(readingEnded(v));
    // None of the sample names starts with noise, so the scripted naming gives a row for each of
    // the four documents.
    EXPECT_EQ(v->items().size(), 4);
    EXPECT_EQ(pane->current(), at("e"));
    EXPECT_TRUE(v->property("keepsPaneFolder").toByteArray().isEmpty()) << "its own folder stays empty";
    EXPECT_FALSE(platform::Defaults::standard().boolean("sampleDemoRan").value_or(false));
    v->reset();
    EXPECT_TRUE(v->items().isEmpty());
}

TEST_F(EmptyStateTest, TheSampleDemoIsTakenOverInItsOwnFolderAndHoldsThePane) {
    fs::create_directories(dir / "e");
    PaneState* pane = show("e");
    // Moves the active pane into a new sample folder, which is why pane->current() below already
    // gives the sample path.
    window->runSampleDemo();
    const QByteArray sample = pane->current();
    ASSERT_TRUE(isSampleFolder(sample));
    ASSERT_TRUE(waitUntil([&] { return pane->phase().kind == LoadPhase::Kind::loaded; }));
    // Another pane's empty state leaves it alone.
    auto otherWindow = std::make_unique<BrowserState>();
    otherWindow->setSampleDemoDir(sample + "/elsewhere");
    // Building the view is enough to start the reading here: it takes the pending demo folder from
    // the window, and no startReading call follows.
    EmptyStateView* v = view(pane);
    EXPECT_FALSE(window->sampleDemoDir().has_value()) << "taken over";
    EXPECT_TRUE(fs::exists(sample.toStdString() + "/新建文本文档.txt"));
    EXPECT_EQ(v->property("keepsPaneFolder").toByteArray(), sample) << "held while the reading runs";
    ASSERT_TRUE(readingEnded(v));
    EXPECT_EQ(v->items().size(), 4);
    EXPECT_EQ(v->property("keepsPaneFolder").toByteArray(), sample) << "held while its rows show";
    EXPECT_EQ(v->face(), EmptyStateView::Face::ai) << "a sample folder after the first win";
    // The hold ends as soon as the names are applied, before the rename tasks have finished.
    v->applyAccepted();
    EXPECT_TRUE(v->property("keepsPaneFolder").toByteArray().isEmpty());
    ASSERT_TRUE(waitForTasks());
}

TEST_F(EmptyStateTest, LeavingTheFolderOrResettingLetsThePaneGo) {
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "f");
    // One round leaves by navigation and the other by reset. The first round's view stays in
    // views, so the second round runs with it still alive.
    for (bool leave : {true, false}) {
        PaneState* pane = show("e");
        window->runSampleDemo();
        const QByteArray sample = pane->current();
        EmptyStateView* v = view(pane);
        ASSERT_TRUE(readingEnded(v));
        ASSERT_EQ(v->property("keepsPaneFolder").toByteArray(), sample);
        if (leave)
            pane->navigate(at("f"));
        else
            v->reset();
        // There is no wait before this check: the hold has to be gone by the time navigate or
        // reset returns.
        EXPECT_TRUE(v->property("keepsPaneFolder").toByteArray().isEmpty()) << leave;
    }
}

}  // namespace
