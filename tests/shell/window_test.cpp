// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's layout and bars: what a pane column shows and its
// footer, the history menus and the up button, the layout keys and the
// splitters of the four layouts, the AI bar, the undo button, the mouse's
// back button over a pane's table, the sheets' flags, a render of the
// status bar with a tag chip, and the list and icon views sharing a pane's
// model.
#include <atomic>
#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "browser/foldersize.h"
#include "browser/foldersizeservice.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/display.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "recordingfileactions.h"
#include "recordingsuggestions.h"
#include "ai/cache/scenariocache.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/emptystate/widgets/folderviews.h"
#include "shell/aibar.h"
#include "shell/mainwindow.h"
#include "shell/navevents.h"
#include "shell/panecolumn.h"
#include "shell/statusbar.h"
#include "shell/topbar.h"
#include "shell/windowrules.h"
#include "support.h"
#include "navigation/widgets/pathbar.h"
#include "onboarding/widgets/firstwinbanner.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/filetableview.h"
#include "views/widgets/paneviewhosts.h"
#include "ai/modelfiles.h"
#include "ai/readiness.h"
#include "windowparts/brainport.h"
#include "windowparts/icons.h"
#include "inspector/widgets/inspectorview.h"
#include "inspector/widgets/quicklook.h"
#include "windowparts/windowparts.h"

using namespace brindlex;
namespace fs = std::filesystem;
using testing_support::RecordingFileActions;

namespace {

// Builds a listing entry by hand, with no file behind it. Folder and name are joined with a slash
// as they stand, so the folder must come without a trailing one: "/tmp" and "f0" give the url
// "/tmp/f0". Only url, name and isDir are set; the rest of FileItem keeps its defaults, so a test
// that needs a suggestion must set it itself.
FileItem item(const QByteArray& folder, const QString& name, bool dir = false) {
    FileItem i;
    i.url = folder + "/" + name.toUtf8();
    i.name = name;
    i.isDir = dir;
    return i;
}

// Gives the bytes of a path as they stand, with no normalising. The tests compare the result byte
// for byte with a pane's current folder, an item's url and the selection, so the same folder
// spelled in another way would not match.
QByteArray path(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

// A shown window over a fresh folder, with recording file actions.
struct WindowFixture {
    // Borrowed: the window's factory below hands the object itself over in a unique_ptr and keeps
    // only this pointer. It is valid while the window lives and must not be deleted here.
    RecordingFileActions* actions = nullptr;
    MainWindow* window = nullptr;
    fs::path folder;

    // The two settings are written before the window is built, so the window meets them from its
    // first moment. The destructor puts neither back, so a test that needs another value must set
    // it after making its fixture.
    explicit WindowFixture(const std::string& name) {
        platform::Defaults::standard().setBool("onboardingCompleted", true);
        // Each window starts with one pane, whatever an earlier test saved.
        platform::Defaults::standard().setBool("launchRestore", false);
        // A folder of its own each time: folders remember their view mode.
        static int made = 0;
        // The counter is shared by every fixture of the process and is raised before use, so the
        // first window made with the name "views" may get "views-1" and a later one "views-2". Two
        // fixtures in one test therefore never share a folder.
        folder = shelltest::freshFolder(name + "-" + std::to_string(++made));
        fs::create_directories(folder / "sub");
        // With "sub" this makes two entries, one folder and one file of a single byte. The counts
        // and sizes expected further down rest on it, such as 2 items, 3 after one more file, and
        // a selection total of 1 byte.
        shelltest::writeFile(folder / "a.txt", "a");
        window = new MainWindow(nullptr, [this](BrowserState&) {
            // This local hides the counter of the same name outside the lambda. The raw pointer is
            // taken before the return, because the return moves ownership away and leaves nothing
            // here to ask.
            auto made = std::make_unique<RecordingFileActions>();
            actions = made.get();
            return made;
        });
        window->show();
        // The first navigation comes after the window is shown, and settle then waits for its
        // listing. A test that gets a fixture can thus read the two items at once.
        state().activePane()->navigate(path(folder), {.pushHistory = true});
        settle();
    }
    ~WindowFixture() { delete window; }
    BrowserState& state() { return window->state(); }
    PaneState& pane() { return *state().activePane(); }
    // Waits until no pane is loading, then has the window arrange its columns and handles the
    // pending events, in that order, so the columns match the panes when it returns. The result of
    // the wait is not looked at: after a time-out the test goes on and its own expectations have
    // to fail.
    void settle() {
        shelltest::waitUntil([&] {
            for (PaneState* p : state().panes())
                if (p->phase().kind == LoadPhase::Kind::loading) return false;
            return true;
        });
        window->arrangePanesNow();
        QCoreApplication::processEvents();
    }
    // Searches all actions below the window, at any depth, and gives the first that has the key
    // among its shortcuts. It gives null when no action has it, so callers assert before they
    // trigger.
    QAction* windowKey(const QKeySequence& keys) {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->shortcuts().contains(keys)) return a;
        return nullptr;
    }
};

}  // namespace

// Content and footer of a pane column, first rule that applies.
TEST(PaneColumnRules, ContentAndFooter) {
    // One row of the table: the state put into a fresh pane, then the content and footer expected
    // of it. The first field only labels a failure. A filter text and a size filter are kept apart
    // because either one alone must stop a folder from counting as empty.
    struct Case {
        const char* what;
        LoadPhase phase;
        int items;
        const char* filter;
        bool sizeFilter;
        SearchScope scope;
        ViewMode mode;
        PaneContent content;
        PaneFooter footer;
    };
    // Two rows share this phase and differ in the search scope: the failed folder shows its issue
    // with the scope at the folder, but search results once the scope goes beyond it.
    const LoadPhase failed = LoadPhase::failed(DirectoryListError::of(DirectoryListError::Kind::permissionDenied));
    // Read together, the rows give the order of the rules. A scope beyond the folder wins over
    // everything, then a failure wins over a filter, then an unfiltered, fully loaded folder with
    // no items is empty, and only then does the view mode choose list or icons. The item count
    // shows just for a loaded folder that has items.
    const Case cases[] = {
        {"listed", LoadPhase::loaded(), 2, "", false, SearchScope::folder, ViewMode::list, PaneContent::list,
         PaneFooter::itemCount},
        {"icons", LoadPhase::loaded(), 2, "", false, SearchScope::folder, ViewMode::icon, PaneContent::icons,
         PaneFooter::itemCount},
        {"empty folder", LoadPhase::loaded(), 0, "", false, SearchScope::folder, ViewMode::list, PaneContent::empty,
         PaneFooter::none},
        {"empty with a filter text", LoadPhase::loaded(), 0, "x", false, SearchScope::folder, ViewMode::list,
         PaneContent::list, PaneFooter::none},
        {"empty with a size filter", LoadPhase::loaded(), 0, "", true, SearchScope::folder, ViewMode::icon,
         PaneContent::icons, PaneFooter::none},
        {"still loading", LoadPhase::loading(), 0, "", false, SearchScope::folder, ViewMode::list, PaneContent::list,
         PaneFooter::none},
        {"failed with a filter", failed, 0, "x", false, SearchScope::folder, ViewMode::list, PaneContent::issue,
         PaneFooter::none},
        {"subfolder search", LoadPhase::loaded(), 2, "", false, SearchScope::subfolders, ViewMode::list,
         PaneContent::searchResults, PaneFooter::searchStatus},
        {"search over a failed folder", failed, 0, "", false, SearchScope::content, ViewMode::icon,
         PaneContent::searchResults, PaneFooter::searchStatus},
    };
    for (const Case& c : cases) {
        // Each row gets a pane of its own, so a filter, phase or scope from one row cannot reach
        // the next. No window is needed, since the rules are plain functions of the pane's state.
        PaneState pane("/tmp", nullptr);
        QList<FileItem> items;
        for (int i = 0; i < c.items; ++i) items.append(item("/tmp", QStringLiteral("f%1").arg(i)));
        pane.setItems(items);
        pane.setPhase(c.phase);
        pane.setFilterText(QString::fromLatin1(c.filter));
        // A minimum of 1 MB is enough to make the size filter count as set. The row that uses it
        // has no items and icon mode, so it must give the icon view and not the empty state.
        if (c.sizeFilter) {
            SearchFilters f;
            f.minSizeMB = 1;
            pane.search().setFilters(f);
        }
        pane.search().setScope(c.scope);
        // The view mode is passed in because the pane does not decide it here. The footer takes no
        // mode: list and icons share the same rule for it.
        EXPECT_EQ(paneContent(pane, c.mode), c.content) << c.what;
        EXPECT_EQ(paneFooter(pane), c.footer) << c.what;
    }
}

TEST(PaneColumnRules, Up) {
    // All four spellings resolve to the root, so a comparison with "/" alone would let the last
    // three through.
    for (const char* root : {"/", "/.", "//", "/./"}) EXPECT_FALSE(canGoUp(root)) << root;
    // "/tmp/..x" guards against taking a name that merely begins with two dots for the parent
    // folder, and "/a/b/" shows that a trailing slash does not turn a path into a root.
    for (const char* other : {"/tmp", "/tmp/..x", "/a/b/"}) EXPECT_TRUE(canGoUp(other)) << other;
}

