// SPDX-License-Identifier: GPL-3.0-or-later
// Organising files in bulk over a scripted analysis and naming: batches of
// three with one row assignment each, the progress per file, the time left
// once three files and two seconds have passed, low confidence unticked,
// unchanged names kept with their reason, a cancel in the middle of a batch
// that keeps what was read, the usage event's tier, and a window that
// closes while a batch runs.
#include <gtest/gtest.h>

#include <deque>

#include <QSignalSpy>
#include <QTest>

#include "ai/progresstext.h"
#include "aiactions/organizer.h"
#include "aiactions/rowproposals.h"
#include "browserstate/panestate.h"
#include "scriptedanalysis.h"
#include "support.h"

using namespace fwtest;

namespace {

// The analyses run inline through the window's cache, while the namings are held in jobs until a
// test calls runJobs. That lets a test stop between two files of a batch to cancel, switch tabs or
// close the window. Each naming leaves a record in seen and moves a clock of the test's own, and
// ended counts the calls of the end callback, including those of runs that return at once.
class Organizing : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ScenarioCache::Options o;
        o.compute = scriptedAnalysis(analysed);
        // Running each analysis at once keeps it out of jobs, so the number of held jobs is the
        // number of namings in the current batch.
        o.runInBackground = [](ScenarioCache::Job job) { job(); };
        window->scenarioStore = std::make_shared<ScenarioCache>(o);

        OrganizeOptions options;
        options.propose = [this](const QByteArray& path, const std::string& model, bool allowDownload,
                                 const std::optional<ScenarioAnalysis>& analysis, std::stop_token) {
            // Time passes only here, half a second per naming, so the estimate does not depend on
            // the speed of the machine: three files take 1.5 s and six take 3 s.
            now += 0.5;
            seen.push_back({path, model, allowDownload, analysis.has_value()});
            const QString name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
            Proposal p;
            p.url = path;
            p.oldName = name;
            // The file name picks the outcome. A name starting with "same" comes back as it was,
            // with changed left unset; one starting with "low" gets a new name with low
            // confidence; the others get a new name with high confidence.
            if (name.startsWith(QLatin1String("same"))) {
                p.newName = name;
                p.confidence = QStringLiteral("—");
                p.reason = QStringLiteral("已是合适的名字");
                return p;
            }
            p.newName = QStringLiteral("2024_") + name;
            p.confidence = name.startsWith(QLatin1String("low")) ? QStringLiteral("low") : QStringLiteral("high");
            p.reason = QStringLiteral("读到：发票");
            p.changed = true;
            return p;
        };
        options.runInBackground = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        options.model = [] { return std::string("m"); };
        options.seconds = [this] { return now; };
        options.report = [this](const Telemetry::Event& e) { events.push_back(e.payload().extra); };
        options.hasModelFile = [] { return false; };
        options.modelReady = [](bool) { return true; };
        installOrganizer(*window, std::move(options));
    }

    // Writes the files, lists w and returns once the rows are there, since a run marks and fills
    // listed rows. The sizes are compared for equality, so w must hold no files besides these.
    QList<QByteArray> files(const std::vector<std::string>& names) {
        QList<QByteArray> urls;
        for (const std::string& n : names) {
            put("w/" + n, n);
            urls << at("w/" + n);
        }
        show("w");
        EXPECT_TRUE(waitUntil([&] { return window->activePane()->items().size() == urls.size(); }));
        return urls;
    }
    void organize(const QList<QByteArray>& urls, bool allowDownload = false) {
        window->organize(*window, urls, allowDownload, [this] { ++ended; });
    }
    // Waits for `n` namings of a batch to be queued, and that no more come.
    bool queued(size_t n) {
        if (!waitUntil([&] { return jobs.size() >= n; })) return false;
        // The short wait gives a surplus naming time to arrive; without it the size check could
        // pass just before a fourth job was queued.
        QTest::qWait(20);
        return jobs.size() == n;
    }
    void runJobs(size_t n = SIZE_MAX) {
        // The count is tested before it is lowered, so zero runs nothing and the default drains
        // the queue. Each job leaves the queue before it runs, so a job that leads to new ones
        // does not disturb the loop.
        while (n-- > 0 && !jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
        }
    }
    const FileItem& row(const std::string& name) const {
        for (const FileItem& item : window->activePane()->items())
            if (item.url == at("w/" + name)) return item;
        // The static item gives the returned reference something that outlives the call when the
        // row is missing; the failure is recorded but the test goes on.
        static FileItem none;
        ADD_FAILURE() << name << " is not listed";
        return none;
    }

    struct Seen {
        QByteArray path;
        std::string model;
        bool allowDownload;
        bool analysed;
    };
    int analysed = 0;
    int ended = 0;
    double now = 100;
    std::deque<std::function<void()>> jobs;
    std::vector<Seen> seen;
    std::vector<std::string> events;
};

