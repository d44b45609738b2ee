// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar offscreen on a real Store in a temporary folder: sections and
// their collapsing (shared through sidebar.json by two sidebars), a dimmed
// favourite, a row press while a field is focused, the tag toggle, file
// drops with Ctrl and Shift, folders dropped on the favourites header (a
// path that is not UTF-8 refused), the keys, and a screenshot.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/store.h"
#include "common/loctext.h"
#include "navigation/workspacegrant.h"
#include "platform/defaults.h"
#include "navigation/pathentry.h"
#include "navigation/widgets/sidebar.h"
#include "platform/mimedata.h"
#include "recordingfileactions.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

// Drives a real Sidebar with synthetic mouse, key, drag and context menu events, and checks the
// effects on the pane, the window, the store and a recorder that stands in for the file actions.
// SetUp builds these in order: folders and a pane, a store seeded with two favourites, then the
// sidebar next to a line edit that serves as the other focus target. Tests find rows by a prefixed
// id, with fav() giving a favourite's id. Rows may follow a change in the store or pane only
// later, so tests poll with waitUntil before using new rows.
class SidebarTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so window, which owns bar and field as child
    // widgets, goes before the store, actions and rig that the sidebar was given. Keep window
    // declared after them.
    Rig rig;
    QTemporaryDir stateDir;
    testing_support::RecordingFileActions actions;
    std::unique_ptr<Store> store;
    QWidget window;
    Sidebar* bar = nullptr;
    QLineEdit* field = nullptr;
    PaneState* pane = nullptr;
    QByteArray docs, gone;

    void SetUp() override {
        docs = rig.mkdir("Docs");
        // The folder is never created, only its path is formed, which is why its row comes out
        // dimmed while that of docs does not.
        gone = rig.path("Gone");
        pane = rig.singlePane(rig.mkdir("start"));
        // The list seeds the favourites in this order, Docs at 0 and Gone at 1; the key test and
        // the count after a drop depend on it.
        store = std::make_unique<Store>(std::filesystem::path(stateDir.path().toStdString()),
                                        QStringList{QFile::decodeName(docs), QFile::decodeName(gone)});
        auto* layout = new QHBoxLayout(&window);
        // The null argument is the collaboration store, so this sidebar has no workspace section.
        // The test for granting builds its own sidebar with one.
        bar = new Sidebar(*rig.window, actions, *store, nullptr, &window);
        field = new QLineEdit(&window);
        layout->addWidget(bar);
        layout->addWidget(field, 1);
        window.resize(500, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Tests look rows up at once through row(), so SetUp returns only after the model has
        // loaded.
        ASSERT_TRUE(waitUntil([&] { return bar->model().loaded(); }));
        settle(20);
    }
    // Runs before the fixture's members are destroyed, so work still queued in the pool ends while
    // the store, rig and window exist.
    void TearDown() override { navigationPool().waitForDone(); }
    // Uses the same decodeName() as the store's seed list, so the id matches the row's exactly: a
    // favourite at /t/Docs has the id fav:/t/Docs.
    QString fav(const QByteArray& p) const { return "fav:" + QFile::decodeName(p); }
};

}  // namespace