TEST(WindowRules, AIBarStatusBannerAndOnboarding) {
    EXPECT_FALSE(aiBarVisible(false, 0, 0));
    EXPECT_TRUE(aiBarVisible(true, 0, 0));
    EXPECT_TRUE(aiBarVisible(false, 1, 0));
    EXPECT_TRUE(aiBarVisible(false, 0, 1));
    EXPECT_EQ(organizeProgressCaption(3, 10, std::nullopt), "3 / 10");
    // The remaining seconds are rounded up to minutes: 61 seconds is just over one minute and
    // reads as 2. Without an estimate, as in the line before, the caption stops after the count.
    EXPECT_EQ(organizeProgressCaption(3, 10, 61), "3 / 10 · 约 2 分钟");
    // Moving into Applications is unavailable here and Full Disk Access is
    // always granted, so no banner shows; the decision itself still holds.
    EXPECT_EQ(topBanner(true, true, false), TopBanner::none);
    // With the first two flags both false the install banner wins. Full disk access gets its turn
    // only once the first flag is true, and the third flag then silences it.
    EXPECT_EQ(topBanner(false, false, false), TopBanner::install);
    EXPECT_EQ(topBanner(true, false, false), TopBanner::fullDiskAccess);
    EXPECT_EQ(topBanner(true, false, true), TopBanner::none);
    // A true first flag ends the decision whatever the others say. The next three lines vary one
    // flag at a time from the row that gives complete: turning the second on, or the fourth off,
    // each brings back show.
    EXPECT_EQ(onboardingStart(true, true, false, false), OnboardingStart::nothing);
    EXPECT_EQ(onboardingStart(false, false, true, true), OnboardingStart::complete);
    EXPECT_EQ(onboardingStart(false, true, true, true), OnboardingStart::show);
    EXPECT_EQ(onboardingStart(false, false, true, false), OnboardingStart::show);
    // The date prefix comes back where it was.
    EXPECT_EQ(BrainPort::toggledDatePosition(DatePosition::suffix, DatePosition::suffix), DatePosition::none);
    // The first argument is the position now and the second the one remembered. Switching off from
    // suffix gives none, and switching on again from none takes up the remembered suffix.
    EXPECT_EQ(BrainPort::toggledDatePosition(DatePosition::none, DatePosition::suffix), DatePosition::suffix);
}

TEST(MainWindowLayout, ToggleGoesRoundTheFourLayouts) {
    WindowFixture f("layouts");
    // Fetching the action by its key also tests that the shortcut is bound. The steps below then
    // trigger the action itself, so no key press has to reach the window.
    QAction* toggle = f.windowKey(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_T));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(f.window->paneColumns().size(), 1);
    const PaneLayout start = f.state().layout();
    struct Step {
        PaneLayout layout;
        int columns;
        Qt::Orientation outer;
    };
    // Four triggers make one full round, so the last row is the layout the window started with.
    // The orientation in the single row is never compared, because one pane has no splitter.
    const Step steps[] = {{PaneLayout::dual, 2, Qt::Horizontal},
                          {PaneLayout::triPin, 3, Qt::Vertical},
                          {PaneLayout::quad, 4, Qt::Vertical},
                          {PaneLayout::single, 1, Qt::Horizontal}};
    for (const Step& step : steps) {
        toggle->trigger();
        // The columns are rebuilt for the new layout, so they are fetched again after the wait in
        // each step and never kept from the step before.
        f.settle();
        EXPECT_EQ(f.state().layout(), step.layout);
        const QList<PaneColumn*> columns = f.window->paneColumns();
        ASSERT_EQ(columns.size(), step.columns);
        for (int i = 0; i < columns.size(); ++i) {
            // Columns and panes must run in the same order, since the tests find the column of
            // pane i by taking column i.
            EXPECT_EQ(columns[i]->index(), i);
            EXPECT_EQ(columns[i]->pane(), f.state().panes()[i]);
            // The strip shows with two or more panes, coloured on the active one.
            EXPECT_EQ(columns[i]->activeStrip()->isVisibleTo(f.window), step.columns >= 2);
            // With one pane nothing is highlighted, even though that pane is the active one. With
            // more, exactly the column at the active index is.
            EXPECT_EQ(columns[i]->highlighted(), step.columns >= 2 && i == f.state().activeIndex());
        }
        // Only direct children are searched because layouts with three panes or more nest a second
        // splitter in the first. A deeper search could return the inner one, with the wrong
        // orientation.
        auto* top = f.window->paneArea()->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly);
        if (step.columns == 1) {
            EXPECT_FALSE(top);
        } else {
            ASSERT_TRUE(top);
            EXPECT_EQ(top->orientation(), step.outer);
        }
        // The top bar's switch shows the stored layout.
        EXPECT_TRUE(f.window->topBar()->layoutButton(int(step.layout))->isChecked());
    }
    EXPECT_EQ(f.state().layout(), start);
    // triPin: one pane on top across the width, two below.
    f.window->topBar()->layoutButton(int(PaneLayout::triPin))->click();
    f.settle();
    // Fetched anew after the click, since the splitter found in the loop belonged to an earlier
    // layout.
    auto* rows = f.window->paneArea()->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 2);
    EXPECT_TRUE(qobject_cast<PaneColumn*>(rows->widget(0)));
    // The lower half is a splitter of its own, while the upper is a column directly. That nesting
    // is what lets the top pane take the whole width and the two below divide theirs.
    auto* lower = qobject_cast<QSplitter*>(rows->widget(1));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->orientation(), Qt::Horizontal);
    EXPECT_EQ(lower->count(), 2);
}

TEST(MainWindowLayout, MinimumSizeFollowsTheRightPane) {
    WindowFixture f("minimum");
    // Going on, off and on again checks that the minimum also grows back. The last value leaves
    // the column shown, so the click after the loop must hide it.
    for (bool right : {true, false, true}) {
        f.state().viewPrefs().setRightPaneVisible(right);
        // The right-hand column adds 271 to the least width, from 736 to 1007, and leaves the
        // height at 560.
        EXPECT_EQ(f.window->minimumSize(), right ? QSize(1007, 560) : QSize(736, 560));
    }
    // The button of the top bar flips it.
    f.window->topBar()->rightPaneButton()->click();
    EXPECT_FALSE(f.state().viewPrefs().rightPaneVisible());
    EXPECT_EQ(f.window->minimumSize(), QSize(736, 560));
}

TEST(PaneNavigation, ButtonsHistoryMenuAndUp) {
    WindowFixture f("history");
    PaneState& pane = f.pane();
    // The newest entry of the history stands last. The menu lists newest first, so its entry n is
    // element 19 - n of these 20: entry 2 is element 17, the one made different below.
    QList<QByteArray> back;
    for (int i = 0; i < 20; ++i) back.append(path(f.folder / "sub"));
    back[17] = path(f.folder / "x3");  // the third entry of the menu
    pane.setBack(back);
    QCoreApplication::processEvents();
    PaneColumn* column = f.window->paneColumns().value(0);
    ASSERT_TRUE(column);
    auto* backButton = qobject_cast<QToolButton*>(column->nav()->backButton());
    ASSERT_TRUE(backButton && backButton->menu());
    EXPECT_TRUE(backButton->isEnabled());
    const QList<QAction*> entries = backButton->menu()->actions();
    // The menu stops at 15 entries although 20 are stored. The cut removes the oldest, because the
    // newest stand at the top.
    ASSERT_EQ(entries.size(), 15);
    EXPECT_EQ(entries[2]->text(), QStringLiteral("x3"));
    // Kept for the check of the forward history, since triggering an entry replaces the current
    // folder at once. The folder "x3" is never created, so the move is tested without a listing to
    // wait for.
    const QByteArray before = pane.current();
    entries[2]->trigger();
    EXPECT_EQ(pane.current(), path(f.folder / "x3"));
    // Elements 0 to 16 stay behind the new place, which makes 17. Elements 18 and 19 were jumped
    // over and join the folder just left in the forward history, which makes 3.
    EXPECT_EQ(pane.back().size(), 17);  // the two skipped and the current moved on
    EXPECT_EQ(pane.forward().size(), 3);
    EXPECT_EQ(pane.forward().first(), before);  // the farthest ahead
    auto* forwardButton = qobject_cast<QToolButton*>(column->nav()->forwardButton());
    ASSERT_TRUE(forwardButton);
    EXPECT_TRUE(forwardButton->isEnabled());

    // Up is disabled at the root, also when written "/.".
    for (const char* root : {"/", "/."}) {
        // The path is set directly and the button read in the next line with no wait, so the
        // button has to follow a change of folder immediately.
        pane.setCurrent(root);
        EXPECT_FALSE(column->nav()->upButton()->isEnabled()) << root;
    }
    pane.setCurrent(path(f.folder));
    EXPECT_TRUE(column->nav()->upButton()->isEnabled());
}

TEST(PaneNavigation, RefreshLeavesTheActivePaneAlone) {
    WindowFixture f("refresh");
    // The second pane opens on the fixture's folder too, so both panes list the same files. That
    // is why the new file below makes three items in the second pane as well.
    f.state().setLayout(PaneLayout::dual);
    f.settle();
    f.state().activatePane(0);
    const QList<PaneColumn*> columns = f.window->paneColumns();
    ASSERT_EQ(columns.size(), 2);
    shelltest::writeFile(f.folder / "new.txt", "n");
    // Pane 0 was activated on purpose, so a refresh that also activated its own pane would show as
    // an active index of 1.
    columns[1]->nav()->refreshButton()->click();
    // Three are "sub", "a.txt" and the file just written. The listing comes in later than the
    // click, hence the wait before the active index is checked.
    EXPECT_TRUE(shelltest::waitUntil([&] { return f.state().panes()[1]->items().size() == 3; }));
    EXPECT_EQ(f.state().activeIndex(), 0);
    // Up activates its pane.
    columns[1]->nav()->upButton()->click();
    EXPECT_EQ(f.state().activeIndex(), 1);
    EXPECT_EQ(f.state().panes()[1]->current(), path(f.folder.parent_path()));
}

