// SPDX-License-Identifier: GPL-3.0-or-later
// The action pane for no, one, a folder, several and an unlisted selection;
// what a file's lookup shows while it runs and after it ends; results of a
// file no longer selected; the setup card's download; "整理这个文件" and
// its name applied through the file actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <glib.h>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTest>

#include "aiactions/widgets/actionbutton.h"
#include "aiactions/selectionproposal.h"
#include "aiactions/widgets/actionpane.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/telemetry.h"
#include "eventcount.h"
#include "platform/apps.h"
#include "platform/defaults.h"
#include "recordingfileactions.h"
#include "support.h"
#include "windowparts/brainport.h"

using namespace fwtest;

namespace {

// These tests drive an ActionPane over a window on temporary folders, with the slow services
// replaced by queues and recorders. A selection makes the pane queue analyses, namings and
// application listings, and these run when a test calls run(), so the test decides the order in
// which answers arrive. The event loop then has to spin for a result to reach the pane. File
// commands end up in `actions` and telemetry in `sent`, while widgets are found by object name
// among the visible ones. The brain port, the telemetry sink and the defaults are process-wide, so
// TearDown puts them back.
class ActionPaneTest : public WindowTest {
protected:
    // The store is replaced before a pane exists, so the pane's lookups go through this compute
    // function and queue. The pane is left to the tests, which may first set the reading delay or
    // other options.
    void SetUp() override {
        WindowTest::SetUp();
        ScenarioCache::Options o;
        o.compute = [this](const std::string& path, const std::string&, bool, std::stop_token)
            -> std::optional<ScenarioAnalysis> {
            // Counted before the name is looked at, so `analysed` is the number of lookups made,
            // including those that find nothing.
            ++analysed;
            // A path with "blank" in it stands for a file that the analysis has no answer for;
            // tests use it to keep the document card away.
            if (path.find("blank") != std::string::npos) return std::nullopt;
            ScenarioAnalysis a;
            a.src = "text";
            a.match.kind = ScenarioKind::invoice;
            // The file's name is part of the answer, so a test can tell whose answer is shown:
            // "w/a.pdf" gives "发票 a.pdf".
            a.match.recognized = "发票 " + path.substr(path.rfind('/') + 1);
            // This replaces the whole match, the kind and text set above included. It is read when
            // the job runs, so a test has to set it before settle().
            if (scripted) a.match = *scripted;
            return a;
        };
        o.runInBackground = [this](ScenarioCache::Job job) { analyses.push_back(std::move(job)); };
        window->scenarioStore = std::make_shared<ScenarioCache>(o);
        platform::Defaults::standard().setBool("telemetryEnabled", true);
        Telemetry::setSink([this](const std::string&, const std::string& body) { sent.push_back(body); });
        // The member is read at each call, so a test changes `readiness` and then calls
        // notifyChanged() to have the pane follow.
        BrainPort::shared().readinessOf = [this](bool) { return readiness; };
        BrainPort::shared().startDownload = [this] { ++downloads; };
    }
    // The pane goes first, while the window, `actions` and the callbacks it uses still exist.
    void TearDown() override {
        pane.reset();
        Telemetry::setSink({});
        platform::Defaults::standard().remove("telemetryEnabled");
        platform::Defaults::standard().remove("hasAcceptedRename");
        BrainPort::shared().readinessOf = {};
        BrainPort::shared().startDownload = {};
        WindowTest::TearDown();
    }

    ActionPaneState::Options options(bool withNaming = true) {
        ActionPaneState::Options o;
        if (withNaming)
            o.propose = [this](const QByteArray& path, const std::optional<ScenarioAnalysis>& a,
                               std::stop_token stop) {
                // The token is kept after the call returns, so a test can see whether the question
                // was stopped later on.
                proposeStops.push_back(stop);
                Proposal p;
                p.url = path;
                p.oldName = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
                // Without an analysis the proposal is the old name with `changed` false, so
                // nothing new is offered.
                p.newName = a ? QStringLiteral("2024-05-01_发票.pdf") : p.oldName;
                p.confidence = QStringLiteral("high");
                p.changed = a.has_value();
                return p;
            };
        o.ready = [] { return false; };
        o.runInBackground = [this](std::function<void()> job) { namings.push_back(std::move(job)); };
        o.model = [this] { return model; };
        // settle() waits 40 ms, which leaves room beyond this pause. A test that sets a longer one
        // has to wait by itself.
        o.debounceMs = 10;
        o.readingDelayMs = readingDelay;
        o.composeName = [](const ScenarioMatch& m, const QString& ext) {
            // For example, "2024-05-01", "发票" and "pdf" give "2024-05-01_发票.pdf". An empty base
            // gives just ".pdf", and an empty date leaves the underscore in front.
            return QString::fromStdString(m.base.empty() ? "." + ext.toStdString()
                                                         : m.datePrefix + "_" + m.base + "." + ext.toStdString());
        };
        o.fileInto = [this](const QByteArray& file, const std::optional<QString>& name, const QString& folder) {
            // A missing name means that the file is filed under the name it has, and is written as
            // "(kept)" so that it differs from an empty one.
            filed << file + " " + name.value_or(QStringLiteral("(kept)")) + " " + folder;
        };
        o.applications = [this](const QByteArray& path) {
            QList<AppEntry> out;
            // Only PDF files have applications here, ten by default, which is more than the menu
            // shows; other types get an empty list.
            if (path.endsWith(".pdf"))
                for (int i = 1; i <= appCount; ++i)
                    out.append(AppEntry{QStringLiteral("app%1.desktop").arg(i), QStringLiteral("App %1").arg(i), {}});
            return out;
        };
        o.runListing = [this](std::function<void()> job) { listings.push_back(std::move(job)); };
        o.quickLook = [this](const QList<QByteArray>& urls) { previewed << urls; };
        return o;
    }
    // The pane is shown at once because a hidden one does not follow the selection. The fixed size
    // keeps layout and scrolling the same from run to run.
    void make(bool withNaming = true) {
        pane = std::make_unique<ActionPane>(*window, &actions, options(withNaming));
        pane->resize(300, 700);
        pane->show();
    }
    static void run(std::deque<std::function<void()>>& jobs) {
        // A job is taken off the queue before it runs, so one that queues another leaves the deque
        // in order and the new job runs in the same call.
        while (!jobs.empty()) {
            auto j = std::move(jobs.front());
            jobs.pop_front();
            j();
        }
    }
    // Waits out the pause, runs the analyses and takes their results.
    void settle() {
        // The first wait lets the pause end so that the analysis is queued; the second lets its
        // result come back through the event loop.
        QTest::qWait(40);
        run(analyses);
        QTest::qWait(20);
    }
    // The part of that name the pane shows (it keeps some hidden for the
    // next item).
    template <class T = QWidget>
    T* part(const char* name) const {
        QWidget* view = pane->content();
        if (!view) return nullptr;
        // Visibility is judged within the view and not on the screen, so the search also works
        // while the pane itself is hidden.
        for (T* w : view->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(view)) return w;
        return nullptr;
    }
    int sentOf(const std::string& type) const {
        int n = 0;
        // The name is looked for with its quotes, so a longer event name that contains it is not
        // counted. A body adds one at most.
        for (const std::string& body : sent) n += body.find("\"" + type + "\"") != std::string::npos;
        return n;
    }

    std::optional<ScenarioMatch> scripted;
    QStringList filed;
    int analysed = 0;
    int downloads = 0;
    BrainReadiness readiness;
    // Separate queues let a test hold back one kind of answer while the others arrive.
    std::deque<std::function<void()>> analyses, namings, listings;
    int appCount = 10;
    int readingDelay = 0;  // the reading text at once, unless a test waits for it
    std::string model = "qwen2.5:7b";
    QList<QByteArray> previewed;
    std::vector<std::stop_token> proposeStops;
    std::vector<std::string> sent;
    testing_support::RecordingFileActions actions;
    std::unique_ptr<ActionPane> pane;
};

}  // namespace

TEST_F(ActionPaneTest, WhatEachSelectionShows) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    std::filesystem::create_directories(dir / "w" / "sub");
    PaneState* p = show("w");
    make();
    EXPECT_EQ(pane->content()->objectName(), QStringLiteral("actionPane.hint"));
    EXPECT_EQ(sentOf("empty_state_shown"), 1);

    select(p, {"w/a.pdf"});
    ASSERT_TRUE(part<QLabel>("actionPane.name"));
    EXPECT_EQ(part<QLabel>("actionPane.name")->text(), QStringLiteral("a.pdf"));
    // As plain text, a file name that looks like markup is shown as it is written.
    EXPECT_EQ(part<QLabel>("actionPane.name")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(part("actionPane.nameThisFile"));
    EXPECT_FALSE(part("actionPane.enterAndOrganize"));

    select(p, {"w/sub"});
    // Had the file selected before left an analysis behind, this would run it; `analysed` staying
    // 0 at the end shows that the short stay started none.
    settle();
    EXPECT_TRUE(part("actionPane.enterAndOrganize"));
    EXPECT_FALSE(part("actionPane.nameThisFile"));
    EXPECT_FALSE(part("actionPane.reading")) << "a folder is not read";
    EXPECT_FALSE(part("actionPane.setup"));

    select(p, {"w/a.pdf", "w/b.pdf"});
    EXPECT_EQ(pane->model().shown(), ActionPaneState::Shown::batch);

    // The path goes straight to the pane's state, and no such file was made in the folder.
    p->select({at("w/gone.pdf")});
    EXPECT_EQ(pane->content()->objectName(), QStringLiteral("actionPane.hint")) << "an unlisted item";
    p->select({});
    EXPECT_EQ(sentOf("empty_state_shown"), 1) << "the hint is reported once a run";
    EXPECT_EQ(analysed, 0) << "only a file that stays selected is analysed";
}