TEST_F(SidebarTest, SectionsDimmedFavouriteAndARowPress) {
    EXPECT_EQ(bar->sectionTitles(), QStringList({"收藏", "位置"})) << "no recents, cloud or tags: no header";
    ASSERT_TRUE(bar->row(fav(gone)));
    EXPECT_TRUE(bar->row(fav(gone))->isDimmed());
    EXPECT_FALSE(bar->row(fav(docs))->isDimmed());
    EXPECT_EQ(bar->rowIds().last(), QString("trash"));
    window.grab().save(SCREENSHOT_DIR "/sidebar-dimmed.png");

    // Focus is first parked in the line edit, so the later check that the sidebar has it can hold
    // only because the click moved it.
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::mouseClick(bar->row(fav(docs)), Qt::LeftButton);
    EXPECT_EQ(pane->current(), docs);
    EXPECT_EQ(bar->keyboardRow(), fav(docs));
    EXPECT_TRUE(bar->hasFocus()) << "a clicked row gives the sidebar the keyboard";
    EXPECT_TRUE(bar->row(fav(docs))->keyboardHighlight());

    QTest::mouseClick(bar->row(fav(gone)), Qt::LeftButton);
    EXPECT_EQ(pane->current(), docs) << "a dimmed favourite keeps the pane";
    // The status names the folder by its last path component, Gone, and not by the whole path.
    EXPECT_EQ(rig.window->status(), QString("「Gone」不可用：文件夹不存在，或所在磁盘未挂载"));
}