// An empty folder shows the empty state; once the user has seen AI naming
// work that is the quiet view, which takes a drop (from another pane or
// program) into the folder and gives the folder's menu on a right-click.
TEST(PaneColumnView, AnEmptyFolderTakesDropsAndGivesTheFolderMenu) {
    // The empty state replaces the file view in both modes, so drops and the menu must work the
    // same whether the list or the icons would have shown.
    for (ViewMode mode : {ViewMode::list, ViewMode::icon}) {
        WindowFixture f("empty");
        // Set before the pane enters the empty folder, so the empty state finds it when it
        // appears. Removed at the end of each round so that later tests start without it.
        platform::Defaults::standard().setBool("sampleDemoRan", true);
        fs::create_directories(f.folder / "void");
        f.state().setViewMode(mode);
        f.pane().navigate(path(f.folder / "void"), {.pushHistory = true});
        f.settle();
        PaneColumn* column = f.window->paneColumns().value(0);
        ASSERT_TRUE(column);
        EXPECT_EQ(column->shownContent(), PaneContent::empty);
        auto* empty = qobject_cast<EmptyStateView*>(column->contentWidget());
        ASSERT_TRUE(empty) << int(mode);
        EXPECT_EQ(empty->face(), EmptyStateView::Face::plain);
        auto* plain = empty->findChild<PlainEmptyFolderView*>();
        ASSERT_TRUE(plain);
        QMenu menu;
        // The menu is filled without being opened, because an open popup would wait for a user.
        // The titles can then be read straight from its actions.
        plain->fillMenu(&menu);
        QStringList titles;
        for (QAction* a : menu.actions()) titles << a->text();
        EXPECT_TRUE(titles.contains(QStringLiteral("新建文件夹"))) << titles.join(',').toStdString();
        EXPECT_TRUE(titles.contains(QStringLiteral("粘贴"))) << titles.join(',').toStdString();

        QMimeData mime;
        mime.setData("text/uri-list", "file:///elsewhere/x.txt\r\n");
        const QPoint at(40, 60);
        // The source offers both copy and move, and Control is held, so the view has to choose.
        // The drop below uses the same set-up and must end as a copy.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(plain, &enter);
        EXPECT_TRUE(enter.isAccepted()) << int(mode);
        EXPECT_TRUE(plain->hover());
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
        // sendEvent delivers before it returns, so the chosen action and the recorded call can be
        // read on the next lines with no event loop between.
        QApplication::sendEvent(plain, &drop);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        ASSERT_FALSE(f.actions->calls.isEmpty());
        const QString last = f.actions->calls.last();
        EXPECT_EQ(last, QStringLiteral("drop 0 %1 /elsewhere/x.txt").arg(QString::fromStdString((f.folder / "void").string())));
        platform::Defaults::standard().remove("sampleDemoRan");
    }
}