TEST_F(ActionPaneTest, ReadingTextUntilTheLookupEndsWithOrWithoutAnAnswer) {
    put("w/a.pdf", "a");
    put("w/blank.pdf", "");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    // The lookup counts as running from the moment of selection, before the pause is over and its
    // job is queued.
    EXPECT_TRUE(pane->model().thinking());
    EXPECT_TRUE(part("actionPane.reading"));
    settle();
    EXPECT_FALSE(pane->model().thinking());
    ASSERT_TRUE(pane->model().match());
    EXPECT_EQ(pane->model().match()->kind, ScenarioKind::invoice);

    select(p, {"w/blank.pdf"});
    EXPECT_TRUE(pane->model().thinking());
    settle();
    EXPECT_FALSE(pane->model().thinking()) << "a lookup that found nothing ends the reading text";
    EXPECT_FALSE(part("actionPane.reading"));

    select(p, {"w/a.pdf"});
    EXPECT_FALSE(pane->model().thinking()) << "a stored analysis shows at once";
    EXPECT_TRUE(pane->model().match());
    // One lookup for each of the two files; the return to a.pdf is answered from the store.
    EXPECT_EQ(analysed, 2);
}

TEST_F(ActionPaneTest, LateResultsOfAFileNeverReachTheNextAndAnOpenOfferIsRejected) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    QTest::qWait(40);  // a's analysis is on its way
    // The offer is opened by hand, as no document card is drawn before the analysis has run.
    pane->model().setOffer("invoice", at("w/a.pdf"));
    select(p, {"w/b.pdf"});
    EXPECT_EQ(sentOf("rename_rejected"), 1);
    // Runs a.pdf's job now that b.pdf is selected. The pause for b.pdf has just begun, so its own
    // job is not in the queue yet.
    run(analyses);
    QTest::qWait(20);
    EXPECT_FALSE(pane->model().match()) << "a's answer is not b's";
    EXPECT_TRUE(pane->model().thinking());
    settle();
    EXPECT_TRUE(pane->model().match());

    pane->model().setOffer(std::nullopt, at("w/b.pdf"));
    // An offer is rejected when its file is left, not when the selection is set again, so the
    // count stays at 1 here and rises with the empty selection below.
    select(p, {"w/b.pdf"});
    EXPECT_EQ(sentOf("rename_rejected"), 1) << "the same file again rejects nothing";
    p->select({});
    EXPECT_EQ(sentOf("rename_rejected"), 2);
    bool unknown = false;
    for (const std::string& body : sent) unknown |= body.find("unknown") != std::string::npos;
    EXPECT_TRUE(unknown) << "an offer without a kind is rejected as unknown";
}

TEST_F(ActionPaneTest, SetupCardStartsTheDownloadAndGivesWayToTheReadinessLine) {
    put("w/a.pdf", "a");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    // A readiness left at its default counts as not ready, which is what brings the setup card.
    auto* start = part<ActionButton>("actionPane.setup.start");
    ASSERT_TRUE(start);
    start->click();
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(part("actionPane.readiness"));

    readiness.kind = BrainReadiness::Kind::ready;
    BrainPort::shared().notifyChanged();
    EXPECT_FALSE(part("actionPane.setup"));
    ASSERT_TRUE(part<QLabel>("actionPane.readiness"));
    // Preparing is a state of its own, in which neither the card nor the line is shown.
    readiness.kind = BrainReadiness::Kind::preparing;
    BrainPort::shared().notifyChanged();
    EXPECT_FALSE(part("actionPane.setup"));
    EXPECT_FALSE(part("actionPane.readiness"));

    // The pane asks the port again on a change, so clearing the callback before notifyChanged() is
    // enough to disable the button.
    BrainPort::shared().startDownload = {};
    readiness.kind = BrainReadiness::Kind::notReady;
    BrainPort::shared().notifyChanged();
    ASSERT_TRUE(part<ActionButton>("actionPane.setup.start"));
    EXPECT_FALSE(part<ActionButton>("actionPane.setup.start")->isEnabled()) << "no download: disabled with a reason";
    EXPECT_FALSE(part<ActionButton>("actionPane.setup.start")->toolTip().isEmpty());
}

TEST_F(ActionPaneTest, NameThisFileOnceAndApplyThroughTheFileActions) {
    put("w/a.pdf", "a");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    settle();
    auto* command = part<ActionButton>("actionPane.nameThisFile");
    ASSERT_TRUE(command);
    command->click();
    EXPECT_TRUE(pane->model().naming());
    EXPECT_EQ(part<ActionButton>("actionPane.nameThisFile")->text(), QStringLiteral("AI 正在读…"));
    // The first press has set naming(), so the second adds no job; the count of one in the queue
    // shows it.
    part<ActionButton>("actionPane.nameThisFile")->click();
    EXPECT_EQ(namings.size(), 1u) << "a second press while it runs does nothing";
    run(namings);
    // The job has run, but its result reaches the pane through the event loop, so the card is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return part("actionPane.proposal.apply") != nullptr; }));
    EXPECT_EQ(part<QLabel>("actionPane.proposal.name")->text(), QStringLiteral("2024-05-01_发票.pdf"));
    part<ActionButton>("actionPane.proposal.apply")->click();
    EXPECT_EQ(actions.calls, QStringList{"rename " + at("w/a.pdf") + " 2024-05-01_发票.pdf"});
    EXPECT_TRUE(platform::Defaults::standard().boolean("hasAcceptedRename").value_or(false));
    EXPECT_FALSE(part("actionPane.proposal")) << "the applied card goes";

    // A result for a file no longer selected is dropped.
    part<ActionButton>("actionPane.nameThisFile")->click();
    put("w/b.pdf", "b");
    p = show("w");
    select(p, {"w/b.pdf"});
    run(namings);
    QTest::qWait(20);
    EXPECT_FALSE(pane->model().proposal());
    // The naming state has to end as well, or the button for b.pdf would go on saying that the AI
    // is reading.
    EXPECT_FALSE(pane->model().naming());
}

namespace {

// With renameReady and filingReady both set, the document card offers a name and a folder. The
// name is put together by composeName in the options: "2024-05-01_发票" and the file's extension.
ScenarioMatch invoiceMatch() {
    ScenarioMatch m;
    m.kind = ScenarioKind::invoice;
    m.conf = ScenarioMatch::Conf::high;
    m.recognized = "一张发票";
    m.base = "发票";
    m.datePrefix = "2024-05-01";
    m.renameReady = true;
    m.filingReady = true;
    m.folderHint = "票据";
    return m;
}

// w/a.pdf selected, read as an invoice named 2024-05-01_发票.pdf, filed in 票据.
class InvoicePane : public ActionPaneTest {
protected:
    // The match is scripted before the file is selected, since the first analysis is stored and
    // later selections of the file use that answer.
    PaneState* showInvoice() {
        put("w/a.pdf", "a");
        scripted = invoiceMatch();
        PaneState* p = show("w");
        make();
        select(p, {"w/a.pdf"});
        settle();
        return p;
    }
};

}  // namespace

TEST_F(InvoicePane, DocumentCardOffersTheNameOnceAndAppliesIt) {
    PaneState* p = showInvoice();
    auto* suggested = part<QLabel>("actionPane.document.suggested");
    ASSERT_TRUE(suggested);
    EXPECT_EQ(suggested->text(), QStringLiteral("建议命名：2024-05-01_发票.pdf"));
    EXPECT_EQ(suggested->textFormat(), Qt::PlainText);
    // An unrelated change draws the card anew, and the offer must not be reported a second time
    // for it.
    BrainPort::shared().notifyChanged();  // drawn again, still the same offer
    EXPECT_EQ(sentOf("rename_offered"), 1);
    EXPECT_FALSE(part("actionPane.document.localOnly"));

    part<ActionButton>("actionPane.document.apply")->click();
    // The recorder takes down the call and the file keeps its name, so w/a.pdf can be selected
    // again further down.
    EXPECT_EQ(actions.calls, QStringList{"rename " + at("w/a.pdf") + " 2024-05-01_发票.pdf"});
    EXPECT_EQ(sentOf("rename_accepted"), 1);
    EXPECT_TRUE(platform::Defaults::standard().boolean("hasAcceptedRename").value_or(false));
    p->select({});
    EXPECT_EQ(sentOf("rename_rejected"), 0) << "an accepted offer is not rejected";

    part<ActionButton>("actionPane.document.file");  // the hint view has none
    // No settle() is needed: the stored analysis brings the card back at once.
    select(p, {"w/a.pdf"});
    ASSERT_TRUE(part<ActionButton>("actionPane.document.file"));
    EXPECT_EQ(part<ActionButton>("actionPane.document.file")->text(), QStringLiteral("改名并归入「票据」"));
    part<ActionButton>("actionPane.document.file")->click();
    // Filing passes the new name along with the folder, so both happen in the one call.
    EXPECT_EQ(filed, QStringList{at("w/a.pdf") + " 2024-05-01_发票.pdf 票据"});
}