TEST_F(SidebarTest, KeysMoveOpenAndLeave) {
    // The click both selects the first favourite and gives the sidebar the keyboard, so the keys
    // below start from row 0.
    QTest::mouseClick(bar->row(fav(docs)), Qt::LeftButton);
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_EQ(bar->keyboardRow(), fav(gone));
    // The keyboard row goes from 1 to 0 with the first Up, and the second Up has nowhere to go and
    // leaves it at 0.
    QTest::keyClick(bar, Qt::Key_Up);
    QTest::keyClick(bar, Qt::Key_Up);
    EXPECT_EQ(bar->keyboardRow(), fav(docs)) << "the first row stays first";
    // Tab asks this hook for the widget that takes the focus next; the line edit plays the file
    // table.
    bar->findTable = [&](const PaneState*) { return field; };
    QTest::keyClick(bar, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(bar->row(fav(docs))->keyboardHighlight()) << "the outline shows only with the focus";
}

TEST_F(SidebarTest, TagRowsToggleTheFilter) {
    FileItem tagged;
    tagged.url = rig.path("start/a.txt");
    tagged.name = "a.txt";
    tagged.tags = {"Red"};
    // The tag row exists because an item in the pane carries the tag, so the items must be set
    // before the row can be awaited.
    pane->setItems({tagged});
    ASSERT_TRUE(waitUntil([&] { return bar->row("tag:Red") != nullptr; }));
    QTest::mouseClick(bar->row("tag:Red"), Qt::LeftButton);
    EXPECT_EQ(rig.window->tagFilter(), QString("Red"));
    // The row is looked up anew on each poll, and tested for null, because an update may replace
    // the widget that was clicked. A click on the checked row then clears the filter.
    ASSERT_TRUE(waitUntil([&] { return bar->row("tag:Red") && bar->row("tag:Red")->isChecked(); }));
    QTest::mouseClick(bar->row("tag:Red"), Qt::LeftButton);
    EXPECT_EQ(rig.window->tagFilter(), std::nullopt);
}

TEST_F(SidebarTest, CollapsingIsStoredAndSharedByTwoSidebars) {
    // Shares the store but not the parent window, so a collapse made in bar can reach it only
    // through what the two have in common.
    Sidebar second(*rig.window, actions, *store);
    static_cast<QToolButton*>(bar->sectionHeader(SidebarSection::favorites))->click();
    ASSERT_TRUE(waitUntil([&] { return !bar->row(fav(docs)) && !second.row(fav(docs)); }));
    // Pending writes must be on disk before another store reads the same folder; otherwise it
    // could load the state from before the collapse.
    store->drain();
    // A fresh store shows that the section was saved, not merely held in memory by the first one.
    Store reread(std::filesystem::path(stateDir.path().toStdString()));
    EXPECT_TRUE(reread.collapsedSidebarSections().contains("favorites"));
    QStringList ids;
    for (const auto& e : bar->keyboardEntries()) ids.append(e.id);
    EXPECT_FALSE(ids.contains(fav(docs))) << "collapsed rows leave the keyboard";
}

TEST_F(SidebarTest, DropsOnRowsAndOnTheFavouritesHeader) {
    // The actions only record calls, so the test compares the logged text and never looks for a
    // moved file. The events below do not own this data, which therefore has to outlive them.
    std::unique_ptr<QMimeData> data(platform::filesMimeData({rig.path("start/x.txt")}, false));
    // Ctrl is logged as 0 and Shift as 1, so with Ctrl the call reads "drop 0 ", then the target
    // folder, a space and the source path.
    for (auto [mods, expected] : {std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), QString("drop 0 ")},
                                  std::pair{Qt::KeyboardModifiers(Qt::ShiftModifier), QString("drop 1 ")}}) {
        actions.calls.clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(bar->row(fav(docs)), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
        QApplication::sendEvent(bar->row(fav(docs)), &drop);
        ASSERT_EQ(actions.calls.size(), 1);
        EXPECT_EQ(actions.calls[0], expected + docs + " " + rig.path("start/x.txt"));
    }
    // A lone E9 byte is é in Latin-1 but not valid UTF-8. The path stays a byte array up to the
    // mkdir call, so the byte reaches the disk unchanged.
    const QByteArray odd = docs.left(docs.lastIndexOf('/')) + "/caf\xE9";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    const QByteArray plain = rig.mkdir("Plain");
    // The refused folder comes first, which shows that it does not stop the one after it: two
    // seeded favourites plus Plain make three.
    std::unique_ptr<QMimeData> folders(platform::filesMimeData({odd, plain}, false));
    QWidget* header = bar->sectionHeader(SidebarSection::favorites);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, {});
    QApplication::sendEvent(header, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, folders.get(), Qt::LeftButton, {});
    QApplication::sendEvent(header, &drop);
    EXPECT_EQ(store->favorites().first(), QFile::decodeName(plain)) << "the header puts folders at the top";
    EXPECT_EQ(store->favorites().size(), 3) << "the folder whose path is not UTF-8 is not added";
    EXPECT_TRUE(rig.window->status().contains("UTF-8"));
    ::rmdir(odd.constData());

    // Folders dropped on the lower edge of a favourite become favourites after it.
    const QByteArray more = rig.mkdir("More");
    std::unique_ptr<QMimeData> moreData(platform::filesMimeData({more}, false));
    // The store already holds Plain, but its row appears later, and the pointer below must not be
    // null.
    ASSERT_TRUE(waitUntil([&] { return bar->row(fav(plain)) != nullptr; }));
    SidebarRow* first = bar->row(fav(plain));
    // The last pixel line inside the row: for a row 30 high, y is 29. At y = 30 the point would
    // lie outside.
    const QPointF lowEdge(5, first->height() - 1);
    QDragEnterEvent enterRow(lowEdge.toPoint(), Qt::CopyAction, moreData.get(), Qt::LeftButton, {});
    QApplication::sendEvent(first, &enterRow);
    QDropEvent dropRow(lowEdge, Qt::CopyAction, moreData.get(), Qt::LeftButton, {});
    // Drops earlier in this test left a call in the log, so it is emptied just before the drop it
    // should judge.
    actions.calls.clear();
    QApplication::sendEvent(first, &dropRow);
    EXPECT_TRUE(actions.calls.isEmpty()) << "nothing is moved or copied";
    // Plain is at 0, so More goes in at 1 and pushes Docs and Gone down. value() returns an empty
    // string if the list is too short, so the check fails without a crash.
    EXPECT_EQ(store->favorites().value(1), QFile::decodeName(more));
}