// The sample demo started in the window: the pane column keeps the empty
// state in the sample folder while the reading runs and its rows show,
// though the folder now lists the four documents; "重来" lets it go.
TEST(PaneColumnView, TheSampleDemoKeepsItsEmptyStateWhileItReads) {
    WindowFixture f("demo");
    // Atomic because the computation may run on another thread while the test opens the gate. It
    // is shared by value with the callback, so it lives as long as the store can still call.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    ScenarioCache::Options o;
    // Stands in for the reading of a document: it waits at the gate in steps of 5 ms, then returns
    // a match that is ready for a rename. A file "a.pdf" would get the base "发票_a".
    o.compute = [gate](const std::string& p, const std::string&, bool, std::stop_token) {
        while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ScenarioAnalysis a;
        a.src = "text";
        a.match.kind = ScenarioKind::invoice;
        a.match.renameReady = true;
        a.match.base = "发票_" + fs::path(p).stem().string();
        return std::optional(a);
    };
    // Replaced before the demo starts, since the demo is to read through this store. With the
    // normal one the test could not hold the reading at the point it wants to look at.
    f.state().scenarioStore = std::make_shared<ScenarioCache>(o);
    f.state().runSampleDemo();
    // Read directly after the start: the pane has already moved into the sample folder by then.
    // The later comparison shows that the demo does not move it on.
    const QByteArray sample = f.pane().current();
    PaneColumn* column = f.window->paneColumns().value(0);
    ASSERT_TRUE(column);
    ASSERT_TRUE(shelltest::waitUntil([&] { return f.pane().items().size() == 4; }));
    QCoreApplication::processEvents();
    // The pointer is kept across the whole reading. Comparing it again after the rows arrive shows
    // that the same view stayed, where a new one of the same type would have lost its rows.
    auto* empty = qobject_cast<EmptyStateView*>(column->contentWidget());
    ASSERT_TRUE(empty) << "the listing holds the documents, the reading runs";
    EXPECT_TRUE(empty->working());
    // Releases every waiting computation at once, and nothing closes the gate again.
    gate->store(true);
    ASSERT_TRUE(shelltest::waitUntil([&] { return !empty->items().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(column->contentWidget(), empty) << "its rows show";
    EXPECT_EQ(f.pane().current(), sample);
    empty->reset();
    EXPECT_TRUE(shelltest::waitUntil([&] { return qobject_cast<FileTableView*>(column->contentWidget()) != nullptr; }));
}

TEST(PaneColumnView, ShowsTheRuleAndTheCount) {
    WindowFixture f("column");
    PaneColumn* column = f.window->paneColumns().value(0);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->shownContent(), PaneContent::list);
    EXPECT_TRUE(qobject_cast<FileTableView*>(column->contentWidget()));  // the real table is registered
    EXPECT_EQ(column->shownFooter(), PaneFooter::itemCount);
    auto* count = column->findChild<QLabel*>(QStringLiteral("itemCount"));
    ASSERT_TRUE(count);
    // The two items are "a.txt" and "sub"; folders count like files.
    EXPECT_EQ(count->text(), QStringLiteral("共 2 项"));
    f.pane().setFilterText(QStringLiteral("a."));
    // Only "a.txt" holds the text "a.", so 1 of the 2 shows. The label is read in the next
    // statement after the filter changes, with no wait.
    EXPECT_EQ(count->text(), QStringLiteral("显示 1 项，共 2 项"));
    f.state().setViewMode(ViewMode::icon);
    EXPECT_EQ(column->shownContent(), PaneContent::icons);
    // Only the view of the rule shows; the one it replaced is gone from sight at once.
    int shown = 0;
    // Counts the visible widgets that share a parent with the content. The spinner is left out
    // because it lies over the file view and does not take its place.
    for (QWidget* w : column->contentWidget()->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(column) && w->objectName() != QStringLiteral("spinner")) ++shown;
    EXPECT_EQ(shown, 1);
    f.pane().search().setScope(SearchScope::subfolders);
    EXPECT_EQ(column->shownContent(), PaneContent::searchResults);
    EXPECT_EQ(column->shownFooter(), PaneFooter::searchStatus);
    // Leaving the search brings back the icons, not the list: the search covers the view mode but
    // does not change it.
    f.pane().search().exit();
    EXPECT_EQ(column->shownContent(), PaneContent::icons);
    EXPECT_EQ(column->shownFooter(), PaneFooter::itemCount);
    // Loading slowly: the spinner over the file view.
    f.pane().setPhase(LoadPhase::loading());
    f.pane().setShowLoadingIndicator(true);
    EXPECT_TRUE(column->spinnerShown());
    // The indicator flag is still set here. The spinner goes because the phase is no longer
    // loading, so it needs both.
    f.pane().setPhase(LoadPhase::loaded());
    EXPECT_FALSE(column->spinnerShown());
}

TEST(AIBarView, VisibilityAndApply) {
    WindowFixture f("aibar");
    AIBar* bar = f.window->aiBar();
    EXPECT_FALSE(bar->isVisibleTo(f.window));
    QList<FileItem> items = f.pane().items();
    ASSERT_EQ(items.size(), 2);
    // These items are a copy. Nothing in the window changes until setItems hands them back, and
    // the same holds for every later edit in this test.
    items[1].setSuggestion(QStringLiteral("better.txt"));
    items[1].setConf(QStringLiteral("high"));
    f.pane().setItems(items);
    EXPECT_TRUE(bar->isVisibleTo(f.window));
    // The bar appears for a suggestion as such, but the number counts accepted ones. With accept
    // still unset it is 0 and there is nothing to apply.
    EXPECT_EQ(bar->applyButton()->text(), QStringLiteral("应用 · 0"));
    EXPECT_FALSE(bar->applyButton()->isEnabled());
    // Disabled, Apply is drawn as every disabled button, not blue and white.
    EXPECT_NE(bar->applyButton()->palette().color(QPalette::Disabled, QPalette::Button), brandColor());
    EXPECT_NE(bar->applyButton()->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(bar->applyButton()->palette().color(QPalette::Active, QPalette::Button), brandColor());
    EXPECT_TRUE(bar->clearButton()->isVisibleTo(f.window));
    // Without actions on suggestions the buttons say what to do instead.
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    EXPECT_EQ(bar->clearButton()->toolTip(), SuggestionActions::clearUnavailableReason());
    EXPECT_EQ(bar->applyButton()->toolTip(), SuggestionActions::applyUnavailableReason());
    {
        // While this object lives there are actions on suggestions, so the buttons come to life
        // and lose their explaining tooltips. The braces limit it to these few lines.
        shelltest::RecordingSuggestions suggestions;
        items[1].accept = true;
        f.pane().setItems(items);
        EXPECT_EQ(bar->applyButton()->text(), QStringLiteral("应用 · 1"));
        ASSERT_TRUE(bar->applyButton()->isEnabled());
        EXPECT_TRUE(bar->applyButton()->toolTip().isEmpty());
        bar->applyButton()->click();
        bar->clearButton()->click();
        EXPECT_EQ(suggestions.calls, (QStringList{"apply", "clear"}));
        // Taken back so that the rest of the test starts from a suggestion nobody accepted, as
        // before the block.
        items[1].accept = false;
        f.pane().setItems(items);
    }
    // While organising: stop, progress and done / total; no clear, no apply.
    f.state().setOrganizeTotal(4);
    f.state().setOrganizeDone(1);
    // The total and the count are set before the scan starts, so the caption has its numbers when
    // the bar changes over. The bar was already visible for the suggestion and now has a second
    // reason.
    f.state().setScanning(true);
    EXPECT_TRUE(bar->stopButton()->isVisibleTo(f.window));
    EXPECT_EQ(bar->caption()->text(), QStringLiteral("1 / 4"));
    EXPECT_FALSE(bar->clearButton()->isVisibleTo(f.window));
    EXPECT_FALSE(bar->applyButton()->isEnabled());
    // Below a minute the estimate is given in seconds, in contrast to the rounded minutes of
    // longer ones.
    f.state().setOrganizeETA(20);
    EXPECT_EQ(bar->caption()->text(), QStringLiteral("1 / 4 · 约 20 秒"));
    f.state().setScanning(false);
    // Ending the scan alone would leave the bar up, because the suggestion still holds it. It
    // hides only when both reasons are gone.
    items[1].setSuggestion(std::nullopt);
    f.pane().setItems(items);
    EXPECT_FALSE(bar->isVisibleTo(f.window));
}

TEST(StatusBarView, UndoButton) {
    WindowFixture f("undo");
    // Without this setting the click would have no event to count. The setting and the device ID
    // are both removed at the end.
    platform::Defaults::standard().setBool("telemetryEnabled", true);
    std::vector<std::string> sent;
    // Only bodies of the type "undo" are kept, so other events the window sends do not disturb the
    // count. The sink refers to a local vector and is therefore emptied before the test returns.
    Telemetry::setSink([&](const std::string&, const std::string& body) {
        if (body.find("\"type\":\"undo\"") != std::string::npos) sent.push_back(body);
    });
    StatusBar* bar = f.window->windowStatusBar();
    QToolButton* undo = bar->undoButton();
    // An empty journal (or an undo under way) has nothing to name.
    f.actions->nextUndoName.clear();
    // The button reads the name on a refresh or about once a second. Calling refresh after each
    // change of the name spares the test that wait.
    bar->refresh();
    EXPECT_FALSE(undo->isVisibleTo(f.window));
    f.actions->nextUndoName = QStringLiteral("重命名");
    bar->refresh();
    ASSERT_TRUE(undo->isVisibleTo(f.window));
    EXPECT_EQ(undo->text(), QStringLiteral("撤销重命名"));
    undo->click();
    EXPECT_EQ(f.state().status(), QStringLiteral("正在撤销…"));
    EXPECT_TRUE(f.actions->calls.contains(QStringLiteral("undo")));
    EXPECT_EQ(sent.size(), 1u);
    // The journal emptied meanwhile: the click does nothing but hide it.
    f.actions->calls.clear();
    // No refresh follows on purpose: the button still shows the old name, and the click itself has
    // to ask again before it acts.
    f.actions->nextUndoName.clear();
    undo->click();
    EXPECT_FALSE(f.actions->calls.contains(QStringLiteral("undo")));
    EXPECT_FALSE(undo->isVisibleTo(f.window));
    // An unavailable undo shows no button.
    f.actions->nextUndoName = QStringLiteral("重命名");
    // The name is present this time, so the button hides because of the command's state and not
    // for want of something to undo.
    f.actions->unavailable.insert(FileCommand::undo);
    bar->refresh();
    EXPECT_FALSE(undo->isVisibleTo(f.window));
    Telemetry::setSink({});
    platform::Defaults::standard().remove("telemetryEnabled");
    platform::Defaults::standard().remove("telemetryDeviceID");
}

// The selection's total follows folders measured after it was shown.
TEST(StatusBarView, TheSelectionTotalFollowsMeasuredFolders) {
    WindowFixture f("statussizes");
    StatusBar* bar = f.window->windowStatusBar();
    // The file holds one byte and the folder has not been measured. The total is therefore 1 byte,
    // with the folder named as left out instead of counted as zero.
    f.pane().setSelection({path(f.folder / "a.txt"), path(f.folder / "sub")});
    ASSERT_TRUE(bar->selectionSummary()->isVisibleTo(f.window));
    EXPECT_EQ(bar->selectionSummary()->text(), QStringLiteral("选中 2 项，共 1 字节（不含 1 个未计算的文件夹）"));
    // The size is stored together with the folder's modification date, so the date must be the one
    // the pane listed. The far past is only the start value for the search below.
    Date modified = kDistantPast;
    for (const FileItem& item : f.pane().items())
        if (item.url == path(f.folder / "sub")) modified = item.modified;
    // The first number is the one the bar adds: 1 byte for the file and 99 for the folder make the
    // 100 expected. Were the 4096 used, the text would differ.
    FolderSizeCache::shared().store(path(f.folder / "sub"), modified, FolderMeasure{99, 4096, 1});
    // Sent by hand because the measure goes into the cache directly and no measuring run is there
    // to announce it. The selection itself does not change, so this signal is what makes the bar
    // read again.
    emit FolderSizeService::shared().revisionChanged();
    EXPECT_EQ(bar->selectionSummary()->text(), QStringLiteral("选中 2 项，共 100 字节"));
}

// A key in a list moves the selection: the bar reads the selection's
// summary again, not the undo journal (the button keeps its once-a-second
// reading) or the rest of the row.
TEST(StatusBarView, MovingTheSelectionReadsOnlyItsSummary) {
    WindowFixture f("statusmove");
    StatusBar* bar = f.window->windowStatusBar();
    f.actions->nextUndoName = QStringLiteral("重命名");
    bar->refresh();
    ASSERT_TRUE(bar->undoButton()->isVisibleTo(f.window));
    // Counted after the refresh, whose own reading is not of interest. The test handles no events
    // from here to the comparison, so the timed reading has no chance to add to the number.
    const int reads = f.actions->undoNameReads;
    // The first name comes round again at the end, so that a summary kept from the earlier
    // selection would still have to be set anew for each step.
    for (const char* name : {"a.txt", "sub", "a.txt"}) {
        f.pane().setSelection({path(f.folder / name)});
        EXPECT_TRUE(bar->selectionSummary()->text().startsWith(QStringLiteral("选中 1 项"))) << name;
    }
    f.pane().setSelection({path(f.folder / "a.txt"), path(f.folder / "sub")});
    EXPECT_TRUE(bar->selectionSummary()->text().startsWith(QStringLiteral("选中 2 项")));
    f.pane().setSelection({});
    EXPECT_FALSE(bar->selectionSummary()->isVisibleTo(f.window));
    EXPECT_EQ(f.actions->undoNameReads, reads);
    EXPECT_EQ(bar->undoButton()->text(), QStringLiteral("撤销重命名"));
}

TEST(StatusBarView, MessageChipSelectionAndRender) {
    WindowFixture f("statusbar");
    StatusBar* bar = f.window->windowStatusBar();
    f.state().setStatus(QStringLiteral("已复制 1 项"));
    EXPECT_EQ(bar->message()->text(), QStringLiteral("已复制 1 项"));
    EXPECT_FALSE(bar->tagChip()->isVisibleTo(f.window));
    EXPECT_FALSE(bar->selectionSummary()->isVisibleTo(f.window));
    // The filter is stored under its English name, while the chip shows the localised one.
    f.state().setTagFilter(QStringLiteral("Red"));
    ASSERT_TRUE(bar->tagChip()->isVisibleTo(f.window));
    EXPECT_EQ(bar->tagChip()->text(), QStringLiteral("标签:红"));
    f.pane().setSelection({path(f.folder / "a.txt")});
    EXPECT_TRUE(bar->selectionSummary()->isVisibleTo(f.window));
    EXPECT_TRUE(bar->selectionSummary()->text().startsWith(QStringLiteral("选中 1 项")));
    f.actions->nextUndoName = QStringLiteral("移到废纸篓");
    bar->refresh();
    // Suggestions replace the status message.
    QList<FileItem> items = f.pane().items();
    // The suggestion takes over the message label but leaves the status text as it was. Removing
    // it brings the old message back with no new call to setStatus.
    items[0].setSuggestion(QStringLiteral("x"));
    items[0].setConf(QStringLiteral("high"));
    f.pane().setItems(items);
    EXPECT_TRUE(bar->message()->text().startsWith(QStringLiteral("1 个有建议")));
    items[0].setSuggestion(std::nullopt);
    f.pane().setItems(items);
    EXPECT_EQ(bar->message()->text(), QStringLiteral("已复制 1 项"));
    // The bar drawn for a look, into the build tree.
    f.window->resize(1100, 680);
    QCoreApplication::processEvents();
    // Taken while the chip, the selection and the undo button are all present. The test checks
    // only that an image came out; the saved file is for viewing.
    const QImage image = bar->grab().toImage();
    EXPECT_FALSE(image.isNull());
    image.save(QStringLiteral(SHELL_RENDER_DIR "/status-bar-tag-chip.png"));
    // The chip clears the filter.
    bar->tagChip()->click();
    EXPECT_FALSE(f.state().tagFilter());
    EXPECT_FALSE(bar->tagChip()->isVisibleTo(f.window));
}

TEST(WindowFrame, SizeAndPlaceSurviveTheNextStart) {
    platform::Defaults::standard().remove("mainWindowFrame");
    // The size the next window takes: the one left, within the screen and
    // never below the window's minimum.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Declared outside the block so that it outlives the first window, whose minimum is needed to
    // work it out.
    QSize expected;
    {
        WindowFixture f("frame");
        f.window->resize(1390, 860);
        f.window->move(40, 30);
        // The screen limit comes first and the minimum second, so the minimum wins where they
        // conflict. On a screen of 1280 by 720 this gives 1280 by 720; on one 800 wide with a
        // minimum width of 1007 the width becomes 1007.
        expected = QSize(1390, 860).boundedTo(screen).expandedTo(f.window->minimumSize());
        QTest::qWait(700);  // the save waits for the last change
    }
    // 1100 by 680 is the size a window takes without a stored frame. If the expected size were the
    // same, the next comparison would pass even with nothing saved.
    ASSERT_NE(expected, QSize(1100, 680));
    // Built without the fixture and never shown, as only the size it starts with matters. It must
    // be deleted by hand before the next one is made.
    auto* next = new MainWindow(nullptr, [](BrowserState&) { return std::make_unique<RecordingFileActions>(); });
    EXPECT_EQ(next->size(), expected) << screen.width() << "x" << screen.height();
    delete next;
    // A stored frame larger than the screen is fitted to it; nonsense is ignored.
    platform::Defaults::standard().set("mainWindowFrame", {{"width", 90000}, {"height", 90000}});
    next = new MainWindow(nullptr, [](BrowserState&) { return std::make_unique<RecordingFileActions>(); });
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The minimum may be wider than a small screen, so the limit is the larger of the two.
    EXPECT_LE(next->width(), std::max(room.width(), next->minimumWidth()));
    delete next;
    // A text where width and height belong: the window has to fall back to its standard size.
    platform::Defaults::standard().set("mainWindowFrame", "wide");
    next = new MainWindow(nullptr, [](BrowserState&) { return std::make_unique<RecordingFileActions>(); });
    EXPECT_EQ(next->size(), QSize(1100, 680));
    delete next;
    platform::Defaults::standard().remove("mainWindowFrame");
}

TEST(MouseButtons, BackOverASecondPaneTable) {
    WindowFixture f("mouse");
    f.state().setLayout(PaneLayout::dual);
    f.settle();
    // Gives "sub" a file, because an empty folder would show the empty state and the column would
    // have no table to press on.
    shelltest::writeFile(f.folder / "sub" / "in.txt", "i");
    PaneState* second = f.state().panes()[1];
    // Entered with history, so the fixture's folder is what the back button returns to and "sub"
    // what the forward button leads to again.
    second->navigate(path(f.folder / "sub"), {.pushHistory = true});
    f.settle();
    // The press must act on the pane under the mouse. With the other pane active, a mix-up would
    // show in the first pane's folder or in the active index.
    f.state().activatePane(0);
    const QList<PaneColumn*> columns = f.window->paneColumns();
    ASSERT_EQ(columns.size(), 2);
    auto* table = qobject_cast<FileTableView*>(columns[1]->contentWidget());
    ASSERT_TRUE(table);
    // A table gets its mouse events on the viewport, so the press goes there and not to the table
    // itself.
    QTest::mousePress(table->viewport(), Qt::BackButton, {}, QPoint(20, 20));
    EXPECT_EQ(second->current(), path(f.folder));
    EXPECT_EQ(f.state().activeIndex(), 1);
    EXPECT_EQ(f.state().panes()[0]->current(), path(f.folder));
    // The same table serves the pane after going back, so the pointer taken above is still used
    // for this press and the ones after it.
    QTest::mousePress(table->viewport(), Qt::ForwardButton, {}, QPoint(20, 20));
    EXPECT_EQ(second->current(), path(f.folder / "sub"));
    // The middle button passes on; a press outside the tables acts on the active pane.
    QTest::mousePress(table->viewport(), Qt::MiddleButton, {}, QPoint(20, 20));
    EXPECT_EQ(second->current(), path(f.folder / "sub"));
    f.state().activatePane(0);
    EXPECT_EQ(NavEvents::paneUnder(f.window->topBar(), f.state()), f.state().panes()[0]);
    EXPECT_EQ(NavEvents::paneUnder(table->viewport(), f.state()), second);
}

TEST(Sheets, FlagsOpenAndCloseThem) {
    WindowFixture f("sheets");
    struct Case {
        WindowPart part;
        // The flag's setter and getter as member pointers, so that one loop can drive all three
        // sheets in the same way.
        void (BrowserState::*set)(bool);
        bool (BrowserState::*get)() const;
    };
    const Case cases[] = {{WindowPart::goToSheet, &BrowserState::setShowGoTo, &BrowserState::showGoTo},
                          {WindowPart::batchRenameSheet, &BrowserState::setShowBatchRename,
                           &BrowserState::showBatchRename},
                          {WindowPart::connectServerSheet, &BrowserState::setShowConnectServer,
                           &BrowserState::showConnectServer}};
    for (const Case& c : cases) {
        (f.state().*c.set)(true);
        // openSheet gives the sheet that is open for this part, or null. It is asked only after
        // the flag was set, as the flag is what opens the sheet.
        QDialog* sheet = f.window->openSheet(c.part);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        sheet->reject();  // its close button
        QCoreApplication::processEvents();
        // Closing from the sheet's side has to clear the flag. Otherwise setting it again below
        // would be no change and might not open the sheet a second time.
        EXPECT_FALSE((f.state().*c.get)());
        EXPECT_FALSE(f.window->openSheet(c.part));
        // Clearing the flag closes it too.
        (f.state().*c.set)(true);
        ASSERT_TRUE(f.window->openSheet(c.part));
        (f.state().*c.set)(false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.window->openSheet(c.part));
    }
}

// However narrow the row, its shown items lie side by side inside it; what
// has no room waits in the overflow menu, which works as the buttons do.
TEST(TopBarView, TheRowGivesWayAtAnyWidth) {
    WindowFixture f("narrowrow");
    QWidget host;  // no layout: the bar keeps the width it is given
    // Owned by its host, so it goes with it. It is a second bar on the same state and actions as
    // the window's own, which can thus be squeezed below the window's minimum width.
    auto* bar = new TopBar(f.state(), f.actions, &host);
    host.resize(800, 80);
    host.show();
    enum Overflow { none, shown, either };  // either: by the fonts' widths
    struct Case {
        int width;
        Overflow overflow;
    };
    // The widths end with the narrowest the bar itself allows. The menu checks after the loop rely
    // on that last step, since they expect the buttons to have moved into the menu.
    for (const Case& c : {Case{700, none}, Case{520, either}, Case{420, either}, Case{300, shown}, Case{200, shown},
                          Case{120, shown}, Case{bar->minimumSizeHint().width(), shown}}) {
        SCOPED_TRACE(c.width);
        bar->setGeometry(0, 0, c.width, bar->sizeHint().height());
        QCoreApplication::processEvents();
        if (c.overflow != either) {
            // The comparison must stand before the list below, which is also called "shown" and
            // hides the enumerator from there on.
            EXPECT_EQ(bar->overflowButton()->isVisible(), c.overflow == shown);
        }
        QList<QWidget*> shown;
        for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) shown << w;
        ASSERT_GE(shown.size(), 2);  // the field and a button at the least
        for (QWidget* w : shown) {
            EXPECT_GE(w->geometry().left(), 0) << w->objectName().toStdString();
            // QRect's right edge is its last pixel, x + width - 1. In a bar 300 wide the last
            // allowed value is therefore 299.
            EXPECT_LE(w->geometry().right(), c.width - 1) << w->objectName().toStdString();
            for (QWidget* other : shown) {
                if (other == w) continue;
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << w->objectName().toStdString() << " over " << other->objectName().toStdString();
            }
        }
    }

    // At the narrowest every button is in the menu and works from there.
    QMenu* menu = bar->overflowButton()->menu();
    // Sent by hand because the menu is never opened on screen; this signal is what a menu gives
    // just before it shows, and the entries are read right after it.
    emit menu->aboutToShow();
    QStringList titles;
    QAction* dual = nullptr;
    QAction* newFolder = nullptr;
    for (QAction* a : menu->actions()) {
        titles << a->text();
        if (a->text() == Lq("双栏")) dual = a;
        if (a->text() == Lq("新建文件夹")) newFolder = a;
    }
    for (const QString& t : {Lq("整理"), Lq("列表视图"), Lq("图标视图"), Lq("单栏"), Lq("右栏")})
        EXPECT_TRUE(titles.contains(t)) << t.toStdString();
    ASSERT_TRUE(dual && newFolder);
    dual->trigger();
    EXPECT_EQ(f.state().layout(), PaneLayout::dual);
    newFolder->trigger();
    // One entry exactly: the menu's action reaches the same recorder the fixture hands out, and
    // runs once.
    EXPECT_EQ(f.actions->calls.count(QStringLiteral("newFolder")), 1);
}

TEST(TopBarView, NewFolderAndOrganizeMenu) {
    WindowFixture f("topbar");
    TopBar* bar = f.window->topBar();
    bar->newFolderButton()->click();
    EXPECT_EQ(f.actions->calls.count(QStringLiteral("newFolder")), 1);
    // A search over the whole machine has no single folder to create one in, so the button waits
    // until the search is left.
    f.pane().search().setScope(SearchScope::thisMac);
    EXPECT_FALSE(bar->newFolderButton()->isEnabled());
    f.pane().search().exit();
    EXPECT_TRUE(bar->newFolderButton()->isEnabled());
    f.actions->unavailable.insert(FileCommand::newFolder);
    // Marking the command unavailable tells the bar nothing. These calls change the state around
    // it so that the button is worked out again.
    f.state().setActiveIndex(0);
    f.state().activatePane(0);
    f.state().setViewMode(ViewMode::icon);  // any refresh
    EXPECT_FALSE(bar->newFolderButton()->isEnabled());
    EXPECT_EQ(bar->newFolderButton()->toolTip(), QStringLiteral("unavailable"));

    // Three selected items, one of them a folder: two files to organise.
    shelltest::writeFile(f.folder / "b.txt", "b");
    shelltest::writeFile(f.folder / "c.txt", "c");
    f.pane().load(true);
    ASSERT_TRUE(shelltest::waitUntil([&] { return f.pane().items().size() == 4; }));
    // The selection mixes a folder with two files, to show that the folder is neither counted in
    // the title nor passed on.
    f.pane().setSelection({path(f.folder / "sub"), path(f.folder / "b.txt"), path(f.folder / "c.txt")});
    QList<QStringList> organized;
    // Replaces the organising itself and notes the last path component of each url it gets. It
    // captures locals by reference, so it may be called only while this test runs; it is emptied
    // further down.
    f.state().organize = [&](BrowserState&, const QList<QByteArray>& urls, bool allowDownload, std::function<void()>) {
        EXPECT_FALSE(allowDownload);
        QStringList names;
        for (const QByteArray& u : urls) names << QString::fromUtf8(u.mid(u.lastIndexOf('/') + 1));
        organized.append(names);
    };
    // The entries are a snapshot of the state at the call, so the test asks for them again after
    // each change.
    QList<OrganizeItem> menu = organizeItems(f.state());
    ASSERT_GE(menu.size(), 2);
    EXPECT_EQ(menu[1].title, QStringLiteral("整理选中（2）"));
    EXPECT_TRUE(menu[0].enabled && menu[1].enabled);
    auto* organize = qobject_cast<OrganizeMenu*>(bar->organizeButton()->menu());
    ASSERT_TRUE(organize);
    // The menu holds actions made earlier. It is rebuilt so that they match the new selection, and
    // its action 1 then corresponds to entry 1 of the list above.
    organize->rebuild();
    organize->actions()[1]->trigger();
    ASSERT_EQ(organized.size(), 1);
    EXPECT_EQ(organized[0], (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    // While organising: items 1, 2 and batch rename disabled, cancel present.
    f.state().setScanning(true);
    // The cancel entry comes in at place 2 and moves batch rename to place 3, so fixed positions
    // hold only for the state in which they were read.
    menu = organizeItems(f.state());
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[2].kind, OrganizeItem::Kind::cancel);
    EXPECT_FALSE(menu[3].enabled);
    f.state().setScanning(false);
    // A search beyond the folder disables organising the folder only.
    f.pane().search().setScope(SearchScope::subfolders);
    // The result is put in by hand under the search's present generation, so that it belongs to
    // the search now set. A selected file among the results can still be organised, while the
    // folder as a whole cannot.
    f.pane().search().replaceResults({item(path(f.folder), QStringLiteral("b.txt"))}, {}, f.pane().search().generation());
    f.pane().setSelection({path(f.folder / "b.txt")});
    menu = organizeItems(f.state());
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[1].enabled);
    EXPECT_EQ(menu[1].title, QStringLiteral("整理选中（1）"));
    f.pane().search().exit();
    // Without the AI actions both are disabled with a reason.
    f.state().organize = {};
    menu = organizeItems(f.state());
    // The reasons say what the user can do, never that a part is missing.
    for (const OrganizeItem& disabled : {menu[0], menu[1], menu.back()}) {
        EXPECT_FALSE(disabled.enabled) << disabled.title.toStdString();
        EXPECT_FALSE(disabled.toolTip.isEmpty()) << disabled.title.toStdString();
        EXPECT_EQ(disabled.toolTip.indexOf(QStringLiteral("尚未")), -1) << disabled.toolTip.toStdString();
    }
    EXPECT_EQ(menu[0].toolTip, contentNamingUnavailableReason());
    EXPECT_NE(menu.back().toolTip.indexOf(QString::fromStdString(LocalModelFiles::modelsFolder().string())), -1)
        << "the brain item names where a model goes";
    // Batch rename sets the flag.
    organize->rebuild();
    // Looked up by its text, since its place in the menu depends on whether the cancel entry is
    // there.
    for (QAction* a : organize->actions())
        if (a->text() == QStringLiteral("批量改名")) a->trigger();
    EXPECT_TRUE(f.state().showBatchRename());
}

namespace {
// Fills the local AI's hooks for one test and empties them after.
struct BrainHooks {
    // The port's hook reads this field at each call, so changing it changes the next answer
    // without a new hook.
    BrainReadiness readiness;
    int downloads = 0;
    BrainHooks() {
        BrainPort& port = BrainPort::shared();
        // Both hooks hold a pointer to this object and are put into a port shared by the whole
        // process. They must be gone before the object is, which the destructor sees to.
        port.readinessOf = [this](bool) { return readiness; };
        port.startDownload = [this] { ++downloads; };
    }
    ~BrainHooks() {
        BrainPort& port = BrainPort::shared();
        port.readinessOf = {};
        port.startDownload = {};
        // Told last, when both hooks are already empty, so that a view still open works out its
        // state without them.
        port.notifyChanged();
    }
    void set(BrainReadiness::Kind kind) {
        // The new value is stored before the notice goes out, because listeners ask for it while
        // they handle the notice.
        readiness = {kind, std::nullopt, {}};
        BrainPort::shared().notifyChanged();
    }
};
}  // namespace

TEST(ModelStatus, EachReadiness) {
    WindowFixture f("model");
    // Declared after the window and so destroyed before it: the window is still there when the
    // destructor sends its last notice.
    BrainHooks brain;
    ModelStatusView* view = f.window->windowStatusBar()->modelStatus();
    struct Case {
        BrainReadiness::Kind kind;
        const char* title;
        bool button;
        int downloadsAfterClick;
    };
    // The first row has no button, so its text and count are not compared. Failed and not ready
    // both start a download on a click; ready must start none.
    const Case cases[] = {
        {BrainReadiness::Kind::preparing, "", false, 0},
        {BrainReadiness::Kind::failed, "准备失败，重试", true, 1},
        {BrainReadiness::Kind::notReady, "准备本地大脑", true, 1},
        {BrainReadiness::Kind::ready, "本地大脑就绪", true, 0},  // re-checks Ollama instead
    };
    for (const Case& c : cases) {
        // Cleared for every row, so each expected number stands for one click alone.
        brain.downloads = 0;
        brain.set(c.kind);
        EXPECT_EQ(view->button()->isVisibleTo(f.window), c.button) << c.title;
        if (!c.button) continue;
        EXPECT_EQ(view->button()->text(), QString::fromUtf8(c.title));
        EXPECT_FALSE(view->button()->toolTip().isEmpty());
        view->button()->click();
        EXPECT_EQ(brain.downloads, c.downloadsAfterClick) << c.title;
    }
    // Without a download to start, the button says why it is disabled.
    BrainPort::shared().startDownload = {};
    // Sent although the kind was used before: the notice makes the view look at the missing
    // download hook.
    brain.set(BrainReadiness::Kind::notReady);
    EXPECT_FALSE(view->button()->isEnabled());
    EXPECT_TRUE(view->button()->toolTip().contains(BrainPort::unavailableReason()));
}

TEST(FirstRun, OnboardingSkippedAndFirstSuccessOnce) {
    platform::Defaults& defaults = platform::Defaults::standard();
    // Declared before the windows, so its hooks outlive both. It starts as not ready, because the
    // banner at the end depends on the change from not ready to ready.
    BrainHooks brain;
    brain.set(BrainReadiness::Kind::notReady);
    platform::Defaults::standard().setBool("telemetryEnabled", true);
    std::vector<std::string> steps;
    // Keeps the onboarding steps only. The vector is cleared between rounds, and the sink is
    // removed before the vector goes out of scope.
    Telemetry::setSink([&](const std::string&, const std::string& body) {
        if (body.find("\"type\":\"onboarding_step\"") != std::string::npos) steps.push_back(body);
    });
    {
        WindowFixture f("onboarding");
        // Written after the fixture, whose constructor has just set it to true.
        defaults.setBool("onboardingCompleted", false);
        // The check runs a moment after the window is shown.
        f.window->rebuild();
        // Looks the sheet up at every call. A closed sheet gives null, and one that comes back is
        // a different object, so no pointer to it may be kept.
        auto sheet = [&] { return qobject_cast<OnboardingSheet*>(f.window->openSheet(WindowPart::onboardingSheet)); };
        ASSERT_TRUE(shelltest::waitUntil([&] { return sheet() != nullptr; }, 3000));
        EXPECT_EQ(sheet()->body().state().step, OnboardingStep::permission);
        EXPECT_EQ(sheet()->findChild<QPushButton*>(QStringLiteral("onboarding.primary"))->text(), QStringLiteral("继续"));
        // Escape or the window manager's close: the dismissal, reported once.
        sheet()->reject();
        QCoreApplication::processEvents();
        // Dismissing the sheet counts as completing the onboarding, so it does not come back at
        // the next start.
        EXPECT_TRUE(defaults.boolean("onboardingCompleted").value_or(false));
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_NE(steps[0].find("step1:skip"), std::string::npos) << steps[0];

        // "重新显示首启引导" writes false: the sheet comes back at step 1.
        // "继续", then the header's close: one event each, none from the
        // dismissal, also while the command line pins the key to NO.
        for (bool pinned : {false, true}) {
            SCOPED_TRACE(pinned);
            steps.clear();
            if (pinned) {
                // A launch argument covers the stored value, so writing false would not tell this
                // round apart. The key reads as NO throughout, and the rebuild is what brings the
                // sheet back.
                defaults.setLaunchArguments({"brindlex", "-onboardingCompleted", "NO"});
                f.window->rebuild();
            } else {
                defaults.setBool("onboardingCompleted", false);
            }
            ASSERT_TRUE(shelltest::waitUntil([&] { return sheet() != nullptr; }, 3000));
            QTest::mouseClick(sheet()->findChild<QPushButton*>(QStringLiteral("onboarding.primary")), Qt::LeftButton);
            EXPECT_EQ(sheet()->body().state().step, OnboardingStep::brain);
            QTest::mouseClick(sheet()->findChild<QToolButton*>(QStringLiteral("onboarding.close")), Qt::LeftButton);
            // Gives the close time to take effect. It also leaves room for a second event from the
            // dismissal, which the count of two would then reveal.
            QTest::qWait(50);
            EXPECT_FALSE(sheet());
            ASSERT_EQ(steps.size(), 2u);
            EXPECT_NE(steps[0].find("step1:done"), std::string::npos) << steps[0];
            EXPECT_NE(steps[1].find("step2:skip"), std::string::npos) << steps[1];
        }
        // The pin has to go before the next check, as it would hide what the sheet stored while it
        // was in force.
        defaults.clearLaunchArguments();
        EXPECT_TRUE(defaults.boolean("onboardingCompleted").value_or(false));

        // Ready after not ready: the first-success banner, once.
        defaults.remove("firstWinBannerShown");
        defaults.remove("sampleDemoRan");
        // The three settings are cleared together, so that nothing remembered from earlier use
        // keeps the banner from showing.
        defaults.remove("hasAcceptedRename");
        auto banner = [&] { return f.window->findChild<FirstWinBanner*>(); };
        EXPECT_FALSE(banner());
        brain.set(BrainReadiness::Kind::ready);
        EXPECT_TRUE(banner());
        EXPECT_TRUE(defaults.boolean("firstWinBannerShown").value_or(false));
    }
    {
        // A window that finds the model ready at once offers nothing.
        WindowFixture f("ready");
        defaults.remove("firstWinBannerShown");
        // The hooks still answer ready from the block above, so this window starts ready and the
        // notice brings no change. The flag was removed just before, so it is not what holds the
        // banner back.
        brain.set(BrainReadiness::Kind::ready);
        EXPECT_FALSE(f.window->findChild<FirstWinBanner*>());
    }
    Telemetry::setSink({});
    defaults.remove("telemetryEnabled");
    defaults.remove("telemetryDeviceID");
    defaults.remove("firstWinBannerShown");
}

TEST(FirstRun, ShowingTheOnboardingAgainPresentsItInEveryOpenWindow) {
    platform::Defaults& defaults = platform::Defaults::standard();
    BrainHooks brain;
    brain.set(BrainReadiness::Kind::ready);
    WindowFixture a("again-a");
    WindowFixture b("again-b");
    // Without this wait, a sheet opened by the delayed start check could be taken for one opened
    // by the setting below.
    QTest::qWait(800);  // past the start check: completed, nothing shown
    auto sheet = [](WindowFixture& f) {
        return qobject_cast<OnboardingSheet*>(f.window->openSheet(WindowPart::onboardingSheet));
    };
    EXPECT_FALSE(sheet(a));
    EXPECT_FALSE(sheet(b));
    // Writing the setting is all that happens here: both windows have to notice it themselves,
    // with no rebuild.
    defaults.setBool("onboardingCompleted", false);  // the settings' button
    ASSERT_TRUE(shelltest::waitUntil([&] { return sheet(a) && sheet(b); }, 2000));
    EXPECT_EQ(sheet(a)->body().state().step, OnboardingStep::permission);
    EXPECT_EQ(sheet(b)->body().state().step, OnboardingStep::permission);
    // One finishes: the other stays open until it is left too.
    QTest::mouseClick(sheet(a)->findChild<QToolButton*>(QStringLiteral("onboarding.close")), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(sheet(a));
    // The first close has already stored the onboarding as completed, which must not take the
    // sheet away from someone still reading it in the other window.
    EXPECT_TRUE(sheet(b));
    sheet(b)->reject();
    QTest::qWait(50);
    EXPECT_TRUE(defaults.boolean("onboardingCompleted").value_or(false));
}

TEST(MainWindowLayout, TheRightColumnShowsTheSelection) {
    WindowFixture f("right-column");
    f.state().viewPrefs().setRightPaneMode(RightPaneMode::info);
    auto* details = f.window->findChild<InspectorView*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->shown(), InspectorView::Shown::empty);
    f.pane().setSelection({path(f.folder / "a.txt")});
    ASSERT_FALSE(details->lines().isEmpty());
    // The list of lines starts with the name of the selected file, and is read directly after the
    // selection changes.
    EXPECT_EQ(details->lines().first(), "a.txt");
}

// At the window's narrowest, with the right-hand column shown and every
// item of the bar present: nothing is clipped or overlaps, the buttons keep
// their width, and what gives way keeps its whole text in its tooltip.
namespace {
// The darkest a pixmap is drawn over the window's colour (0 black, 255 white).
int darkestOver(const QPixmap& pixmap, const QColor& background) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at white, so a pixmap with no pixels counts as the palest possible and would fail the
    // test for an enabled button.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each pixel is mixed with the background by its opacity, as it would look on screen.
            // Half-covered black over a grey of 240 gives about 120, while a fully transparent
            // pixel gives the background's own 240.
            const double a = c.alphaF();
            const int grey = qGray(int(a * c.red() + (1 - a) * background.red()), int(a * c.green() + (1 - a) * background.green()),
                                   int(a * c.blue() + (1 - a) * background.blue()));
            darkest = std::min(darkest, grey);
        }
    return darkest;
}
}  // namespace