TEST_F(Organizing, SevenFilesGoInBatchesOfThreeThreeAndOne) {
    const QList<QByteArray> urls = files({"a.txt", "b.txt", "low.txt", "d.txt", "same.txt", "f.txt", "g.txt"});
    QSignalSpy rows(window->activePane(), &PaneState::itemsChanged);
    QSignalSpy progress(window.get(), &BrowserState::progressChanged);
    // The estimate is cleared when the run ends, so every value signalled on the way is kept here
    // for the check after the end.
    std::vector<std::optional<long long>> estimates;
    QObject::connect(window.get(), &BrowserState::organizeETAChanged, window.get(),
                     [&] { estimates.push_back(window->organizeETA()); });
    organize(urls);
    EXPECT_TRUE(window->scanning());
    EXPECT_EQ(window->organizeTotal(), 7);
    EXPECT_TRUE(window->organizeTask);
    EXPECT_EQ(rows.count(), 1) << "every row marked as being read in one assignment";
    EXPECT_TRUE(row("g.txt").organizing);
    EXPECT_EQ(window->status(), QStringLiteral("正在整理 0 / 7"));

    const size_t batches[] = {3, 3, 1};
    long long done = 0;
    for (size_t n : batches) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(queued(n)) << "at most three files at once, the next batch after this one";
        // Taken before the namings run, so that the difference afterwards is the assignments of
        // this batch alone and not the one that marked the rows at the start.
        const int before = rows.count();
        runJobs();
        done += static_cast<long long>(n);
        ASSERT_TRUE(waitUntil([&] { return window->organizeDone() == done; }));
        EXPECT_EQ(rows.count(), before + 1) << "one assignment per batch";
        if (done == 3) {
            EXPECT_FALSE(window->organizeETA()) << "1.5 s is too soon to tell";
            EXPECT_EQ(window->status(), organizeProgressText(3, 7, std::nullopt));
        }
        if (done == 6) {
            // Six files in 3 s make 0.5 s per file; with one file left that is half a second,
            // which comes out as 1.
            ASSERT_TRUE(window->organizeETA()) << "six files in 3 s";
            EXPECT_EQ(*window->organizeETA(), 1);
            EXPECT_EQ(window->status(), organizeProgressText(6, 7, 1));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !window->scanning(); }));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(window->organizeTask);
    EXPECT_FALSE(window->organizeETA());
    EXPECT_EQ(progress.count(), 7) << "the progress moves per file";
    EXPECT_DOUBLE_EQ(window->progress(), 1.0);
    EXPECT_NE(std::find(estimates.begin(), estimates.end(), std::optional<long long>(1)), estimates.end());

    EXPECT_EQ(row("a.txt").suggestion(), QStringLiteral("2024_a.txt"));
    EXPECT_TRUE(row("a.txt").accept);
    EXPECT_FALSE(row("a.txt").organizing);
    EXPECT_EQ(row("low.txt").suggestion(), QStringLiteral("2024_low.txt"));
    EXPECT_FALSE(row("low.txt").accept) << "a name the model is unsure of is shown, not ticked";
    EXPECT_FALSE(row("same.txt").suggestion());
    EXPECT_FALSE(row("same.txt").accept);
    EXPECT_EQ(row("same.txt").reason(), QStringLiteral("已是合适的名字"));
    // The counts follow from the names: of seven files six get a new name, five of them ticked (a,
    // b, d, f and g), low.txt is left unticked and same.txt keeps its name.
    EXPECT_EQ(window->status(), organizeSummaryText(6, 5, 1, 1));
    EXPECT_EQ(events, std::vector<std::string>{"regex"}) << "no Ollama and no model file";
    ASSERT_EQ(seen.size(), 7u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.model, "m");
        EXPECT_FALSE(s.allowDownload);
        EXPECT_TRUE(s.analysed);
    }
}

// A row organising filled is the action pane's answer for that file while
// the file and the model are unchanged, so the pane does not ask again.
TEST_F(Organizing, TheRowsItWritesAreRememberedForTheirFileAndModel) {
    const QList<QByteArray> urls = files({"a.txt", "same.txt"});
    organize(urls);
    ASSERT_TRUE(queued(2));
    runJobs();
    ASSERT_TRUE(waitUntil([&] { return !window->scanning(); }));
    const RowProposals& written = RowProposals::of(*window);
    const std::optional<Proposal> a = written.current(row("a.txt"), "m");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->newName, QStringLiteral("2024_a.txt"));
    EXPECT_TRUE(written.current(row("same.txt"), "m")) << "a kept name is an answer too";
    EXPECT_FALSE(written.current(row("a.txt"), "other")) << "another model asks again";
    // The new text has another length, so the file differs in size even if its time stamp happens
    // to read the same.
    put("w/a.txt", "a longer text than before");
    EXPECT_FALSE(written.current(row("a.txt"), "m")) << "a changed file asks again";
}