// A word with no space in it, wider than the pane (a long file name, a
// proposed one), is wrapped within itself: the page stays as wide as its
// view, so no other row is cut at the right.
TEST_F(InvoicePane, AWordWiderThanThePaneKeepsThePageInItsView) {
    // Underscores give no place to break a line, so plain word wrapping would make the label, and
    // the page with it, as wide as this text.
    const std::string word = "2024-05-17_Northwind_Supplies_International_Incorporated_Invoice_ACME_Trading";
    struct Case {
        const char* what;
        std::string file;
        std::string base;
    } cases[] = {
        {"a long file name", "w/" + word + ".pdf", "发票"},
        {"a long proposed name", "w/a.pdf", word},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file, "x");
        // It is set anew in each round before the file is selected. The rounds use different
        // files, so an answer stored for the first does not serve the second.
        scripted = invoiceMatch();
        scripted->base = c.base;
        scripted->recognized = "This looks like Northwind Supplies International Inc to ACME Trading Worldwide Holdings Ltd’s Invoice, $132, issued 05/17";
        PaneState* p = show("w");
        select(p, {c.file});
        settle();
        // The view is a scroll area, and the check compares the page inside it with the part that
        // can be seen.
        auto* scroll = pane->content() ? qobject_cast<QScrollArea*>(pane->content()) : nullptr;
        ASSERT_TRUE(scroll && scroll->widget());
        QTest::qWait(20);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        for (QLabel* label : scroll->widget()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(scroll->widget()) || !label->wordWrap() || label->text().isEmpty()) continue;
            // heightForWidth() is the height the wrapped text needs at the label's present width;
            // a label lower than that would hide its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString() << " has lines cut off";
        }
        for (const char* name : {"actionPane.nameThisFile", "actionPane.document.apply"}) {
            auto* button = part(name);
            ASSERT_TRUE(button) << name;
            // The button's right edge is mapped onto the page, so margins and nesting count, and
            // then held against the visible width.
            EXPECT_LE(button->mapTo(scroll->widget(), QPoint(button->width(), 0)).x(), scroll->viewport()->width())
                << name << " is cut";
        }
        p->select({});
    }
}

TEST_F(ActionPaneTest, AnEmptyBodyOffersNoNameAndFilesUnderTheCurrentName) {
    put("w/untitled.txt", "");
    scripted = invoiceMatch();
    // Two spaces are not empty() for composeName, which would make "2024-05-01_  .txt" of them.
    // That no name is offered therefore depends on the pane's own check for a blank base.
    scripted->base = "  ";
    scripted->sensitive = true;
    PaneState* p = show("w");
    make();
    select(p, {"w/untitled.txt"});
    settle();
    ASSERT_TRUE(part("actionPane.document"));
    EXPECT_FALSE(part("actionPane.document.suggested")) << "no \".txt\" offer";
    EXPECT_FALSE(part("actionPane.document.apply"));
    EXPECT_EQ(sentOf("rename_offered"), 0);
    // The line about staying local comes with `sensitive`; an ordinary invoice shows none.
    EXPECT_TRUE(part("actionPane.document.localOnly"));
    ASSERT_TRUE(part<ActionButton>("actionPane.document.file"));
    // With no name to give, the label loses its part about renaming, and the call below carries no
    // name.
    EXPECT_EQ(part<ActionButton>("actionPane.document.file")->text(), QStringLiteral("归入「票据」"));
    part<ActionButton>("actionPane.document.file")->click();
    EXPECT_EQ(filed, QStringList{at("w/untitled.txt") + " (kept) 票据"});

    scripted->base = "2024-05-01_发票";  // composes to the current name
    // With an empty date the name becomes "" + "_" + "2024-05-01_发票" + ".txt", which is exactly
    // the name of the file made next.
    scripted->datePrefix = "";
    put("w/_2024-05-01_发票.txt", "");
    p = show("w");
    select(p, {"w/_2024-05-01_发票.txt"});
    settle();
    EXPECT_TRUE(part("actionPane.document.sameName"));
    EXPECT_FALSE(part("actionPane.document.apply"));
    // A name equal to the present one is pointed out on the card but is not an offer, so nothing
    // is reported.
    EXPECT_EQ(sentOf("rename_offered"), 0);
}