// The navigation buttons read enabled or disabled whatever the icon theme's
// own shading (Adwaita's full-colour arrows are pale grey), and the
// organise button's icon, text and menu arrow sit side by side.
TEST(TopBarView, ButtonsReadEnabledOrDisabledAndTheOrganiseButtonDoesNotOverlap) {
    // Kept for the end of the test, since the theme is set for the whole application. Where
    // Adwaita is not installed the test runs with the theme already in use.
    const QString theme = QIcon::themeName();
    if (QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme"))) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    {
        WindowFixture f("buttons");
        const QColor window = f.window->palette().color(QPalette::Window);
        // The two counts make sure that the loop met buttons of both kinds; otherwise one of the
        // limits might never have been tried.
        int enabled = 0, disabled = 0;
        for (const char* name : {"back", "forward", "up", "refresh"}) {
            auto* button = f.window->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            // The icon is asked for in the mode that fits the button's state, so this measures the
            // shading the user would see and not merely the enabled picture.
            const QPixmap drawn = button->icon().pixmap(QSize(16, 16), button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
            const int darkest = darkestOver(drawn, window);
            if (button->isEnabled()) {
                ++enabled;
                // The limits leave a gap: up to 110 reads as enabled, from 150 as disabled, and a
                // shade between them fails for either kind.
                EXPECT_LE(darkest, 110) << name << " is enabled but drawn faint";
            } else {
                ++disabled;
                EXPECT_GE(darkest, 150) << name << " is disabled but drawn dark";
            }
        }
        EXPECT_GE(enabled, 2);  // up and reload in a folder below "/"
        EXPECT_GE(disabled, 1);  // forward, with nothing ahead

        // On screen: the columns of the icon's red end before the text's ink
        // begins.
        QToolButton* button = f.window->topBar()->organizeButton();
        // A plain red square takes the icon's place, so that its edges can be found in the picture
        // by colour alone.
        QPixmap red(button->iconSize());
        red.fill(Qt::red);
        button->setIcon(QIcon(red));
        button->resize(button->sizeHint());
        const QImage shot = button->grab().toImage();
        shot.save(QStringLiteral(SHELL_RENDER_DIR "/organise-button.png"));
        // Both start outside the picture, so the first red pixel sets them. A right edge still at
        // -1 means that no icon was drawn.
        int iconLeft = shot.width(), iconRight = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    iconLeft = std::min(iconLeft, x);
                    iconRight = std::max(iconRight, x);
                }
            }
        ASSERT_GE(iconRight, 0) << "the icon is drawn";
        int inkLeft = shot.width();
        // Starts right of the icon because pure red has a grey value of 87 and would itself pass
        // as dark. The search ends at the first column with a pixel below 100, and leaves out two
        // rows at the top and bottom where the frame could be.
        for (int x = iconRight + 1; x < shot.width() && inkLeft == shot.width(); ++x)
            for (int y = 2; y < shot.height() - 2; ++y)
                if (qGray(shot.pixelColor(x, y).rgb()) < 100) inkLeft = x;
        // The difference counts from the last red column: with the icon ending at 19 and ink
        // starting at 23 it is 4, which leaves three clear columns.
        EXPECT_GE(inkLeft - iconRight, 4) << "the icon and the text touch";

        auto* organize = qobject_cast<MenuButton*>(button);
        ASSERT_TRUE(organize);
        const QRect parts[] = {organize->iconRect(), organize->textRect(), organize->arrowRect()};
        // Each part must lie inside the button, and each pair is compared once: 0 with 1, 0 with
        // 2, then 1 with 2.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(organize->rect().contains(parts[i])) << i;
            for (int j = i + 1; j < 3; ++j) EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
        }
        EXPECT_GE(organize->textRect().width(), organize->fontMetrics().horizontalAdvance(organize->text()))
            << "the text is whole at the button's own size";
    }
    QIcon::setThemeName(theme);
}