TEST_F(SidebarTest, RowMenusAndTheConnectButton) {
    QStringList titles;
    // Takes the place of showing the menu, which would wait for a user. The titles are read before
    // the first action is triggered, as that action changes the favourites.
    bar->presentMenu = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) titles.append(a->text());
        menu->actions().first()->trigger();
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), bar->row(fav(docs))->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar->row(fav(docs)), &event);
    EXPECT_EQ(titles, QStringList({"从收藏移除", "在文件管理器中显示"}));
    EXPECT_FALSE(store->favorites().contains(QFile::decodeName(docs)));
    // The title comes from the last path component alone, and the account after the hyphen is left
    // out.
    EXPECT_EQ(Sidebar::cloudTitle("/h/Library/CloudStorage/GoogleDrive-me@x.com"), QString("Google Drive"));
    EXPECT_EQ(Sidebar::cloudTitle("/h/Library/CloudStorage/Dropbox"), QString("Dropbox"));
}

TEST_F(SidebarTest, GrantingTwiceKeepsOneWorkspace) {
    // Set before the sidebar below is built, so that it comes up with the workspace section.
    platform::Defaults::standard().setBool("showAICollaboration", true);
    // This store is shared and may already hold workspaces, so the test compares counts with the
    // one taken before granting.
    CollaborationStore& collab = sharedCollaboration();
    Sidebar withCollab(*rig.window, actions, *store, &collab);
    EXPECT_TRUE(withCollab.sectionTitles().contains("协作工作区"));
    const int before = int(workspaceRows(collab).size());
    // The first grant goes through the button and the second through the method it stands for. The
    // pane does not move in between, so both name the same folder.
    withCollab.findChild<QToolButton*>("grantButton")->click();
    ASSERT_EQ(int(workspaceRows(collab).size()), before + 1);
    EXPECT_TRUE(collaborationError(collab).isEmpty());
    withCollab.grantCurrentFolder();
    EXPECT_EQ(int(workspaceRows(collab).size()), before + 1);
    EXPECT_TRUE(collaborationError(collab).startsWith("工作区已存在：")) << collaborationError(collab).toStdString();
    // A new workspace is appended, so the last one is the one just granted.
    const QString id = workspaceRows(collab).last().id;
    ASSERT_TRUE(waitUntil([&] { return withCollab.row("collab:" + id) != nullptr; }));

    const QByteArray odd = docs.left(docs.lastIndexOf('/')) + "/bad\xE9";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    // The error still tells of the duplicate here, so finding UTF-8 in it afterwards shows that
    // this refusal replaced it.
    pane->navigate(odd);
    withCollab.grantCurrentFolder();
    EXPECT_EQ(int(workspaceRows(collab).size()), before + 1);
    EXPECT_TRUE(collaborationError(collab).contains("UTF-8"));
    // The pane leaves the folder before it is removed from disk.
    pane->navigate(docs);
    ::rmdir(odd.constData());

    // The first entry of a workspace's menu removes it. This brings the count back to its start
    // and also clears the error left by the refused grant.
    withCollab.presentMenu = [](QMenu* menu) { menu->actions().first()->trigger(); };
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(withCollab.row("collab:" + id), &event);
    EXPECT_EQ(int(workspaceRows(collab).size()), before);
    EXPECT_TRUE(collaborationError(collab).isEmpty());
    // The defaults outlive the fixture, so the setting is turned off again for the tests that
    // follow.
    platform::Defaults::standard().setBool("showAICollaboration", false);
}