TEST_F(InvoicePane, EditingTheProposedName) {
    showInvoice();
    // The assertions leave just this lambda when they fail, not the test. The field exists from
    // the click until the edit is committed or cancelled.
    auto edit = [&] {
        ASSERT_TRUE(part<QPushButton>("actionPane.document.edit"));
        part<QPushButton>("actionPane.document.edit")->click();
        ASSERT_TRUE(part<QLineEdit>("actionPane.document.field"));
    };
    auto type = [&](const QString& text) {
        // The field is looked up at each call, because it is opened anew for every edit.
        QLineEdit* field = part<QLineEdit>("actionPane.document.field");
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    edit();
    type(QString());
    ASSERT_TRUE(part("actionPane.document.emptyWarning"));
    // An empty entry is refused: the field stays open with the proposed name put back, and no
    // rename is called.
    EXPECT_EQ(part<QLineEdit>("actionPane.document.field")->text(), QStringLiteral("2024-05-01_发票.pdf"));
    EXPECT_TRUE(actions.calls.isEmpty());
    type(QStringLiteral(" 2024-05-01_发票.pdf "));
    // The spaces around the name are dropped before the comparison, so this counts as taking the
    // proposal and not as an edit.
    EXPECT_EQ(sentOf("rename_accepted"), 1) << "the same name once trimmed";
    EXPECT_EQ(actions.calls.size(), 1);

    // Counted in single-character edits from 2024-05-01_发票.pdf, the four names lie 1, 3, 5 and 17
    // away, so the expected buckets rise with the distance.
    struct Case {
        QString typed;
        const char* bucket;
    } cases[] = {{QStringLiteral("2024-05-02_发票.pdf"), "1"},
                 {QStringLiteral("2024-05-01_报销发票单.pdf"), "1"},
                 {QStringLiteral("2024-05-01_x.txt"), "2"},
                 {QStringLiteral("完全不同的另一个名字啊啊啊啊.doc"), "3"}};
    for (const Case& c : cases) {
        // Cleared for each name, so the count of one and the bucket belong to this edit alone.
        sent.clear();
        edit();
        type(c.typed);
        ASSERT_EQ(sentOf("rename_edited"), 1) << c.typed.toStdString();
        bool bucket = false;
        for (const std::string& body : sent)
            bucket |= body.find(std::string("\"primary\":") + c.bucket) != std::string::npos;
        EXPECT_TRUE(bucket) << c.typed.toStdString() << " " << sent.back();
        // The calls add up over the rounds, so the last one is compared. The name typed is passed
        // on unchanged.
        EXPECT_EQ(actions.calls.back(), "rename " + at("w/a.pdf") + " " + c.typed);
    }

    edit();
    part<QPushButton>("actionPane.document.cancel")->click();
    EXPECT_FALSE(part("actionPane.document.field"));
    EXPECT_TRUE(part("actionPane.document.suggested")) << "the proposal stays after a cancel";
}

namespace {

// The labels come in the order in which the tiles were added to the grid. A missing grid gives an
// empty list, so a comparison fails without a crash, and cells that are not tiles are left out.
QStringList tileLabels(QWidget* gridBox) {
    QStringList out;
    if (!gridBox) return out;
    auto* cells = static_cast<QGridLayout*>(gridBox->layout());
    for (int i = 0; i < cells->count(); ++i)
        if (auto* b = qobject_cast<ActionButton*>(cells->itemAt(i)->widget())) out << b->text();
    return out;
}

}  // namespace

TEST_F(ActionPaneTest, TheTilesOfAFileAndOfAFolderWorkOnTheItemAsSelected) {
    put("w/report.final.pdf", "r");
    put("w/box.zip", "z");
    // A folder with an archive's name must be treated as a folder, with a terminal tile and no
    // extraction.
    std::filesystem::create_directories(dir / "w" / "old.zip");
    PaneState* p = show("w");
    make();

    struct Case {
        const char* rel;
        const char* grid;
        QStringList labels;
    } cases[] = {
        {"w/report.final.pdf", "actionPane.fileTiles",
         {"打开", "快速查看", "分享", "重命名", "拷贝", "压缩", "在文件管理器中显示", "移到废纸篓"}},
        {"w/box.zip", "actionPane.fileTiles",
         {"打开", "快速查看", "分享", "重命名", "拷贝", "解压", "在文件管理器中显示", "移到废纸篓"}},
        {"w/old.zip", "actionPane.folderTiles",
         {"打开", "在终端打开", "分享", "重命名", "压缩", "拷贝", "在文件管理器中显示", "移到废纸篓"}},
    };
    for (const Case& c : cases) {
        // The tiles depend on the item and not on its analysis, so they are compared without
        // waiting for a lookup.
        select(p, {c.rel});
        EXPECT_EQ(tileLabels(part(c.grid)), c.labels) << c.rel;
    }

    // Each tile, on the one selected file: the selection is not set again.
    select(p, {"w/report.final.pdf"});
    // Installed after the last select(), so the count at the end comes from the tiles alone.
    QSignalSpy reselected(p, &PaneState::selectionChanged);
    const QString file = QString::fromUtf8(at("w/report.final.pdf"));
    struct Press {
        const char* tile;
        QString call;
    } presses[] = {
        {"actionPane.tile.open", "open " + file},
        {"actionPane.tile.copy", "copySelection"},
        {"actionPane.tile.compress", "compress " + file},
        {"actionPane.tile.reveal", "reveal " + file},
        {"actionPane.tile.trash", "trash " + file},
    };
    for (const Press& press : presses) {
        // Each tile must make exactly one call, so the record is emptied before the press.
        actions.calls.clear();
        ASSERT_TRUE(part<ActionButton>(press.tile)) << press.tile;
        part<ActionButton>(press.tile)->click();
        EXPECT_EQ(actions.calls, QStringList{press.call}) << press.tile;
    }
    part<ActionButton>("actionPane.tile.quickLook")->click();
    EXPECT_EQ(previewed, QList<QByteArray>{at("w/report.final.pdf")});
    part<ActionButton>("actionPane.tile.rename")->click();
    // This tile calls no file action: it opens the window's rename field, where the user goes on
    // typing.
    EXPECT_EQ(window->editingRename(), std::optional(at("w/report.final.pdf")));
    EXPECT_EQ(window->renameText(), QStringLiteral("report.final.pdf")) << "the whole name, extensions and all";
    EXPECT_EQ(reselected.count(), 0);

    auto* share = part<ActionButton>("actionPane.tile.share");
    ASSERT_TRUE(share);
    EXPECT_FALSE(share->isEnabled()) << "no desktop here has a share panel";
    EXPECT_EQ(share->toolTip(), QStringLiteral("这台电脑没有系统分享面板"));
    // The method is called directly, because a disabled button cannot be clicked.
    pane->share({at("w/report.final.pdf")});  // nothing to show, and nothing breaks

    // The archive's tile extracts it where it is, and leaves the selection.
    select(p, {"w/box.zip"});
    actions.calls.clear();
    part<ActionButton>("actionPane.tile.extract")->click();
    EXPECT_EQ(actions.calls, QStringList{"extract " + at("w/box.zip")});
    EXPECT_EQ(p->selection(), QSet<QByteArray>{at("w/box.zip")});

    // A folder opens in the pane; its terminal tile opens there.
    listings.clear();
    select(p, {"w/old.zip"});
    actions.calls.clear();
    part<ActionButton>("actionPane.tile.terminal")->click();
    EXPECT_EQ(actions.calls, QStringList{"terminal " + at("w/old.zip")});
    part<ActionButton>("actionPane.tile.open")->click();
    // The folder opens by a listing that ends later, so both the new path and the end of the run
    // are waited for.
    EXPECT_TRUE(waitUntil([&] { return p->current() == at("w/old.zip") && !p->running; }));
    EXPECT_EQ(listings.size(), 0u) << "a folder asks for no applications";
}

TEST_F(ActionPaneTest, TheOpenWithMenuListsTheFirstEightApplicationsAndDropsALateList) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    put("w/c.txt", "c");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    EXPECT_FALSE(part("actionPane.openWith")) << "absent until the list came back";
    // The list is asked for on selection, without the pause that an analysis waits out.
    ASSERT_EQ(listings.size(), 1u);
    run(listings);
    ASSERT_TRUE(waitUntil([&] { return part("actionPane.openWith") != nullptr; }));
    auto* menu = part<QPushButton>("actionPane.openWith")->menu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"App 1", "App 2", "App 3", "App 4", "App 5", "App 6", "App 7", "App 8"}))
        << "eight of ten";
    // The entry at index 2 is the third application, app3, and it is called for the file selected.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(actions.calls, QStringList{"openWith app3.desktop " + at("w/a.pdf")});

    // While B's list is pending the button stays in place, disabled and
    // with none of A's applications; A's list arriving after B is selected
    // never shows.
    select(p, {"w/b.pdf"});
    auto* waiting = part<QPushButton>("actionPane.openWith");
    ASSERT_TRUE(waiting) << "kept in place while the list is pending";
    EXPECT_FALSE(waiting->isEnabled());
    EXPECT_TRUE(waiting->menu()->actions().isEmpty()) << "A's applications are not B's";
    select(p, {"w/a.pdf"});
    select(p, {"w/c.txt"});
    // The lists asked for on the way come back now, after c.txt was selected, and must be dropped;
    // c.txt's own list is empty.
    run(listings);
    QTest::qWait(20);
    EXPECT_TRUE(pane->model().apps().isEmpty());
    EXPECT_FALSE(part("actionPane.openWith")) << "no application opens c.txt here";
}

// Applications known at once (the desktop's last list, fresh, for the same
// type) come with the page: the button is never disabled on the way and its
// menu is not made again; a file of another type waits for its list.
TEST_F(ActionPaneTest, ApplicationsKnownAtOnceComeWithThePage) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    put("w/c.txt", "c");
    PaneState* p = show("w");
    ActionPaneState::Options o = options();
    // The function is copied into the capture, so this keeps working apart from `o`. No value
    // means not known yet and sends the pane to the worker, while an empty list would be an
    // answer.
    o.knownApplications = [list = o.applications](const QByteArray& path) -> std::optional<QList<AppEntry>> {
        if (!path.endsWith(".pdf")) return std::nullopt;
        return list(path);
    };
    pane = std::make_unique<ActionPane>(*window, &actions, o);
    pane->resize(300, 700);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));

    select(p, {"w/a.pdf"});
    auto* openWith = part<QPushButton>("actionPane.openWith");
    ASSERT_TRUE(openWith) << "shown with the page";
    EXPECT_TRUE(openWith->isEnabled());
    EXPECT_EQ(openWith->menu()->actions().size(), ActionPaneState::kMenuApplications);
    EXPECT_TRUE(listings.empty()) << "nothing listed on the worker";
    // The actions are kept as pointers, so the comparison further down shows whether the menu was
    // made again and not just whether it reads the same.
    const QList<QAction*> entries = openWith->menu()->actions();
    testsupport::EventCount changes(QEvent::EnabledChange);
    // Looking at the button at the end would miss a short off and on; the filter counts each
    // change of its enabled state.
    openWith->installEventFilter(&changes);

    select(p, {"w/b.pdf"});
    pane->content();
    QTest::qWait(20);
    EXPECT_EQ(part<QPushButton>("actionPane.openWith"), openWith);
    EXPECT_TRUE(openWith->isEnabled());
    EXPECT_EQ(changes.count, 0) << "not disabled and enabled again on the way";
    EXPECT_EQ(openWith->menu()->actions(), entries) << "the same list keeps its menu";
    // These actions were made while a.pdf was shown, so the file has to be looked up when one is
    // triggered.
    openWith->menu()->actions().at(0)->trigger();
    EXPECT_EQ(actions.calls, QStringList{"openWith app1.desktop " + at("w/b.pdf")}) << "for the file shown";

    select(p, {"w/c.txt"});
    pane->content();
    EXPECT_EQ(listings.size(), 1u) << "another type is listed on the worker";
    EXPECT_FALSE(openWith->isEnabled()) << "while its list is pending";
    run(listings);
    QTest::qWait(20);
    EXPECT_FALSE(part("actionPane.openWith")) << "no application opens c.txt here";
    // The button lives until TearDown, the counter just until the end of this body.
    openWith->removeEventFilter(&changes);
}