// Fills every place of the bar at once, then runs through window widths and message lengths to see
// which item gives way. Each case sets both the message and the width, so the order of the cases
// should not matter.
TEST(StatusBarView, FitsAtTheNarrowestWindow) {
    WindowFixture f("narrow");
    f.state().viewPrefs().setRightPaneVisible(true);
    const QString longMessage =
        QStringLiteral("已把“一个名字非常非常长的文件夹里的报告草稿第三版.docx”等 128 项移到废纸篓，可以在废纸篓里找回");
    f.state().setTagFilter(QStringLiteral("Red"));
    f.pane().setSelection({path(f.folder / "a.txt")});
    f.pane().setFreeSpace(QStringLiteral("可用 123.4 GB"));
    f.actions->nextUndoName = QStringLiteral("移到废纸篓");
    StatusBar* bar = f.window->windowStatusBar();
    ModelStatusView* model = bar->modelStatus();
    // A message that fits once the bar's own items give way to it.
    const QString midMessage = QStringLiteral("无法打开「broken link to a big movie that went away.mkv」：链接的目标已不存在");
    // The text is held by pointer, so a case can be recognised by which string it points to. An
    // empty compactModel means that either form of the model status is accepted.
    struct Case {
        const char* what;
        int width;  // 0: the window's minimum
        const QString* text;  // null: a short message
        std::optional<bool> compactModel;
        bool wholeMessage;
    };
    // The wide case keeps the captions whole and shortens the message; the narrowest two force the
    // model status into its compact form; the last has room for the whole message only if the
    // other items shrink.
    for (const Case& c : {Case{"wide, long message", 1600, &longMessage, false, false},
                          Case{"narrowest, short message", 0, nullptr, true, true},
                          Case{"narrowest, long message", 0, &longMessage, true, false},
                          Case{"a message that fits when the rest gives way", 1400, &midMessage,
                               std::nullopt, true}}) {
        SCOPED_TRACE(c.what);
        const bool longText = c.text == &longMessage;
        const QString text = c.text ? *c.text : QStringLiteral("已复制 1 项");
        f.state().setStatus(text);
        f.window->resize(c.width ? QSize(c.width, 700) : f.window->minimumSize());
        // Several rounds, because a change of size may post further layout work that a single
        // round would leave for later.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(bar->undoButton()->isVisibleTo(bar));
        EXPECT_LE(bar->minimumSizeHint().width(), bar->width()) << "the bar is not squeezed below its minimum";
        // The right edge of the item before. The widgets are listed from left to right, so each
        // must start no further left than this, and the last must end inside the bar.
        int right = 0;
        for (QWidget* w : {static_cast<QWidget*>(bar->message()), static_cast<QWidget*>(bar->tagChip()),
                           static_cast<QWidget*>(bar->undoButton()), static_cast<QWidget*>(model),
                           static_cast<QWidget*>(bar->selectionSummary()), static_cast<QWidget*>(bar->freeSpace())}) {
            EXPECT_GE(w->x(), right) << qPrintable(w->objectName()) << " overlaps the item before it";
            right = w->geometry().right();
            EXPECT_LE(right, bar->contentsRect().right()) << qPrintable(w->objectName());
        }
        for (QToolButton* b : {bar->undoButton(), bar->tagChip()}) EXPECT_GE(b->width(), b->sizeHint().width());
        EXPECT_EQ(bar->message()->toolTip(), text);
        EXPECT_EQ(bar->selectionSummary()->toolTip(), bar->selectionSummary()->text());
        EXPECT_EQ(bar->freeSpace()->toolTip(), QStringLiteral("可用 123.4 GB"));
        if (c.compactModel) {
            EXPECT_EQ(model->isCompact(), *c.compactModel);
        }
        // Compared as two truths, so both directions count: the compact form must name its title
        // in the tooltip, and the full form must not start its tooltip with it.
        EXPECT_EQ(model->button()->toolTip().startsWith(model->button()->text()), model->isCompact())
            << "a model status without its title names it in its tooltip";
        if (longText) {
            // The message keeps more room than the captions that give way.
            EXPECT_GE(bar->message()->width(), bar->selectionSummary()->width());
        }
        if (c.wholeMessage) {
            EXPECT_GE(bar->message()->width(), bar->message()->sizeHint().width()) << "the message is not elided";
        }
        // Of the four cases only the wide one with the long message gets here. There the captions
        // keep their full width, although the message does not fit.
        if (c.width && !c.wholeMessage) {
            EXPECT_GE(bar->selectionSummary()->width(), bar->selectionSummary()->sizeHint().width());
            EXPECT_GE(bar->freeSpace()->width(), bar->freeSpace()->sizeHint().width());
        }
    }
    bar->grab().toImage().save(QStringLiteral(SHELL_RENDER_DIR "/status-bar-narrowest.png"));
}