// A new snapshot or mount while a file drag rests on a row keeps the row,
// so the drop still lands; the sidebar is laid out anew after the drop.
TEST_F(SidebarTest, RowsUnderADragOutliveARebuild) {
    std::unique_ptr<QMimeData> data(platform::filesMimeData({rig.path("start/x.txt")}, false));
    // A QPointer becomes null when its widget is destroyed, so a row lost during the drag shows up
    // as a failed check and not as a read through a dangling pointer.
    QPointer<SidebarRow> target = bar->row(fav(docs));
    ASSERT_TRUE(target);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::ShiftModifier);
    // No leave or drop follows yet, so from here on the drag counts as resting on the row.
    QApplication::sendEvent(target, &enter);
    const QByteArray later = rig.mkdir("Later");
    store->addFavorite(later);
    // Gives a rebuild the time to happen; without it the row would survive trivially and the
    // checks below would prove nothing.
    settle(20);
    ASSERT_TRUE(target) << "the row under the drag was destroyed";
    EXPECT_EQ(bar->row(fav(later)), nullptr);
    EXPECT_TRUE(bar->rebuildHeld());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    actions.calls.clear();
    QApplication::sendEvent(target, &drop);
    ASSERT_EQ(actions.calls.size(), 1);
    EXPECT_EQ(actions.calls[0], "drop 1 " + docs + " " + rig.path("start/x.txt"));
    // The drop ends the hold, and the row for Later, kept back until now, appears.
    EXPECT_TRUE(waitUntil([&] { return bar->row(fav(later)) != nullptr; }));
    EXPECT_FALSE(bar->rebuildHeld());
}

TEST_F(SidebarTest, RecentFoldersOfOneNameAreToldApart) {
    rig.mkdir("A");
    rig.mkdir("B");
    const QByteArray reportA = rig.mkdir("A/report"), reportB = rig.mkdir("B/report");
    // Both entries get the same time and number, so the two folders differ only in their paths.
    const auto now = std::chrono::system_clock::now();
    store->setRecents({{QFile::decodeName(reportA), now, 1}, {QFile::decodeName(reportB), now, 1}});
    pane->navigate(docs, {.pushHistory = true});  // a folder change refreshes the sidebar
    const QString idA = "rec:" + QFile::decodeName(reportA), idB = "rec:" + QFile::decodeName(reportB);
    ASSERT_TRUE(waitUntil([&] { return bar->row(idA) && bar->row(idB); }));
    EXPECT_NE(bar->row(idA)->title(), bar->row(idB)->title());
    EXPECT_TRUE(bar->row(idA)->title().contains("report"));
    // The parent's name is what sets the two titles apart, here the A of A/report.
    EXPECT_TRUE(bar->row(idA)->title().contains("A")) << bar->row(idA)->title().toStdString();
}

// A session without an icon theme: every row and button still shows a
// symbol (the style's), not an empty space before its title.
TEST(SidebarSymbols, WithoutAnIconThemeEveryRowHasOne) {
    // The theme name is global to the process, so it is kept here and put back at the end. It is
    // changed before the sidebar exists, so that its icons are looked up without a theme.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("bx-no-such-theme"));
    {
        // The inner scope destroys the sidebar before the theme returns, so none of its icons can
        // come from the real theme.
        Rig rig;
        QTemporaryDir stateDir;
        testing_support::RecordingFileActions actions;
        rig.singlePane(rig.mkdir("start"));
        Store store(std::filesystem::path(stateDir.path().toStdString()), QStringList{QFile::decodeName(rig.mkdir("Docs"))});
        Sidebar bar(*rig.window, actions, store);
        bar.show();
        ASSERT_TRUE(waitUntil([&] { return bar.model().loaded(); }));
        settle(20);
        // With no rows the loop below would pass without checking anything.
        ASSERT_FALSE(bar.rowIds().isEmpty());
        for (const QString& id : bar.rowIds()) {
            bool symbol = false;
            for (const QLabel* l : bar.row(id)->findChildren<QLabel*>())
                if (!l->pixmap().isNull()) symbol = true;
            EXPECT_TRUE(symbol) << id.toStdString();
        }
        // Records that the button was found at all; a changed title would otherwise skip the icon
        // check unnoticed.
        bool connectButton = false;
        for (const QToolButton* b : bar.findChildren<QToolButton*>()) {
            if (b->text() != Lq("连接服务器…")) continue;
            connectButton = true;
            EXPECT_FALSE(b->icon().isNull());
        }
        EXPECT_TRUE(connectButton);
    }
    QIcon::setThemeName(theme);
    navigationPool().waitForDone();
}