// The desktop's own lists: a type's list is kept from file to file (known
// at once, nothing listed on the worker) until GIO tells that the
// applications changed; the next file then shows the new list.
TEST_F(ActionPaneTest, TheDesktopsListOfATypeIsKeptUntilGioTellsAChange) {
    put("w/a.csv", "a");
    put("w/b.csv", "b");
    PaneState* p = show("w");
    // The user's folder as GLib took it when it first looked.
    const QString apps = QFile::decodeName(g_get_user_data_dir()) + "/applications";
    ASSERT_TRUE(QDir().mkpath(apps));
    const QString entry = apps + "/bx-kept.desktop";
    // GIO takes a folder's types from its mimeinfo.cache, as package installs write it.
    const QString indexer = QStandardPaths::findExecutable("update-desktop-database");
    if (indexer.isEmpty()) GTEST_SKIP() << "no update-desktop-database here (desktop-file-utils)";
    auto index = [&] { return QProcess::execute(indexer, {apps}) == 0; };
    {
        // The inner block closes the file before the index is built, so the indexer reads the
        // whole entry.
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Kept Viewer\nExec=true %f\nMimeType=text/csv;\n");
    }
    ASSERT_TRUE(index());
    // True when the entry's presence is as asked: gioLists(true) waits for it to appear.
    auto gioLists = [](bool kept) {
        const QList<platform::DesktopApp> now = platform::applicationsForType(QStringLiteral("text/csv"));
        return std::any_of(now.begin(), now.end(), [](const auto& a) { return a.id == "bx-kept.desktop"; }) == kept;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return gioLists(true); }, 10000));
    ActionPaneState::Options o = options();
    // With both left empty the pane uses the desktop's own lists. runListing is still the test's
    // queue, so `listings` shows whether one was asked for.
    o.applications = {};
    o.knownApplications = {};
    pane = std::make_unique<ActionPane>(*window, &actions, o);  // watches GIO from here
    pane->resize(300, 700);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    QTest::qWait(200);  // notices of the install still on their way
    auto menu = [&] {
        QStringList names;
        if (auto* button = part<QPushButton>("actionPane.openWith"))
            for (QAction* a : button->menu()->actions()) names << a->text();
        return names;
    };

    select(p, {"w/a.csv"});
    pane->content();
    EXPECT_EQ(listings.size(), 1u);
    run(listings);
    QTest::qWait(20);
    EXPECT_TRUE(menu().contains("Kept Viewer")) << menu().join(", ").toStdString();
    // b.csv has the same type as a.csv, and lists are kept by type and not by file.
    select(p, {"w/b.csv"});
    pane->content();
    EXPECT_TRUE(listings.empty()) << "the type's list is known at once";
    EXPECT_TRUE(menu().contains("Kept Viewer"));

    // Read before the entry is removed, so a notice that comes while the index is being built is
    // not missed.
    const std::uint64_t count = platform::applicationsChangeCount();
    ASSERT_TRUE(QFile::remove(entry));
    ASSERT_TRUE(index());
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::applicationsChangeCount() != count; }, 10000));
    // a.csv was listed before, and now a job must be queued for it again: the change makes the
    // kept list of its type stale.
    select(p, {"w/a.csv"});
    pane->content();
    EXPECT_EQ(listings.size(), 1u) << "asked again after the change";
    run(listings);
    QTest::qWait(20);
    EXPECT_FALSE(menu().contains("Kept Viewer")) << menu().join(", ").toStdString();
}

TEST_F(ActionPaneTest, SeveralSelectedItemsShowTheBatchSection) {
    put("w/a.pdf", std::string(1000, 'a'));
    put("w/b.pdf", std::string(500, 'b'));
    std::filesystem::create_directories(dir / "w" / "sub");
    std::filesystem::create_directories(dir / "w" / "sub2");
    PaneState* p = show("w");
    QList<QList<QByteArray>> organised;
    // Takes the place of the organiser. The paths are sorted because a selection is a set without
    // a fixed order, and done() is called at once so that the pane sees the run as over.
    window->organize = [&](BrowserState&, const QList<QByteArray>& urls, bool allowDownload,
                           std::function<void()> done) {
        EXPECT_FALSE(allowDownload);
        QList<QByteArray> sorted = urls;
        std::sort(sorted.begin(), sorted.end());
        organised << sorted;
        done();
    };
    make();
    select(p, {"w/a.pdf", "w/b.pdf", "w/sub"});
    ASSERT_TRUE(part("actionPane.batch"));
    EXPECT_EQ(part<QLabel>("actionPane.batch.count")->text(), QStringLiteral("3 个项目"));
    // 1000 and 500 bytes make 1500; the folder in the selection adds nothing.
    EXPECT_EQ(part<QLabel>("actionPane.batch.size")->text(), QStringLiteral("共 ") + formatSize(1500));
    auto* organize = part<ActionButton>("actionPane.batch.organize");
    ASSERT_TRUE(organize);
    // Three items are selected but two are files, and the folder is neither counted here nor
    // handed to the organiser.
    EXPECT_EQ(organize->text(), QStringLiteral("AI 批量起名（2 个文件）"));
    EXPECT_EQ(tileLabels(part("actionPane.batchTiles")),
              (QStringList{"压缩为 ZIP", "归入新文件夹", "拷贝", "分享", "在文件管理器中显示", "移到废纸篓"}));
    organize->click();
    EXPECT_EQ(organised, (QList<QList<QByteArray>>{{at("w/a.pdf"), at("w/b.pdf")}}));

    // Puts the paths of a call in order, so "trash /b,/a" compares equal to "trash /a,/b". A call
    // without a path has no space in it and comes back as it is.
    auto sortedCall = [](const QString& call) {
        const qsizetype space = call.indexOf(' ');
        if (space < 0) return call;
        QStringList paths = call.mid(space + 1).split(',');
        paths.sort();
        return call.left(space + 1) + paths.join(',');
    };
    // Already in sorted order, as sortedCall() leaves the paths.
    const QString three = QStringList{QString::fromUtf8(at("w/a.pdf")), QString::fromUtf8(at("w/b.pdf")),
                                      QString::fromUtf8(at("w/sub"))}
                              .join(',');
    struct Press {
        const char* tile;
        QString call;
    } presses[] = {
        {"actionPane.batch.compress", "compress " + three},
        {"actionPane.batch.newFolder", "newFolderWithSelection"},
        {"actionPane.batch.copy", "copySelection"},
        {"actionPane.batch.reveal", "reveal " + three},
        {"actionPane.batch.trash", "trash " + three},
    };
    for (const Press& press : presses) {
        actions.calls.clear();
        part<ActionButton>(press.tile)->click();
        // A batch tile makes one call for the whole selection, not one for each item.
        ASSERT_EQ(actions.calls.size(), 1) << press.tile;
        EXPECT_EQ(sortedCall(actions.calls.front()), press.call) << press.tile;
    }
    EXPECT_FALSE(part<ActionButton>("actionPane.batch.share")->isEnabled());

    select(p, {"w/sub", "w/sub2"});
    EXPECT_TRUE(part("actionPane.batchTiles"));
    EXPECT_FALSE(part("actionPane.batch.organize")) << "no file, no AI tile";

    // Cleared before the next selection, so the section drawn for that one finds no organiser.
    window->organize = {};
    select(p, {"w/a.pdf", "w/b.pdf"});
    ASSERT_TRUE(part<ActionButton>("actionPane.batch.organize"));
    EXPECT_FALSE(part<ActionButton>("actionPane.batch.organize")->isEnabled()) << "no organising: a reason";
    EXPECT_FALSE(part<ActionButton>("actionPane.batch.organize")->toolTip().isEmpty());
}

TEST_F(ActionPaneTest, NameThisFileStopsItsModelQuestionWhenTheSelectionMovesOn) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    settle();
    part<ActionButton>("actionPane.nameThisFile")->click();
    ASSERT_EQ(namings.size(), 1u);
    // The proposal is made here, but the event loop has not run since, so its result is still on
    // the way when the selection moves.
    run(namings);  // the question is asked; its answer is on its way
    ASSERT_EQ(proposeStops.size(), 1u);
    EXPECT_FALSE(proposeStops.front().stop_requested());
    // The stop is asked for in the selection change itself, so it is checked without any waiting.
    select(p, {"w/b.pdf"});
    EXPECT_TRUE(proposeStops.front().stop_requested()) << "a question for a file no longer selected is stopped";
    QTest::qWait(20);
    EXPECT_FALSE(pane->model().proposal());

    // Moving on before the question is asked: it is never asked.
    settle();
    part<ActionButton>("actionPane.nameThisFile")->click();
    // The job is queued but has not started. Run after this, it must give up before calling
    // `propose`, which would have stored a second token.
    p->select({});
    run(namings);
    EXPECT_EQ(proposeStops.size(), 1u);
}

TEST_F(ActionPaneTest, NameThisFileTakesTheRowsProposalWhileFileAndModelAreUnchanged) {
    put("w/a.pdf", "a");
    PaneState* p = show("w");
    int rowAsked = 0;
    // The row's proposals have a queue of their own, so an empty `namings` shows that the pane
    // asked nothing.
    std::deque<std::function<void()>> rowNamings;
    SelectionProposal::Options so;
    so.ready = [] { return true; };
    so.propose = [&](const QByteArray& path, const ScenarioAnalysis&, std::stop_token) {
        ++rowAsked;
        Proposal r;
        r.url = path;
        r.oldName = QStringLiteral("a.pdf");
        r.newName = QStringLiteral("2024-05-01_发票_行.pdf");
        r.confidence = QStringLiteral("high");
        r.reason = QStringLiteral("读到发票");
        r.changed = true;
        return r;
    };
    so.runInBackground = [&](std::function<void()> job) { rowNamings.push_back(std::move(job)); };
    // Both sides read the same model name; a row's proposal may be taken over only while the two
    // agree.
    so.model = [this] { return model; };
    so.debounceMs = 10;
    SelectionProposal rows(*window, so);
    make();
    select(p, {"w/a.pdf"});
    settle();
    run(rowNamings);
    // The proposal has to be in the row before the button is pressed, since the pane takes it from
    // there.
    ASSERT_TRUE(waitUntil([&] { return p->selectedItems().value(0).suggestion().has_value(); }));
    ASSERT_EQ(rowAsked, 1);

    part<ActionButton>("actionPane.nameThisFile")->click();
    // The card is there right after the click, without a job and without the event loop running.
    EXPECT_TRUE(namings.empty()) << "the naming service is not asked again";
    ASSERT_TRUE(part<QLabel>("actionPane.proposal.name"));
    EXPECT_EQ(part<QLabel>("actionPane.proposal.name")->text(), QStringLiteral("2024-05-01_发票_行.pdf"));
    EXPECT_FALSE(pane->model().naming());

    // Another model, or a file changed since: the service is asked.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"another model", [&] { model = "llama3:8b"; }},
        {"the file changed", [&] {
             // The model is set back, so that the changed file is the one difference in this
             // round.
             model = "qwen2.5:7b";
             // The text grows from 1 to 13 bytes, so the change shows in the size even if the time
             // were the same.
             put("w/a.pdf", "a longer text");
         }},
    };
    for (const Case& c : cases) {
        c.change();
        namings.clear();
        part<ActionButton>("actionPane.nameThisFile")->click();
        // A changed file may need a new analysis before it can be named, so waiting jobs are run
        // before the count is taken.
        settle();
        EXPECT_EQ(namings.size(), 1u) << c.what;
        run(namings);
        ASSERT_TRUE(waitUntil([&] { return !pane->model().naming(); })) << c.what;
        ASSERT_TRUE(part<QLabel>("actionPane.proposal.name")) << c.what;
        // The name without "_行" comes from the pane's own service and not from the row.
        EXPECT_EQ(part<QLabel>("actionPane.proposal.name")->text(), QStringLiteral("2024-05-01_发票.pdf")) << c.what;
    }
}