TEST_F(Organizing, ACancelInTheMiddleOfABatchKeepsWhatWasRead) {
    const QList<QByteArray> urls = files({"a.txt", "b.txt", "c.txt", "d.txt"});
    organize(urls, true);
    ASSERT_TRUE(queued(3));
    // One naming completes before the cancel. The two still held are run after it, because the
    // batch ends only when they have, but they return without reaching the scripted naming, so
    // seen stays at one.
    runJobs(1);
    window->organizeTask->cancel();
    runJobs();
    ASSERT_TRUE(waitUntil([&] { return !window->scanning(); }));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(seen.size(), 1u) << "files not yet named when the cancel came are not named";
    EXPECT_TRUE(seen.front().allowDownload);
    // All three files of the first batch were analysed before their namings were queued; a count
    // of four would mean that d.txt had been started.
    EXPECT_EQ(analysed, 3) << "the next batch never starts";
    EXPECT_EQ(row("a.txt").suggestion(), QStringLiteral("2024_a.txt"));
    for (const FileItem& item : window->activePane()->items()) EXPECT_FALSE(item.organizing);
    EXPECT_FALSE(row("b.txt").suggestion());
    EXPECT_EQ(window->status(), QStringLiteral("已取消整理，已读到的 1 个建议保留"));
    EXPECT_FALSE(window->organizeTask);
}

TEST_F(Organizing, NothingToDoOrARunAlreadyActiveReturnsAtOnce) {
    const QList<QByteArray> urls = files({"a.txt", "same.txt"});
    window->setStatus(QStringLiteral("before"));
    organize({});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(window->scanning());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(window->status(), QStringLiteral("before"));

    organize(urls);
    // The first run is still active here because its two namings are held. This second call ends
    // at once, taking ended from 1 to 2 without a usage event; the first run brings it to 3 later.
    organize(urls);
    EXPECT_EQ(ended, 2) << "the second call ended at once";
    EXPECT_EQ(events.size(), 1u);
    ASSERT_TRUE(queued(2));
    runJobs();
    ASSERT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_FALSE(window->organizeETA()) << "fewer than three files never show an estimate";
}

TEST_F(Organizing, OnlyUnchangedNamesSayWhyNothingIsProposed) {
    const QList<QByteArray> urls = files({"same1.txt", "same2.txt"});
    organize(urls);
    ASSERT_TRUE(queued(2));
    runJobs();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_EQ(window->status(),
              QStringLiteral("看过 2 个文件：都已是合适的名字，或没读出可命名的内容（原因见「读到」列）"));
}

TEST_F(Organizing, ResultsGoToThePaneWhereTheRunBegan) {
    const QList<QByteArray> urls = files({"a.txt", "b.txt"});
    // The pane is remembered by pointer. Its tab stays in the slot when the second one is added,
    // so it remains valid although it is no longer the active pane.
    PaneState* first = window->activePane();
    organize(urls);
    ASSERT_TRUE(queued(2));
    // The user opens another tab of the same folder meanwhile.
    PaneSlot slot = window->paneSlots().front();
    slot.tabs.append(window->makePane(at("w")));
    slot.current = 1;
    window->setPaneSlots({slot});
    PaneState* second = window->activePane();
    ASSERT_NE(second, first);
    second->load(false);
    // The second tab must have its two rows before the namings run; with an empty list the last
    // loop would check nothing and pass.
    ASSERT_TRUE(waitUntil([&] { return !second->running && second->items().size() == 2; }));
    runJobs();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    for (const FileItem& item : first->items()) EXPECT_TRUE(item.suggestion()) << item.name.toStdString();
    for (const FileItem& item : second->items()) EXPECT_FALSE(item.suggestion()) << item.name.toStdString();
}

TEST_F(Organizing, AWindowOrTabClosedWhileABatchRunsEndsTheRun) {
    // The tab case has to come first, since the window case destroys the window that files() and
    // organize() need. Both passes share one fixture, so the counters are set back each time.
    for (const bool wholeWindow : {false, true}) {
        SCOPED_TRACE(wholeWindow ? "window" : "tab");
        analysed = 0;
        ended = 0;
        const QList<QByteArray> urls = files({"a.txt", "b.txt", "c.txt", "d.txt"});
        organize(urls);
        ASSERT_TRUE(queued(3));
        if (wholeWindow) {
            window.reset();
        } else {
            // Replacing the slots with a single new pane drops the pane where the run began, while
            // the window itself lives on.
            PaneSlot slot;
            slot.tabs.append(window->makePane(at("")));
            window->setPaneSlots({slot});
        }
        // The held namings belong to the fixture and outlive the tab or window. They still have to
        // run, and the end callback must come exactly once even with the window gone.
        runJobs();
        ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
        QTest::qWait(30);
        EXPECT_EQ(analysed, 3) << "no batch after it closed";
        // After the window case the pointer is empty, so the state can be read only in the tab
        // case.
        if (!wholeWindow) {
            EXPECT_FALSE(window->scanning());
            EXPECT_EQ(window->status(), QString()) << "no progress of a closed tab is left";
        }
    }
}

}  // namespace