// The list and the icon grid of a pane share its model and selection; with
// icons shown, the window's focus and the bars' table lookup reach the grid.
TEST(PaneViewsInTheWindow, ListAndIconsShareTheSelectionAndTheGridIsFound) {
    WindowFixture f("views");
    PaneState& pane = f.pane();
    const QByteArray chosen = path(f.folder / "a.txt");
    pane.setSelection({chosen});
    f.settle();
    PaneColumn* column = f.window->paneColumns().value(0);
    ASSERT_TRUE(column);
    auto* table = qobject_cast<FileTableView*>(column->contentWidget());
    ASSERT_TRUE(table);
    // Taken from the list to compare by address later. The list may be destroyed when the icons
    // come, so these two are kept and the table itself is not used again.
    QItemSelectionModel* selection = table->selectionModel();
    const QAbstractItemModel* model = table->model();
    // Switches the mode and returns the view the user would work with. It gives null if the
    // content is neither kind, which the callers catch with an assertion on the type.
    auto shownAfter = [&](ViewMode mode) {
        f.state().setViewMode(mode);
        f.settle();
        // Widgets given up with deleteLater are destroyed only at this call, as processing events
        // in the usual way does not do it. Afterwards a lookup cannot find the view that was
        // replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* content = column->contentWidget();
        // In icon mode the column holds a host around the grid, so the grid has to be taken out of
        // it. In list mode the content is the table itself.
        if (auto* host = qobject_cast<IconViewHost*>(content)) return static_cast<QAbstractItemView*>(host->grid());
        return static_cast<QAbstractItemView*>(qobject_cast<FileTableView*>(content));
    };
    QAbstractItemView* grid = shownAfter(ViewMode::icon);
    ASSERT_TRUE(qobject_cast<FileIconView*>(grid));
    EXPECT_EQ(grid->model(), model);
    EXPECT_EQ(grid->selectionModel(), selection);
    EXPECT_EQ(static_cast<FileIconView*>(grid)->coordinator().selectedURLs(), QList<QByteArray>{chosen});
    // Asked for while the icons show, so the focus has to land on the grid although the function's
    // name speaks of a table.
    f.state().focusPaneTable(&pane, false);
    EXPECT_EQ(f.window->focusWidget(), grid);
    auto* bar = f.window->findChild<PathBar*>();
    // The lookup is a hook that the window fills in. It is checked before the call, and must
    // answer with the view on show in both modes.
    ASSERT_TRUE(bar && bar->findTable);
    EXPECT_EQ(bar->findTable(&pane), grid);

    QAbstractItemView* list = shownAfter(ViewMode::list);
    ASSERT_TRUE(qobject_cast<FileTableView*>(list));
    EXPECT_EQ(list->selectionModel(), selection);
    EXPECT_EQ(pane.selection(), QSet<QByteArray>{chosen});
    EXPECT_EQ(bar->findTable(&pane), list);
}