// Moving to another file changes the pane once: one change told and the
// reading text, then one more change when the lookup ends.
TEST_F(ActionPaneTest, AMoveToAnotherFileIsOneChange) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    PaneState* p = show("w");
    make();
    for (const char* file : {"w/a.pdf", "w/b.pdf"}) {
        int changes = 0;
        const auto link = QObject::connect(&pane->model(), &ActionPaneState::changed, [&] { ++changes; });
        select(p, {file});
        // The name, the tiles and the start of the lookup are told together. A second signal here
        // would mean that the pane is drawn twice for one move.
        EXPECT_EQ(changes, 1) << file;
        ASSERT_TRUE(part<QLabel>("actionPane.name")) << file;
        EXPECT_EQ(part<QLabel>("actionPane.name")->text(), QString::fromLatin1(file).mid(2));
        EXPECT_TRUE(part("actionPane.reading")) << file;
        settle();
        EXPECT_EQ(changes, 2) << file << ": the lookup's end";
        EXPECT_FALSE(part("actionPane.reading")) << file;
        // The lambda refers to this round's `changes`, which ends with the round.
        QObject::disconnect(link);
    }
}

// A walk through files quicker than the pause analyses only the file it
// stops on, a full pause after the last move; coming back to a file whose
// analysis is stored answers at once, and moving on from it before the
// pause ends starts nothing for the file left.
TEST_F(ActionPaneTest, AWalkQuickerThanThePauseAnalysesOnlyWhereItStops) {
    const std::vector<std::string> files = {"w/a.pdf", "w/b.pdf", "w/c.pdf", "w/d.pdf"};
    for (const std::string& f : files) put(f, "x");
    PaneState* p = show("w");
    ActionPaneState::Options o = options();
    // Five times the 30 ms step of the walk, so no file but the last is selected long enough.
    o.debounceMs = 150;
    pane = std::make_unique<ActionPane>(*window, &actions, std::move(o));
    pane->resize(300, 700);
    pane->show();
    for (const std::string& f : files) {
        select(p, {f});
        QTest::qWait(30);
    }
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(waitUntil([&] { return !analyses.empty(); }, 2000));
    // The timer starts after the 30 ms wait that follows the last selection, so those 30 ms are
    // added to get the time since that move.
    EXPECT_GE(since.elapsed() + 30, 150) << "the pause counts from the last move";
    run(analyses);
    ASSERT_TRUE(waitUntil([&] { return pane->model().match().has_value(); }, 2000));
    EXPECT_EQ(pane->model().match()->recognized, "发票 d.pdf");
    EXPECT_EQ(analysed, 1) << "only the file the walk stopped on";
    EXPECT_FALSE(pane->model().thinking());

    select(p, {files[0]});
    EXPECT_TRUE(pane->model().thinking());
    // The return comes at once, well inside the pause of the first file, whose lookup has to be
    // given up with it.
    select(p, {files[3]});
    EXPECT_FALSE(pane->model().thinking()) << "a stored analysis answers at once";
    ASSERT_TRUE(pane->model().match());
    EXPECT_EQ(pane->model().match()->recognized, "发票 d.pdf");
    // 250 ms is longer than the pause, so a lookup left behind would be in the queue by now.
    QTest::qWait(250);
    EXPECT_TRUE(analyses.empty()) << "nothing for the file left within its pause";
    EXPECT_EQ(analysed, 1);
}

// A pane not shown is brought up to date when it is shown again, for what
// is selected then.
TEST_F(ActionPaneTest, AHiddenPaneShowsTheSelectionOfWhenItIsShownAgain) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    settle();
    pane->hide();
    // The first round ends with nothing selected and the second with another file, so the pane is
    // shown again once with the hint and once with a file.
    for (const std::vector<std::string>& chosen : {std::vector<std::string>{}, {"w/b.pdf"}}) {
        // The state is noted before the selection changes; the checks compare against it while the
        // pane is hidden.
        const QWidget* view = pane->content();
        auto* name = part<QLabel>("actionPane.name");
        const QString before = name ? name->text() : QString();
        const std::size_t listed = listings.size();
        const int read = analysed;
        select(p, chosen);
        settle();
        EXPECT_EQ(pane->content(), view) << "nothing is made while the pane is hidden";
        // In the second round the view is the hint, which has no name label.
        if (name) {
            EXPECT_EQ(name->text(), before) << "nor changed";
        }
        EXPECT_EQ(listings.size(), listed) << "nor are its applications listed";
        EXPECT_EQ(analysed, read) << "nor is it looked up";
        pane->show();
        if (chosen.empty()) {
            EXPECT_EQ(pane->content()->objectName(), QStringLiteral("actionPane.hint"));
        } else {
            ASSERT_TRUE(part<QLabel>("actionPane.name"));
            EXPECT_EQ(part<QLabel>("actionPane.name")->text(), QStringLiteral("b.pdf"));
            EXPECT_TRUE(part("actionPane.reading")) << "its lookup starts when it is shown";
            // The work put off is caught up once, for the file selected now: one listing, and one
            // analysis after the pause.
            EXPECT_EQ(listings.size(), listed + 1);
            settle();
            EXPECT_EQ(analysed, read + 1);
        }
        pane->hide();
    }
}

// One file after another keeps the view's widgets and shows the second
// file's texts and tiles; a folder has a view of its own.
TEST_F(ActionPaneTest, MovingFromFileToFileKeepsTheWidgets) {
    // The analysis finds nothing for these names, so no document card adds to the widgets that are
    // compared.
    put("w/blank.pdf", "a");
    put("w/blank.zip", "zz");
    std::filesystem::create_directories(dir / "w" / "sub");
    PaneState* p = show("w");
    make();
    select(p, {"w/blank.pdf"});
    settle();
    run(listings);
    QTest::qWait(20);
    // The list holds pointers, so an equal list later means the very same widgets in the same
    // order and not new ones that look alike.
    const QList<QWidget*> widgets = pane->content()->findChildren<QWidget*>();
    ASSERT_TRUE(part("actionPane.openWith"));

    select(p, {"w/blank.zip"});
    EXPECT_EQ(pane->content()->findChildren<QWidget*>(), widgets);
    EXPECT_EQ(part<QLabel>("actionPane.name")->text(), QStringLiteral("blank.zip"));
    EXPECT_TRUE(part("actionPane.reading"));
    auto* openWith = part<QPushButton>("actionPane.openWith");
    ASSERT_TRUE(openWith) << "kept in place while the second file's list is pending";
    EXPECT_FALSE(openWith->isEnabled());
    EXPECT_TRUE(openWith->menu()->actions().isEmpty()) << "the first file's applications are not the second's";
    run(listings);
    QTest::qWait(20);
    EXPECT_FALSE(part("actionPane.openWith")) << "no application opens blank.zip here";
    EXPECT_EQ(tileLabels(part("actionPane.fileTiles")),
              (QStringList{"打开", "快速查看", "分享", "重命名", "拷贝", "解压", "在文件管理器中显示", "移到废纸篓"}));
    // The accessible name has to follow the tile as it changes from compressing to extracting,
    // apart from the text drawn on it.
    EXPECT_EQ(part("actionPane.tile.extract")->accessibleName(), QStringLiteral("解压")) << "as a screen reader reads it";
    settle();
    EXPECT_FALSE(part("actionPane.reading"));
    actions.calls.clear();
    part<ActionButton>("actionPane.tile.extract")->click();
    part<ActionButton>("actionPane.tile.reveal")->click();
    // The tiles were made while blank.pdf was shown, so their paths have to be read at the click.
    EXPECT_EQ(actions.calls, (QStringList{"extract " + at("w/blank.zip"), "reveal " + at("w/blank.zip")}))
        << "the tiles act on the file shown";

    select(p, {"w/blank.pdf"});
    EXPECT_EQ(pane->content()->findChildren<QWidget*>(), widgets);
    // Going back turns the archive's tile into the compress one again, on the same widgets.
    EXPECT_TRUE(part("actionPane.tile.compress"));
    EXPECT_FALSE(part("actionPane.tile.extract"));

    select(p, {"w/sub"});
    EXPECT_TRUE(part("actionPane.enterAndOrganize"));
    EXPECT_FALSE(part("actionPane.nameThisFile"));
}

// The pane stays where the user scrolled it while the file's lookup and
// applications come back; another file starts at the top.
TEST_F(ActionPaneTest, ALateAnswerLeavesThePaneWhereItWasScrolled) {
    put("w/a.pdf", "a");
    put("w/b.pdf", "b");
    PaneState* p = show("w");
    make();
    // Lower than the 700 pixels of make(), so that the page does not fit and there is something to
    // scroll.
    pane->resize(300, 420);
    select(p, {"w/a.pdf"});
    auto* scroll = qobject_cast<QScrollArea*>(pane->content());
    ASSERT_TRUE(scroll);
    QTest::qWait(10);  // laid out
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the view is taller than the pane";
    bar->setValue(bar->maximum());
    // The lookup's end takes the reading card away and the list brings a button, so the page's
    // height changes under the scroll position.
    settle();
    run(listings);
    ASSERT_TRUE(waitUntil([&] { return part("actionPane.openWith") != nullptr; }));
    QTest::qWait(10);
    // A lower page may move the position a little, so the check is that it did not go back to the
    // top.
    EXPECT_GT(bar->value(), 0) << "the lookup's end and the applications do not scroll it back";

    select(p, {"w/b.pdf"});
    pane->content();
    EXPECT_EQ(bar->value(), 0);
}

// The cards show their tinted face (their names hold a dot, which a style
// sheet's id selector would read as a class and never match).
TEST_F(ActionPaneTest, TheCardsShowTheirTint) {
    put("w/a.pdf", "a");
    PaneState* p = show("w");
    make();
    select(p, {"w/a.pdf"});
    for (const char* name : {"actionPane.setup", "actionPane.reading"}) {
        QWidget* card = part(name);
        ASSERT_TRUE(card) << name;
        const QImage face = card->grab().toImage();
        // Three pixels below the top edge there is no text or button, just the card's own face.
        const QColor inside = face.pixelColor(face.width() / 2, 3);  // within the top margin
        const QColor behind = pane->palette().color(QPalette::Window);
        EXPECT_NE(inside.rgb(), behind.rgb()) << name;
        // With the window's plain background blue would not stand out over green, so this tells
        // the tint from a card that was merely drawn in another grey.
        EXPECT_GT(inside.blue(), inside.green()) << name << ": a purple tint";
    }
}

namespace {
// Counts the paint events of the widgets it watches, and their moves and
// resizes.
struct PaintCount : QObject {
    QHash<QObject*, int> of, moves, resizes;
    // Returning false lets each event go on to its widget, so watching changes nothing. Widgets
    // without an event are not in the tables and read as 0.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++of[o];
        if (e->type() == QEvent::Move) ++moves[o];
        if (e->type() == QEvent::Resize) ++resizes[o];
        return false;
    }
};
}  // namespace

// Moving to the next file brings the reading card in above the tiles while
// its lookup runs, and takes it out again: what lies above the card is not
// drawn again, and the tiles below move once each way at their own size
// (not squeezed into the page's old height first). The lookups find nothing,
// so no other card comes.
TEST_F(ActionPaneTest, ACardComingAndGoingRedrawsOnlyWhatMoved) {
    put("w/blank1.pdf", "a");
    put("w/blank2.pdf", "b");
    PaneState* p = show("w");
    make();
    pane->resize(300, 300);  // the view is taller than the pane with or without the card
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    // The first file is brought to rest, with its lookup ended and its list delivered, before
    // anything is counted.
    select(p, {"w/blank1.pdf"});
    settle();
    run(listings);
    QTest::qWait(30);
    ASSERT_FALSE(part("actionPane.reading"));
    QWidget* thumb = part("actionPane.thumb");
    QWidget* setup = part("actionPane.setup");
    QWidget* tiles = part("actionPane.fileTiles");
    QWidget* tile = part("actionPane.tile.open");
    ASSERT_TRUE(thumb && setup && tiles && tile);
    PaintCount seen;
    // The thumbnail and the setup card lie above the reading card, the tile grid below it; the
    // single tile shows whether the grid was squeezed.
    for (QWidget* w : {thumb, setup, tiles, tile}) w->installEventFilter(&seen);

    select(p, {"w/blank2.pdf"});
    pane->content();
    QTest::qWait(30);
    ASSERT_TRUE(part("actionPane.reading"));
    EXPECT_EQ(seen.of[thumb], 0);
    EXPECT_EQ(seen.of[setup], 0);
    // One move means that the grid went straight to its new place, without a stop at an in-between
    // layout.
    EXPECT_EQ(seen.moves[tiles], 1);
    EXPECT_EQ(seen.resizes[tile], 0);

    settle();
    ASSERT_FALSE(part("actionPane.reading"));
    EXPECT_EQ(seen.of[thumb], 0);
    EXPECT_EQ(seen.of[setup], 0);
    // The counts are not reset, so 2 is the move down from before and one move back up.
    EXPECT_EQ(seen.moves[tiles], 2);
    EXPECT_EQ(seen.resizes[tile], 0);
}

// The reading card's busy bar animates for as long as the lookup runs: its
// frames repaint the bar alone, and it looks as it does drawn over its card.
TEST_F(ActionPaneTest, TheReadingBarRepaintsItselfAlone) {
    put("w/a.pdf", "a");
    PaneState* p = show("w");
    make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    select(p, {"w/a.pdf"});
    QWidget* card = part("actionPane.reading");
    ASSERT_TRUE(card);
    auto* bar = card->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    // Laid out and drawn once, however long a busy machine takes for it:
    // the bar is drawn in the same pass as the card it first shows in.
    PaintCount first;
    bar->installEventFilter(&first);
    QElapsedTimer waited;
    waited.start();
    while (first.of[bar] == 0 && waited.elapsed() < 10000) QTest::qWait(10);
    ASSERT_GT(first.of[bar], 0) << "drawn";
    QTest::qWait(30);
    // A new counter starts after the first drawing, in which the card and the page were painted
    // too.
    PaintCount paints;
    // The card's parent is the page. If the bar were not opaque, each of its frames would have Qt
    // paint both of these behind it.
    for (QWidget* w : {static_cast<QWidget*>(bar), card, card->parentWidget()}) w->installEventFilter(&paints);
    QTest::qWait(200);
    ASSERT_TRUE(part("actionPane.reading")) << "the lookup still runs";
    EXPECT_GT(paints.of[bar], 0) << "it animates";
    EXPECT_EQ(paints.of[card], 0);
    EXPECT_EQ(paints.of[card->parentWidget()], 0);

    QWidget* page = card->parentWidget();
    const QRect where(bar->mapTo(page, QPoint(0, 0)), bar->size());
    // The four corners and the middle of the top edge are where the card's face shows around the
    // bar.
    const auto corners = [&] {
        const QImage at = page->grab(where).toImage();
        const int r = at.width() - 1, b = at.height() - 1;
        return QList<QRgb>{at.pixel(0, 0), at.pixel(r, 0), at.pixel(0, b), at.pixel(r, b), at.pixel(r / 2, 0)};
    };
    const QList<QRgb> drawn = corners();
    // Without the attribute Qt paints the card first and the bar over it. The same colours both
    // ways mean that the bar fills in the card's face by itself.
    bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
    EXPECT_EQ(corners(), drawn) << "the card's face behind the bar";
}