// Space opens the preview window from the list and from the icon grid alike;
// the window's arrow keys move the selection of the view that opened it, and
// the window follows to the newly selected file.
TEST(PaneViewsInTheWindow, ThePreviewWindowsArrowsMoveTheListOrTheGridThatOpenedIt) {
    for (const ViewMode mode : {ViewMode::list, ViewMode::icon}) {
        SCOPED_TRACE(mode == ViewMode::icon ? "icon grid" : "list");
        WindowFixture f(mode == ViewMode::icon ? "preview-grid" : "preview-list");
        // Gives the selected "b.txt" a neighbour on each side, so that one arrow key has a clear
        // place to go: "c.txt".
        for (const char* name : {"b.txt", "c.txt", "d.txt"}) shelltest::writeFile(f.folder / name, name);
        // The fixture listed the folder before these files existed. Entering it again brings them
        // in, and without a history entry.
        f.state().activePane()->navigate(path(f.folder), {});
        f.settle();
        // The folder watcher's re-listing of the files just written comes and goes first.
        QTest::qWait(800);
        f.settle();
        f.state().setViewMode(mode);
        f.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PaneState& pane = f.pane();
        const QByteArray first = path(f.folder / "b.txt");
        pane.setSelection({first});
        f.settle();
        f.state().focusPaneTable(&pane, false);
        // Taken from the window's focus, not from the column, so that the keys go to the view a
        // user would be typing in.
        QWidget* view = f.window->focusWidget();
        ASSERT_TRUE(mode == ViewMode::icon ? qobject_cast<FileIconView*>(view) != nullptr
                                           : qobject_cast<FileTableView*>(view) != nullptr);
        ASSERT_EQ(pane.selection(), QSet<QByteArray>{first});
        QTest::keyClick(view, Qt::Key_Space);
        QLCoordinator* preview = nullptr;
        // The preview is a window of its own and no child of the main one, so it is looked for
        // among the application's top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<QLCoordinator*>(w)) preview = c;
        ASSERT_TRUE(preview);
        ASSERT_TRUE(preview->isVisible());
        EXPECT_EQ(preview->table(), view);
        EXPECT_EQ(preview->urls(), QList<QByteArray>{first});
        // The grid runs along rows and the list runs downwards, so a different arrow leads to the
        // next file. It is pressed in the preview, which must pass it to the view that opened it.
        QTest::keyClick(preview, mode == ViewMode::icon ? Qt::Key_Right : Qt::Key_Down);
        f.settle();
        const QByteArray next = path(f.folder / "c.txt");
        EXPECT_EQ(pane.selection(), QSet<QByteArray>{next});
        EXPECT_EQ(preview->urls(), QList<QByteArray>{next});
        QTest::keyClick(preview, Qt::Key_Escape);
        EXPECT_FALSE(preview->isVisible());
    }
}