// The reading text waits out its delay: a quick answer, or a walk through
// the folder that does not stop on a file for that long, never shows it;
// a lookup still running after the delay shows it once, for the file the
// walk stopped on.
TEST_F(ActionPaneTest, TheReadingTextShowsOnlyForALookupStillRunningAfterItsDelay) {
    for (const char* f : {"w/a.pdf", "w/b.pdf", "w/c.pdf", "w/d.pdf", "w/e.pdf"}) put(f, "x");
    PaneState* p = show("w");
    // options() reads this when the pane is made, so it has to be set before make().
    readingDelay = 150;
    make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    select(p, {"w/a.pdf"});
    pane->content();
    testsupport::EventCount seen(QEvent::Show);  // the reading text shown
    // The search by name also finds hidden widgets, so the filter is in place before the text is
    // first shown.
    for (QWidget* w : pane->content()->findChildren<QWidget*>(QStringLiteral("actionPane.reading")))
        w->installEventFilter(&seen);
    struct Case {
        const char* what;
        const char* stop;  // the file the walk stops on, not read yet
        bool answerBeforeDelay;
        int shows;
    };
    for (const Case c : {Case{"a quick answer", "w/d.pdf", true, 0}, Case{"a slow answer", "w/e.pdf", false, 1}}) {
        seen.count = 0;
        // Six steps of 30 ms take 180 ms, more than the delay of 150 ms, so the text stays away
        // only if the delay starts again at each file.
        for (const char* f : {"w/b.pdf", "w/c.pdf", "w/d.pdf", "w/a.pdf", "w/b.pdf", "w/c.pdf"}) {
            select(p, {f});
            QTest::qWait(30);  // a key repeat's pace
            EXPECT_FALSE(part("actionPane.reading")) << c.what << " " << f;
        }
        select(p, {c.stop});
        run(analyses);  // the files passed over were never analysed
        // The file was selected just now and its own pause is not over, so the jobs that ran
        // cannot have answered for it.
        EXPECT_TRUE(pane->model().thinking()) << c.what;
        if (c.answerBeforeDelay) {
            settle();
            EXPECT_FALSE(pane->model().thinking()) << c.what;
            // With the 60 ms of settle() this passes the 150 ms delay, so a timer still running
            // after the answer would show the text.
            QTest::qWait(150);
        } else {
            ASSERT_TRUE(waitUntil([&] { return part("actionPane.reading") != nullptr; }, 2000)) << c.what;
            EXPECT_TRUE(pane->model().thinking());
            settle();
        }
        // Show events are counted because a text that came and went between two looks at the pane
        // would not be noticed otherwise.
        EXPECT_EQ(seen.count, c.shows) << c.what;
        EXPECT_FALSE(part("actionPane.reading")) << c.what;
        ASSERT_TRUE(part<QLabel>("actionPane.name")) << c.what;
        EXPECT_EQ(part<QLabel>("actionPane.name")->text(), QString::fromLatin1(c.stop).mid(2)) << c.what;
        ASSERT_TRUE(part<QLabel>("actionPane.document.recognized")) << c.what;
        // The scripted answer ends in the file's name, so this shows that it belongs to the file
        // the walk stopped on.
        EXPECT_TRUE(part<QLabel>("actionPane.document.recognized")->text().endsWith(QString::fromLatin1(c.stop).mid(2)))
            << c.what << ": the answer for the file stopped on";
        select(p, {"w/a.pdf"});
        settle();
    }
}

// Walking through a folder does not ask the machine at every file whether
// the brain is ready (a look for the model file); a change the brain tells,
// or a second gone by, is followed at once.
TEST_F(ActionPaneTest, AWalkThroughAFolderAsksTheReadinessOnceASecond) {
    const std::vector<std::string> files = {"w/a.pdf", "w/b.pdf", "w/c.pdf", "w/d.pdf", "w/e.pdf"};
    for (const std::string& f : files) put(f, "x");
    int asked = 0;
    BrainPort::shared().readinessOf = [&](bool) {
        ++asked;
        return readiness;
    };
    PaneState* p = show("w");
    make();
    select(p, {files[0]});
    pane->content();
    ASSERT_TRUE(part("actionPane.setup"));
    // The first page has asked already, so the count covers just the walk.
    asked = 0;
    for (const std::string& f : files) {
        select(p, {f});
        pane->content();
    }
    // One question is allowed because a slow machine may need long enough for the second to pass
    // during the walk.
    EXPECT_LE(asked, 1) << "five files in a moment";

    readiness.kind = BrainReadiness::Kind::ready;
    BrainPort::shared().notifyChanged();
    pane->content();
    EXPECT_FALSE(part("actionPane.setup")) << "a told change is followed at once";
    EXPECT_TRUE(part("actionPane.readiness"));

    readiness.kind = BrainReadiness::Kind::notReady;  // a model file gone, untold
    // The file is gone without a notice, so the pane can learn of it only by asking again, which
    // it does once the answer is over a second old.
    QTest::qWait(1100);
    select(p, {files[1]});
    pane->content();
    EXPECT_TRUE(part("actionPane.setup")) << "asked again after a second";
}

// The facts line follows the file through a walk over files of one day,
// of the next day and of another year, and back, as local dates.
TEST_F(ActionPaneTest, TheFactsLineShowsEachFilesDayOnAWalk) {
    struct Case {
        const char* file;
        QDateTime modified;
        const char* day;
    };
    // 23:59:30 and 00:00:10 are 40 seconds apart but fall on two days, while 9:00 and 23:59:30
    // share one, so the day has to come from the calendar and not from the time between files.
    const QDate d(2024, 3, 5);
    const std::vector<Case> cases = {
        {"w/a.txt", QDateTime(d, QTime(9, 0)), "2024-03-05"},
        {"w/b.txt", QDateTime(d, QTime(23, 59, 30)), "2024-03-05"},
        {"w/c.txt", QDateTime(d.addDays(1), QTime(0, 0, 10)), "2024-03-06"},
        {"w/d.txt", QDateTime(QDate(2023, 12, 31), QTime(12, 0)), "2023-12-31"},
    };
    std::string text;
    for (const Case& c : cases) {
        // The text grows by one letter per file, so the sizes are 1 to 4 bytes and the facts
        // differ even where the day is the same.
        put(c.file, text += "x");
        QFile f(QString::fromStdString((dir / c.file).string()));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Set after the text is written, as writing would move the time to now, and before show(),
        // so that the listing reads it.
        ASSERT_TRUE(f.setFileTime(c.modified, QFileDevice::FileModificationTime));
    }
    PaneState* p = show("w");
    make();
    // The second round goes from the last file back to the first, so a day kept from another year
    // would show.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            select(p, {c.file});
            auto* facts = part<QLabel>("actionPane.facts");
            ASSERT_TRUE(facts) << c.file;
            EXPECT_TRUE(facts->text().endsWith(QStringLiteral(" · ") + QLatin1String(c.day)))
                << c.file << ": " << facts->text().toStdString();
        }
}

namespace {

// What a page shows: each visible widget's name, text, enabled state and
// place on the page, in reading order.
QStringList pageShown(QWidget* view) {
    auto* scroll = qobject_cast<QScrollArea*>(view);
    // Positions are taken on the page inside the scroll area, so they do not depend on how far it
    // is scrolled.
    QWidget* page = scroll ? scroll->widget() : view;
    QList<std::pair<QPoint, QString>> rows;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        // The number of menu entries is part of the text, with -1 for a button without a menu, so
        // a list that is missing or too long shows as a difference.
        if (auto* button = qobject_cast<QPushButton*>(w))
            text = button->text() + QLatin1Char('|') + QString::number(button->menu() ? button->menu()->actions().size() : -1);
        if (auto* tile = qobject_cast<ActionButton*>(w)) text = tile->accessibleName();
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        rows.append({r.topLeft(), QStringLiteral("%1 %2 \"%3\" %4 %5,%6 %7x%8")
                                      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
                                      .arg(w->isEnabled())
                                      .arg(r.x())
                                      .arg(r.y())
                                      .arg(r.width())
                                      .arg(r.height())});
    }
    // Sorted from top to bottom and then from left to right, because a reused page may hold its
    // widgets in another order than a new one. Widgets at the same point keep the order of the
    // tree.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
    });
    QStringList out;
    for (const auto& row : rows) out << row.second;
    // The size of the page is added so that empty space left at its end counts too.
    out << QStringLiteral("page %1x%2").arg(page->width()).arg(page->height());
    return out;
}

}  // namespace

// On a walk through a folder the file's applications arriving and its
// lookup ending update the open-with button and the cards alone, not the
// whole page, and the page ends as a pane made afresh on that file shows it.
TEST_F(ActionPaneTest, TheListAndTheLookupArrivingUpdateOnlyTheirPart) {
    // The walk passes from files with an answer to files without one and from a type with
    // applications to one without, so cards and the button both come and go.
    const std::vector<std::string> files = {"w/a.pdf", "w/blank.pdf", "w/b.pdf", "w/blank.zip", "w/c.pdf"};
    for (const std::string& f : files) put(f, "x");
    PaneState* p = show("w");
    make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    for (const std::string& f : files) {
        select(p, {f});
        pane->content();
        // Taken after the page for this file is up, so an increase can come only from the list or
        // the lookup.
        const long long whole = pane->wholeUpdates();
        const QList<QWidget*> tiles = part("actionPane.fileTiles")->findChildren<QWidget*>();
        run(listings);
        QTest::qWait(20);
        pane->content();
        EXPECT_EQ(pane->wholeUpdates(), whole) << f << ": the applications arrived";
        settle();
        pane->content();
        EXPECT_EQ(pane->wholeUpdates(), whole) << f << ": the lookup ended";
        EXPECT_FALSE(part("actionPane.reading")) << f;
        // The same pointers as before mean that the tiles were left alone by both answers.
        EXPECT_EQ(part("actionPane.fileTiles")->findChildren<QWidget*>(), tiles) << f;
        QTest::qWait(20);

        ActionPane fresh(*window, &actions, options());
        // The same size gives the same line breaks and positions, without which the two pages
        // could not be compared.
        fresh.resize(pane->size());
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        // Both panes put their jobs in the same queues, so this serves the new one as well; its
        // lookup can use the analysis already stored.
        run(listings);
        settle();
        QWidget* freshView = fresh.content();
        // The new pane has no past, so any text, state or gap left over from the files before
        // shows as a difference.
        EXPECT_EQ(pageShown(pane->content()), pageShown(freshView)) << f;
    }
}
