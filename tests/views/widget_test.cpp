// SPDX-License-Identifier: GPL-3.0-or-later
// The file table widget on the offscreen platform: keys, inline rename,
// column layout, context menus, drops, tag dots and thumbnails.
#include <array>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

#include "ai/readiness.h"
#include "browser/thumbnailcache.h"
#include "browserstate/viewprefsmodel.h"
#include "platform/defaults.h"
#include "scrollbardraws.h"
#include "support.h"
#include "views/filemenu.h"
#include "views/previewhook.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/filetableview.h"
#include "views/widgets/thumb.h"

using namespace brindlex;
using namespace vxtest;

namespace {

// A live table over one pane with five known rows. Tests address the rows by number: 0 is the
// folder dir, 1 the folder 项目资料, 2 report.final.pdf, 3 notes and 4 zeta.txt. Adding an item or
// changing the order here shifts the expected rows, paths and selections in the tests below that
// keep these items.
struct ViewRig {
    ViewRig() {
        // Preferences outlive a single rig, so a Return habit or column layout written by an
        // earlier test is cleared first. This has to come before the table is made, since a new
        // table restores the stored layout while it is being constructed.
        platform::Defaults::standard().remove("habitReturnKey");
        platform::Defaults::standard().remove("fileTableColumnLayout");
        platform::Defaults::standard().remove("fileTableColumnVisibility");
        window = makeWindow("/home/u", "/data/a", &pane);
        pane->setItems({folder("/data/a", "dir"), folder("/data/a", "项目资料"), file("/data/a", "report.final.pdf", 10),
                        file("/data/a", "notes", 5), file("/data/a", "zeta.txt", 1)});
        view = std::make_unique<FileTableView>(pane, window.get(), &actions);
        view->resize(900, 400);
        view->show();
        // Keyboard focus and shortcuts work only in the active window, so the rig waits for the
        // table to be exposed, then active, before it takes the focus. Without this the first key
        // click of a test could go nowhere.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        settle(5);
    }
    // The table goes first because it was given raw pointers to the pane and the window. The pane
    // pointer dangles once the window is reset, so nothing may use it after this.
    ~ViewRig() {
        view.reset();
        window.reset();
        settle(2);
    }
    // Selects exactly the row (whatever modifiers an earlier test left behind).
    void select(int row) {
        const QModelIndex index = view->model()->index(row, int(FileColumn::name));
        // Moves the current index as well as the selection: the current row is where the next
        // arrow key starts from, and the row a following Shift key extends from. Selecting alone
        // would leave both wherever the last key put them.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        settle(2);
    }
    // The centre of a cell in viewport coordinates, which is what buildContextMenu and the drag
    // events sent to the viewport expect. The row has to be scrolled into view for the point to
    // land on it.
    QPoint cell(int row, FileColumn c) const {
        return view->visualRect(view->model()->index(row, int(c))).center();
    }
    // The open inline editor (a closed one may linger until it is deleted).
    QLineEdit* editor() const {
        // Gives null when no name is being edited, so tests assert the result before using it. The
        // pointer is good for one edit only: after Escape or a finished rename, call this again
        // for the next editor.
        for (NameEditor* e : view->findChildren<NameEditor*>())
            if (e->isVisible() && !e->property("closed").toBool()) return e;
        return nullptr;
    }

    // Declared before the table, and so destroyed after it, because the table is built with the
    // address of this object. Its calls list collects one line of text per file action, and the
    // tests compare those lines.
    RecordingActions actions;
    std::unique_ptr<BrowserState> window;
    PaneState* pane = nullptr;
    std::unique_ptr<FileTableView> view;
};

}  // namespace

// Keys that scroll a long folder a row or a page at a time leave the
// sliders on the same pixels: the style draws each bar once, not at every key.
TEST(TableWidget, KeysThatScrollALongFolderDrawTheScrollBarsOnce) {
    ViewRig rig;
    rig.pane->setItems(files("/data/a", numberedNames(100000, 6)));
    settle(10);
    // setStyle does not take ownership, and this local style is destroyed before the rig. Both
    // bars must therefore be given back the default style at the end of the test, while the style
    // still exists.
    testsupport::ScrollBarDraws style;
    rig.view->verticalScrollBar()->setStyle(&style);
    rig.view->horizontalScrollBar()->setStyle(&style);
    rig.select(0);
    // Each key has its own count over 30 presses: at most two drawings, one for each bar. At 22
    // pixels a row a table 400 pixels high shows no more than 18 whole rows, so 30 Down presses
    // from row 0 run past the bottom and must scroll.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown}) {
        style.drawn = 0;
        const int from = rig.view->verticalScrollBar()->value();
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(rig.view.get(), key);
            settle(2);
        }
        // Guards the count below: keys that did not scroll at all would also draw no bars, and the
        // test would pass without having tried anything.
        ASSERT_GT(rig.view->verticalScrollBar()->value(), from) << "the keys scrolled";
        EXPECT_LE(style.drawn, 2) << (key == Qt::Key_Down ? "Down" : "Page Down");
    }
    rig.view->verticalScrollBar()->setStyle(nullptr);
    rig.view->horizontalScrollBar()->setStyle(nullptr);
}

TEST(TableWidget, ReturnF2AndTheReturnHabit) {
    // A null habit leaves the preference unset, so the default applies. With rows set to 2, row 3
    // joins row 2 in the selection. The last two fields are what the key must do: open the name
    // editor, or open the file. Both false means that it does neither.
    struct Case { const char* habit; int rows; int key; Qt::KeyboardModifiers mods; bool edits; bool opens; };
    const Case cases[] = {
        {"rename", 1, Qt::Key_Return, Qt::NoModifier, true, false},
        {"rename", 1, Qt::Key_Enter, Qt::KeypadModifier, true, false},
        {"open", 1, Qt::Key_Return, Qt::NoModifier, false, true},
        {nullptr, 1, Qt::Key_Return, Qt::NoModifier, false, true},  // the Linux default: Return opens
        {nullptr, 1, Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {"rename", 2, Qt::Key_Return, Qt::NoModifier, false, false},
        {nullptr, 1, Qt::Key_F2, Qt::NoModifier, true, false},
        {nullptr, 1, Qt::Key_F2, Qt::ShiftModifier, false, false},
        {nullptr, 1, Qt::Key_F2, Qt::ControlModifier, false, false},
    };
    for (const Case& c : cases) {
        // The order matters: the rig's constructor clears the habit, so the case's value is
        // written after it. The table already exists by then, which means that it has to follow a
        // habit changed during its lifetime.
        ViewRig rig;
        if (c.habit) platform::Defaults::standard().setText("habitReturnKey", c.habit);
        rig.select(2);
        // Select without Clear adds row 3 to the row already selected. Return then has no single
        // name to edit, and under the rename habit it must not fall back to opening the files
        // either.
        if (c.rows == 2) rig.view->selectionModel()->select(rig.view->model()->index(3, 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(rig.view.get(), Qt::Key(c.key), c.mods);
        settle(5);
        EXPECT_EQ(rig.view->isEditingName(), c.edits) << c.key;
        // Looks for the exact open call and not merely an empty or filled list, so the case says
        // which file was opened: row 2, the one selected above.
        EXPECT_EQ(rig.actions.calls.contains("open /data/a/report.final.pdf"), c.opens) << c.key;
        platform::Defaults::standard().remove("habitReturnKey");
    }
}

TEST(TableWidget, HomeAndEndSelectTheFirstAndLastRows) {
    // Every case starts on row 2 of 0 to 4. Shift+End extends from there to {2, 3, 4} and
    // Shift+Home to {0, 1, 2}. Ctrl+Home and Ctrl+End must select the end row just as the bare
    // keys do, not only make it current.
    struct Case { int key; Qt::KeyboardModifiers mods; QList<int> rows; };
    const Case cases[] = {
        {Qt::Key_Home, Qt::NoModifier, {0}},
        {Qt::Key_End, Qt::NoModifier, {4}},
        {Qt::Key_Home, Qt::ControlModifier, {0}},
        {Qt::Key_End, Qt::ControlModifier, {4}},
        {Qt::Key_End, Qt::ShiftModifier, {2, 3, 4}},
        {Qt::Key_Home, Qt::ShiftModifier, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        ViewRig rig;
        rig.select(2);
        QTest::keyClick(rig.view.get(), Qt::Key(c.key), c.mods);
        settle(2);
        // The rows are sorted before the comparison, so that extending upwards and extending
        // downwards are judged by which rows are selected and not by the order in which they are
        // reported.
        QList<int> rows = rig.view->coordinator().selectedRows();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.key << " " << int(c.mods);
    }
}

// A key, its modifiers and the rows selected after it.
struct RowKeyCase {
    int key;
    // Where the cases of a table share one rig, each key acts on the selection left by the one
    // before it, so the cases cannot be reordered or dropped on their own.
    Qt::KeyboardModifiers mods;
    QList<int> rows;
};

// The keys that move through the rows, bare or with Shift, move them even
// where the window binds the same keys; with Ctrl they are the window's.
TEST(TableWidget, RowKeysAreTheTablesOwnBeforeWindowShortcuts) {
    ViewRig rig;
    rig.select(2);
    // One continuous walk that starts at row 2. Five rows fit on a page, so Page Down goes
    // straight to row 4 and Page Up to row 0. Near the end, Down moves from row 0 to 1, Shift+End
    // extends to {1, 2, 3, 4}, and Shift+Page Up swings round the same starting row 1 to {0, 1}.
    const RowKeyCase cases[] = {
        {Qt::Key_Down, Qt::NoModifier, {3}},
        {Qt::Key_Up, Qt::NoModifier, {2}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 3}},
        {Qt::Key_Up, Qt::ShiftModifier, {2}},
        {Qt::Key_End, Qt::NoModifier, {4}},
        {Qt::Key_Home, Qt::NoModifier, {0}},
        {Qt::Key_PageDown, Qt::NoModifier, {4}},
        {Qt::Key_PageUp, Qt::NoModifier, {0}},
        {Qt::Key_PageDown, Qt::ShiftModifier, {0, 1, 2, 3, 4}},
        {Qt::Key_Up, Qt::NoModifier, {3}},
        {Qt::Key_Home, Qt::ShiftModifier, {0, 1, 2, 3}},
        {Qt::Key_Down, Qt::NoModifier, {1}},
        {Qt::Key_End, Qt::ShiftModifier, {1, 2, 3, 4}},
        {Qt::Key_PageUp, Qt::ShiftModifier, {0, 1}},
    };
    int fired = 0;
    QList<QAction*> actions;
    // Bare Down and bare Up occur twice in the walk but may be bound only once. Two actions with
    // one shortcut are ambiguous to Qt, which then triggers neither, and the count of fired
    // shortcuts would stay at zero even if the table let the key through.
    QSet<int> bound;
    for (const RowKeyCase& c : cases) {
        const QKeyCombination keys(c.mods, Qt::Key(c.key));
        if (bound.contains(keys.toCombined())) continue;
        bound.insert(keys.toCombined());
        auto* a = new QAction(rig.view.get());
        a->setShortcut(QKeySequence(keys));
        QObject::connect(a, &QAction::triggered, [&] { ++fired; });
        // An action's shortcut is live only once the action is added to a widget; being a child of
        // the view is not enough. These stand in for a window that binds the same keys as the
        // table.
        rig.view->addAction(a);
        actions << a;
    }
    auto* ctrlDown = new QAction(rig.view.get());
    ctrlDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    int ctrlFired = 0;
    QObject::connect(ctrlDown, &QAction::triggered, [&] { ++ctrlFired; });
    rig.view->addAction(ctrlDown);
    for (const RowKeyCase& c : cases) {
        QTest::keyClick(rig.view.get(), Qt::Key(c.key), c.mods);
        settle(2);
        QList<int> rows = rig.view->coordinator().selectedRows();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.rows) << c.key << " " << int(c.mods);
    }
    // The rows moved as expected above, and here none of the competing shortcuts ran. Both halves
    // are needed: a key could move the selection and also trigger the window's command.
    EXPECT_EQ(fired, 0);
    QTest::keyClick(rig.view.get(), Qt::Key_Down, Qt::ControlModifier);
    settle(2);
    EXPECT_EQ(ctrlFired, 1) << "Ctrl+Down is the window's";
    // The handlers refer to the local counters, which are destroyed before the rig and its view.
    // Deleting the actions here ends those connections while the counters are still alive.
    qDeleteAll(actions);
    delete ctrlDown;
}

// Scrolling under a still pointer moves the hover to the row that came
// under it; with the pointer elsewhere no row is entered.
TEST(TableWidget, TheHoverFollowsTheRowsScrolledUnderThePointer) {
    ViewRig rig;
    rig.pane->setItems(files("/data/a", numberedNames(80, 2)));
    settle(5);
    // The view emits this signal when the pointer comes to be over another item. The test counts
    // only what a scroll causes, so the spy is emptied after each pointer move.
    QSignalSpy entered(rig.view.get(), &QAbstractItemView::entered);
    struct Case {
        const char* what;
        bool overRows;
        int scrollRows;
        int enteredRow;  // -1: none
    };
    // The pointer rests on the third visible row, so the row under it is the number of rows
    // scrolled plus 2: scrolled by 5 it is row 7, by 9 it is row 11. Neighbouring cases need
    // different scroll amounts, because a scroll bar set to the value it already has reports no
    // change.
    const Case cases[] = {
        {"pointer on the third row", true, 5, 7},
        {"scrolled further", true, 9, 11},
        {"scrolled back", true, 1, 3},
        {"pointer outside the window", false, 12, -1},
        {"pointer back on the rows", true, 4, 6},
    };
    for (const Case& c : cases) {
        // Rows are 22 pixels high and the bar counts pixels: 2 * 22 + 11 = 55 is the middle of the
        // third row. Scrolling by whole rows keeps the pointer in the middle of a row, away from
        // the borders.
        const QPoint over = rig.view->viewport()->mapToGlobal(QPoint(60, 2 * 22 + 11));
        QCursor::setPos(c.overRows ? over : rig.view->mapToGlobal(QPoint(-200, -200)));
        settle(5);
        // Setting the cursor position has to have taken effect before the scroll means anything,
        // both for the cases over the rows and for the one outside.
        ASSERT_EQ(rig.view->viewport()->underMouse(), c.overRows) << c.what;
        entered.clear();
        rig.view->verticalScrollBar()->setValue(c.scrollRows * 22);
        settle(2);
        if (c.enteredRow < 0) {
            EXPECT_TRUE(entered.isEmpty()) << c.what;
            continue;
        }
        ASSERT_FALSE(entered.isEmpty()) << c.what;
        // Only the last signal is compared, since the row that matters is the one under the
        // pointer when the scroll has settled.
        EXPECT_EQ(entered.last().at(0).value<QModelIndex>().row(), c.enteredRow) << c.what;
    }
}

TEST(TableWidget, KeysShiftExtendAndSelectAllReachThePaneOnceEach) {
    ViewRig rig;
    rig.select(0);
    // Counts the pane's own signal and not the view's. A key that cleared the selection and then
    // set it again would reach the pane twice, and whatever follows the pane's selection would see
    // an empty state in between.
    QSignalSpy changed(rig.pane, &PaneState::selectionChanged);
    // Again a walk on one rig, from row 0. Shift+Up takes {2, 3, 4} back to {2, 3}, because the
    // extension still starts at row 2. After Ctrl+A has selected the five rows, Page Up leaves row
    // 0 alone selected.
    const RowKeyCase cases[] = {
        {Qt::Key_Down, Qt::NoModifier, {1}},
        {Qt::Key_Down, Qt::NoModifier, {2}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 3}},
        {Qt::Key_Down, Qt::ShiftModifier, {2, 3, 4}},
        {Qt::Key_Up, Qt::ShiftModifier, {2, 3}},
        {Qt::Key_A, Qt::ControlModifier, {0, 1, 2, 3, 4}},
        {Qt::Key_PageUp, Qt::NoModifier, {0}},
    };
    for (const RowKeyCase& c : cases) {
        changed.clear();
        QTest::keyClick(rig.view.get(), Qt::Key(c.key), c.mods);
        settle(2);
        QSet<QByteArray> urls;
        // Row numbers index the pane's items directly here, which holds while the table shows them
        // in the order the pane lists them.
        for (int r : c.rows) urls.insert(rig.pane->items()[r].url);
        EXPECT_EQ(rig.pane->selection(), urls) << c.key << " " << int(c.mods);
        // Not sorted first, so the rows must also come in ascending order, including after
        // Shift+Up and Ctrl+A.
        EXPECT_EQ(rig.view->coordinator().selectedRows(), c.rows);
        EXPECT_EQ(changed.count(), 1) << c.key << " " << int(c.mods);
        QList<FileItem> expected;
        for (int r : c.rows) expected << rig.pane->items()[r];
        // The selection is a set without an order, but selectedItems is a list, and it must follow
        // the order of the rows.
        EXPECT_EQ(names(rig.pane->selectedItems()), names(expected));
    }
}

TEST(TableWidget, CopyKeysAndRenameGuard) {
    ViewRig rig;
    rig.select(2);
    QTest::keyClick(rig.view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(rig.actions.calls, QStringList{"copySelection"});

    // Row 4 joins row 2, so that the copied text shows how several paths are joined: one to a line
    // in row order, with no line break after the last.
    rig.view->selectionModel()->select(rig.view->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(rig.view.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "/data/a/report.final.pdf\n/data/a/zeta.txt");
    EXPECT_EQ(rig.window->status(), "已拷贝路径");

    // During an inline rename the keys belong to the editor: no files are copied.
    rig.actions.calls.clear();
    rig.select(2);
    QTest::keyClick(rig.view.get(), Qt::Key_F2);
    settle(5);
    // The key below is sent to the editor itself, so there must be one. Had the rename not
    // started, there would be no widget to send it to.
    ASSERT_TRUE(rig.editor());
    QTest::keyClick(rig.editor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(rig.actions.calls.isEmpty());
}

TEST(TableWidget, TypeSelectSpaceAndEscape) {
    ViewRig rig;
    // Latin letters find a Chinese name: x and m are the initials of xiang mu, the pinyin of 项目.
    // Both letters must count as one search, since the selection is checked after the second.
    QTest::keyClicks(rig.view.get(), "xm");
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{"/data/a/项目资料"});
    QTest::qWait(1100);  // a pause starts a new buffer
    QTest::keyClicks(rig.view.get(), "ze");
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{"/data/a/zeta.txt"});

    // The hook is shared by the whole process, so its state is set before the spy starts listening
    // and is put back after the key. Otherwise another test could find a preview open with this
    // table as its claimant.
    PreviewHook::shared().setVisible(false);
    QSignalSpy toggled(&PreviewHook::shared(), &PreviewHook::toggleRequested);
    QTest::qWait(1100);  // outside a burst Space is the preview
    QTest::keyClick(rig.view.get(), Qt::Key_Space);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(PreviewHook::shared().claimant(), rig.view.get());
    PreviewHook::shared().toggle({}, nullptr);  // closes it again

    // With the search reaching into subfolders, Escape ends that and returns the scope to the
    // folder itself.
    rig.pane->search().setScope(SearchScope::subfolders);
    QTest::keyClick(rig.view.get(), Qt::Key_Escape);
    EXPECT_EQ(rig.pane->search().scope(), SearchScope::folder);
}

TEST(TableWidget, TabMovesToTheNextPanesTable) {
    ViewRig rig;
    FileTableView* first = rig.view.get();
    QTest::keyClick(first, Qt::Key_Tab);  // one pane: nothing
    EXPECT_EQ(rig.window->activeIndex(), 0);
    // This is a copy of the window's slots. Adding a pane to it changes nothing until the list is
    // handed back through setPaneSlots below.
    QList<PaneSlot> slots2 = rig.window->paneSlots();
    PaneSlot second;
    second.tabs.append(rig.window->makePane("/data/b"));
    second.tabs[0]->setItems(files("/data/b", {"x", "y"}));
    slots2.append(second);
    rig.window->setPaneSlots(slots2);
    // As a child of the first table this one lies in the same window, so the focus can pass
    // between them without another window being activated. It is made after the rig and therefore
    // destroyed before it, which takes it out of its parent's children in time.
    FileTableView other(second.tabs[0].get(), rig.window.get(), &rig.actions, {}, first);
    other.setGeometry(400, 100, 300, 200);
    other.show();
    // Showing the second table may have changed which widget has the focus, so the first takes it
    // back before Tab is pressed.
    first->activateWindow();
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(rig.window->activeIndex(), 1);
    EXPECT_TRUE(other.hasFocus());
    // Nothing had been selected in the second table. Arriving by Tab selects its first row, so
    // that the arrow keys have a place to start from.
    EXPECT_EQ(other.coordinator().selectedRows(), QList<int>{0});
    QTest::keyClick(&other, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(rig.window->activeIndex(), 0);
}

TEST(TableWidget, InlineRename) {
    // An empty call means that no rename may be asked of the actions. The last field tells whether
    // the change of extension has to be confirmed first.
    struct Case { int row; QString typed; QString call; bool asks; };
    // The question is about the extension only. report.final.pdf to summary.final.pdf keeps pdf
    // and does not ask; to report.txt, or notes to notes.md, does. A folder has no extension, so
    // dir to dir.b passes without a question. A name of spaces alone ends the edit with no rename.
    const Case cases[] = {
        {2, "summary.final.pdf", "rename /data/a/report.final.pdf summary.final.pdf", false},
        {2, "report.txt", "rename /data/a/report.final.pdf report.txt", true},
        {3, "notes.md", "rename /data/a/notes notes.md", true},
        {0, "dir.b", "rename /data/a/dir dir.b", false},
        {2, "  ", "", false},
    };
    for (const Case& c : cases) {
        ViewRig rig;
        QString asked;
        // Replaces the table's question with one that notes the text and answers yes at once, so
        // no dialog waits for a click and the rename goes on to the actions.
        rig.view->confirm = [&](const QString& m, std::function<void(bool)> answer) {
            asked = m;
            answer(true);
        };
        rig.select(c.row);
        QTest::keyClick(rig.view.get(), Qt::Key_F2);
        settle(5);
        QLineEdit* e = rig.editor();
        ASSERT_TRUE(e);
        // The base name is selected on the turn after the editor shows.
        const QString base = c.row == 2 ? "report.final" : c.row == 0 ? "dir" : QString();
        if (!base.isEmpty()) {
            waitUntil([&] { return e->selectedText() == base; });
            EXPECT_EQ(e->selectedText(), base);
        }
        // The window holds the path of the name being edited for as long as the editor is open.
        // The tests below use its becoming empty as the sign that the edit has ended.
        EXPECT_EQ(rig.window->editingRename(), rig.pane->items()[c.row].url);
        e->setText(c.typed);
        QTest::keyClick(e, Qt::Key_Return);
        // A changed extension is confirmed on a later turn; the edit ends after it.
        waitUntil([&] { return !rig.window->editingRename(); });
        // Joining the calls covers both ends: no call gives the empty string that the blank name
        // expects, and a second, unwanted call would show up behind the first.
        EXPECT_EQ(rig.actions.calls.join(';'), c.call) << c.typed.toStdString();
        EXPECT_EQ(!asked.isEmpty(), c.asks);
        EXPECT_FALSE(rig.window->editingRename());
    }
}

TEST(TableWidget, RenameEscapeAndCompositions) {
    ViewRig rig;
    rig.select(2);
    QTest::keyClick(rig.view.get(), Qt::Key_F2);
    settle(5);
    QLineEdit* e = rig.editor();
    ASSERT_TRUE(e);
    // The text is changed before Escape, so that leaving the editor without a rename proves that
    // the change was thrown away, not that there was nothing to do.
    e->setText("other.pdf");
    QTest::keyClick(e, Qt::Key_Escape);
    settle(5);
    EXPECT_TRUE(rig.actions.calls.isEmpty());
    EXPECT_FALSE(rig.window->editingRename());

    // Return during a composition confirms it and keeps editing.
    rig.view->confirm = [](const QString&, std::function<void(bool)> answer) { answer(true); };
    QTest::keyClick(rig.view.get(), Qt::Key_F2);
    settle(5);
    e = rig.editor();
    ASSERT_TRUE(e);
    e->setText("");
    // A composition in progress: the letters are shown in the field but not yet committed, which
    // is the state an input method leaves while the user is still choosing characters.
    QInputMethodEvent compose("xiangmu", {});
    QApplication::sendEvent(e, &compose);
    QTest::keyClick(e, Qt::Key_Return);
    settle(5);
    ASSERT_TRUE(rig.view->isEditingName());
    // A line edit's text leaves out letters still being composed, so finding them here shows that
    // the first Return committed them. Only the second Return ends the edit and renames.
    EXPECT_EQ(rig.editor()->text(), "xiangmu");
    QTest::keyClick(rig.editor(), Qt::Key_Return);
    // Dropping the extension is confirmed on a later turn; the rename follows it.
    waitUntil([&] { return !rig.actions.calls.isEmpty(); });
    EXPECT_FALSE(rig.view->isEditingName());
    EXPECT_EQ(rig.actions.calls, QStringList{"rename /data/a/report.final.pdf xiangmu"});
}

TEST(TableWidget, RenameRequestFromTheWindow) {
    ViewRig rig;
    // The same state that an edit sets in the window also works the other way: writing a path into
    // it makes the table open the editor on that row, with no key pressed and no row selected
    // first.
    rig.window->setEditingRename(QByteArray("/data/a/zeta.txt"));
    ASSERT_TRUE(waitUntil([&] { return rig.view->isEditingName(); }));
    // The base name is selected again on the turn after the editor shows.
    waitUntil([&] { return rig.editor()->selectedText() == "zeta"; });
    EXPECT_EQ(rig.editor()->selectedText(), "zeta");
}

TEST(TableWidget, ColumnLayoutSavesOnlyUserDrags) {
    ViewRig rig;
    QHeaderView* header = rig.view->horizontalHeader();
    // Shortened or not, this delay sets the waits below: 400 ms is past it, 150 ms is within it,
    // and 150 plus 300 ms is past it again. Change one and the others have to follow.
    rig.view->layoutSaveDelayMs = 300;
    // The program's own resizing is never saved.
    header->resizeSection(int(FileColumn::size), 120);
    QTest::qWait(400);
    EXPECT_EQ(rig.view->layoutWrites(), 0);
    // A drag on the header: a burst of resizes, one save 0.3 s after the last.
    QWidget* vp = header->viewport();
    // A press on the header is what marks the following resizes as the user's. The sections are
    // still resized by code, but between press and release they count as a drag.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(5, 5));
    for (int w = 121; w < 140; ++w) header->resizeSection(int(FileColumn::size), w);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(150);
    // Still within the delay after the last resize, so nothing may be written yet. A save at each
    // step would write 19 times for this one drag, from width 121 to 139.
    EXPECT_EQ(rig.view->layoutWrites(), 0);
    QTest::qWait(300);
    EXPECT_EQ(rig.view->layoutWrites(), 1);
    const auto layout = ColumnStore().loadColumnLayout();
    // The last width of the burst, read back through a new store, so it comes from the saved
    // preferences and not from the header. The saved order names the hidden columns too.
    EXPECT_EQ(layout.widths.value("size"), 139);
    EXPECT_EQ(layout.order.size(), kFileColumnCount);
    EXPECT_EQ(layout.widths.value("date"), 140);  // hidden: its last shown width

    // A new table restores it, raising a width below the minimum.
    ColumnStore().saveColumnLayout({"name", "size"}, {{"size", 10.0}});
    // The saved width of 10 comes back as the minimum of 56. The saved order names only two
    // columns, yet the accept column still stands first and the name column follows it.
    FileTableView second(rig.pane, rig.window.get(), &rig.actions);
    EXPECT_EQ(second.horizontalHeader()->sectionSize(int(FileColumn::size)), 56);
    EXPECT_EQ(second.horizontalHeader()->visualIndex(int(FileColumn::accept)), 0);
    EXPECT_EQ(second.horizontalHeader()->visualIndex(int(FileColumn::name)), 1);
}

// Columns fit their content, every one shows in a narrow table, and the last
// takes the rest of a wide one; kinds are never cut in the middle.
TEST(TableWidget, ColumnsFitTheirContentAndTheLastTakesTheRest) {
    for (int width : {640, 900, 1400}) {
        ViewRig rig;
        QList<FileItem> items = rig.pane->items();
        // A kind far longer than the others, so that a column sized to a fixed width, or to its
        // title, would be too narrow for it.
        items[2].kind = QStringLiteral("plain text document, a long kind");
        rig.pane->setItems(items);
        rig.view->resize(width, 400);
        QHeaderView* header = rig.view->horizontalHeader();
        int right = 0, last = -1;
        // Walks the columns in the order they stand on screen and skips the hidden ones, so right
        // and last end up describing the last visible column. It returns whether that column's
        // edge is within a pixel of the viewport's, and it also works as the condition to wait
        // for.
        const auto edge = [&] {
            for (int visual = 0; visual < header->count(); ++visual) {
                const int logical = header->logicalIndex(visual);
                if (header->isSectionHidden(logical)) continue;
                right = header->sectionViewportPosition(logical) + header->sectionSize(logical);
                last = logical;
            }
            return std::abs(right - rig.view->viewport()->width()) <= 1;
        };
        waitUntil(edge);  // the fit runs on the turn after the resize
        settle(2);
        // Called for what it stores, not for its result: the layout may have moved once more since
        // the wait, and the checks below need the present edge.
        edge();
        const int room = rig.view->viewport()->width();
        EXPECT_GE(right, room - 1) << width << ": the last column reaches the edge";
        EXPECT_LE(right, room + 1) << width << ": nothing is cut off at the right";
        EXPECT_FALSE(rig.view->horizontalScrollBar()->isVisible()) << width;
        const int kind = header->sectionSize(int(FileColumn::kind));
        const int needed = rig.view->fontMetrics().horizontalAdvance(items[2].kind) + 8;
        // At 640 pixels the columns may have to give way to fit side by side, so only the edges
        // are checked there. From 900 on there is room for the long kind in full.
        if (width >= 900) {
            EXPECT_GE(kind, needed) << width << " last " << last;
        }
    }
}

TEST(TableWidget, ColumnVisibilityReachesEveryTable) {
    ViewRig rig;
    // A second table on the same pane, there to show that a change made through the store reaches
    // tables that already exist, at once and without the event loop running in between.
    FileTableView other(rig.pane, rig.window.get(), &rig.actions);
    EXPECT_FALSE(rig.view->isColumnHidden(int(FileColumn::kind)));
    EXPECT_TRUE(rig.view->isColumnHidden(int(FileColumn::date)));
    ColumnStore().setColumnVisible(FileColumn::kind, false);
    EXPECT_TRUE(rig.view->isColumnHidden(int(FileColumn::kind)));
    EXPECT_TRUE(other.isColumnHidden(int(FileColumn::kind)));
    // Puts the column back, as the choice is kept in the preferences and would otherwise carry on
    // past this test.
    ColumnStore().setColumnVisible(FileColumn::kind, true);
}

TEST(TableWidget, ContextMenus) {
    ViewRig rig;
    // Turns a menu into a list of texts with a dash for each separator, so that the order and the
    // grouping can be compared in one go.
    auto titles = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions()) t << (a->isSeparator() ? QString("-") : a->text());
        return t;
    };
    rig.select(3);
    rig.view->selectionModel()->select(rig.view->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The caller owns the menu, hence the smart pointer; each reset below frees the one before.
    // Building it may also change the selection, as a right click does, which is why the selection
    // is checked after each call.
    std::unique_ptr<QMenu> menu(rig.view->buildContextMenu(rig.cell(4, FileColumn::name)));
    EXPECT_EQ(rig.pane->selection().size(), 2);  // a selected row keeps the selection
    EXPECT_FALSE(titles(menu.get()).contains("重命名"));
    menu.reset(rig.view->buildContextMenu(rig.cell(2, FileColumn::name)));
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{"/data/a/report.final.pdf"});  // the clicked row only
    EXPECT_EQ(titles(menu.get()).first(), "打开");
    EXPECT_TRUE(titles(menu.get()).contains("粘贴"));

    rig.pane->search().setScope(SearchScope::subfolders);
    // Search results come from other folders, so their menu starts with showing where the item
    // lies, and pasting is not offered: a result list is no folder to paste into.
    rig.pane->search().replaceResults({file("/data/a/sub", "hit.txt")}, {}, rig.pane->search().generation());
    rig.view->coordinator().refresh();
    menu.reset(rig.view->buildContextMenu(rig.cell(0, FileColumn::name)));
    EXPECT_EQ(titles(menu.get()).mid(0, 3), (QStringList{"显示所在位置", "-", "打开"}));
    EXPECT_FALSE(titles(menu.get()).contains("粘贴"));
    // A point below the single result, in the empty part of the table. The menu there concerns the
    // search and the view, not a file.
    menu.reset(rig.view->buildContextMenu(QPoint(10, 380)));
    EXPECT_EQ(titles(menu.get()), (QStringList{"退出搜索", "-", "显示隐藏文件", "-", "刷新"}));

    // The tags submenu shows the mixed state.
    rig.pane->search().exit();
    QList<FileItem> items = rig.pane->items();
    items[2].tags = {"Red"};
    rig.pane->setItems(items);
    rig.view->coordinator().refresh();
    // Rows 2 and 3, of which only row 2 has the Red tag. That makes the state of Red neither on
    // nor off, which the entry reports as -1.
    rig.view->selectionModel()->select(QItemSelection(rig.view->model()->index(2, 0), rig.view->model()->index(3, 0)),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    menu.reset(rig.view->buildContextMenu(rig.cell(2, FileColumn::name)));
    QMenu* tags = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "标签") tags = a->menu();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->actions().first()->property("tagState").toInt(), -1);
    tags->actions().first()->trigger();
    // From the mixed state a click adds the tag, and only notes is passed on, because the other
    // file already has it.
    EXPECT_EQ(rig.actions.calls.last(), "setTags Red /data/a/notes");
}

TEST(TableWidget, DropTargetsAndSpring) {
    ViewRig rig;
    QMimeData mime;
    mime.setData("text/uri-list", encodeUriList({"/elsewhere/x.txt"}));
    // Sends one drag move to the viewport and returns whether it was accepted and with which
    // action. The position decides the target, so the checks on the drop row that follow describe
    // the last point sent.
    auto move = [&](QPoint p, Qt::KeyboardModifiers mods = {}) {
        QDragMoveEvent e(p, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
        QApplication::sendEvent(rig.view->viewport(), &e);
        return std::pair{e.isAccepted(), e.dropAction()};
    };
    // A drag starts with an enter event and the moves come after it. The same event is sent again
    // further down to begin a second drag.
    QDragEnterEvent enter(rig.cell(0, FileColumn::name), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(rig.view->viewport(), &enter);
    auto [ok, action] = move(rig.cell(0, FileColumn::name));
    EXPECT_TRUE(ok);
    EXPECT_EQ(action, Qt::CopyAction);  // from another program: always copy
    EXPECT_EQ(rig.view->dropRow(), 0);
    EXPECT_EQ(rig.view->coordinator().springTarget(), QByteArray("/data/a/dir"));
    // The same folder row, but over its size. Only the name counts as the folder; elsewhere in the
    // row the drop is meant for the folder shown, so the whole table is highlighted and the
    // pending opening is called off.
    move(rig.cell(0, FileColumn::size));
    EXPECT_EQ(rig.view->dropRow(), -1);
    EXPECT_TRUE(rig.view->dropHighlightsTable());
    EXPECT_FALSE(rig.view->coordinator().springTarget());

    QDropEvent drop(rig.cell(1, FileColumn::name), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::ControlModifier);
    QApplication::sendEvent(rig.view->viewport(), &drop);
    EXPECT_EQ(rig.actions.calls.last(), "drop 0 /data/a/项目资料 /elsewhere/x.txt");

    // Held over a folder row for a second (a new drag), the folder opens.
    QApplication::sendEvent(rig.view->viewport(), &enter);
    EXPECT_TRUE(move(rig.cell(0, FileColumn::name)).first);
    EXPECT_EQ(rig.view->coordinator().springTarget(), QByteArray("/data/a/dir"));
    // The limit of 2000 leaves a margin over the second for which the pointer has to rest. The
    // opening is seen as the pane's current folder changing to dir.
    ASSERT_TRUE(waitUntil([&] { return rig.pane->current() == "/data/a/dir"; }, 2000));

    // The empty area of search results refuses drops.
    rig.pane->search().setScope(SearchScope::subfolders);
    rig.view->coordinator().refresh();
    EXPECT_FALSE(move(QPoint(10, 380)).first);
}

TEST(TableWidget, DraggedRowsCarryPathBytes) {
    ViewRig rig;
    QList<FileItem> items = rig.pane->items();
    FileItem odd = file("/data/a", "x");
    // These two bytes are not valid UTF-8. A path that went through a text string on its way would
    // come back with replacement characters and no longer name the file, so the bytes must stay as
    // they are.
    odd.url = "/data/a/\xff\xfe.bin";
    items << odd;
    rig.pane->setItems(items);
    rig.view->coordinator().refresh();
    // The added item follows the rig's five, so it is row 5. The mime data belongs to the caller.
    std::unique_ptr<QMimeData> mime(rig.view->model()->mimeData({rig.view->model()->index(5, 0)}));
    EXPECT_EQ(decodeUriList(mime->data("text/uri-list")), QList<QByteArray>{"/data/a/\xff\xfe.bin"});
}

TEST(TagDots, FiveTagsDrawFourDots) {
    // Four dots of 8 pixels with three gaps of 2 make 4 * 8 + 3 * 2 = 38. A fifth tag adds no
    // width, and no tags leave a width of 0 with the height kept.
    EXPECT_EQ(tagDotsSize(5), QSize(38, 8));
    EXPECT_EQ(tagDotsSize(0), QSize(0, 8));
    // Wider than the 38 pixels needed, so that there is space where a fifth dot would be. Dots
    // start 10 pixels apart, so their centres are at x = 4, 14, 24 and 34, and 44 must stay
    // transparent.
    QImage img(50, 8, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintTagDots(p, img.rect(), {"Red", "red", "Blue", "Green", "Purple"});
    p.end();
    const QColor muted = colorOf(TagColor::secondary);
    EXPECT_EQ(img.pixelColor(4, 4).rgb(), colorOf(TagColor::red).rgb());
    EXPECT_EQ(img.pixelColor(14, 4).rgb(), muted.rgb());  // names are case-sensitive
    EXPECT_EQ(img.pixelColor(24, 4).rgb(), colorOf(TagColor::blue).rgb());
    EXPECT_EQ(img.pixelColor(34, 4).rgb(), colorOf(TagColor::green).rgb());
    EXPECT_EQ(img.pixelColor(44, 4).alpha(), 0);
}

TEST(ThumbView, AsksOnlyForThumbnailFilesAndNeverShowsAnotherFilesImage) {
    // A renderer that needs no files: a red square of the size asked for, whatever the path. The
    // image therefore proves only that a request was made and answered.
    ThumbnailCache cache([](const QByteArray&, double size, double) {
        const int side = static_cast<int>(size);
        QImage img(side, side, QImage::Format_ARGB32);
        img.fill(Qt::red);
        return img;
    });
    Thumb thumb(&cache);
    // The upper-case extension must count as a picture too. The image does not have to be there at
    // once, so the test waits for it.
    thumb.setItem("/p/photo.JPG", 32, true, false, false, false);
    thumb.show();
    ASSERT_TRUE(waitUntil([&] { return !thumb.image().isNull(); }));
    EXPECT_EQ(thumb.requests(), 1);
    thumb.setUrl("/p/notes.txt");  // no thumbnail for text: the photo's image goes at once
    EXPECT_TRUE(thumb.image().isNull());
    // Still one: the text file made no request of its own, so the cleared image comes from the
    // change of path and not from an answer.
    EXPECT_EQ(thumb.requests(), 1);
    Thumb off(&cache);
    // A picture again, but with the third argument false where the first thumb had true. No
    // request may be made even though the extension would qualify.
    off.setItem("/p/photo.png", 32, false, false, false, false);
    off.show();
    settle(5);
    EXPECT_EQ(off.requests(), 0);
    // The cache is local and goes out of scope here, after both thumbs that hold its address.
    // Renderings under way are finished first.
    cache.waitForRenderings();
}

// What cannot act yet is never a silent command: with no preview window and
// no AI naming, Quick Look and AI Name Suggestions are disabled with a
// reason that says what to do instead, Space tells that reason, and Share…
// is not offered at all without a sharing picker.
TEST(TableWidget, CommandsThatCannotActAreDisabledWithAReason) {
    ViewRig rig;
    // The hook is shared by the process, so the test first makes sure of its own premise. With a
    // listener present Quick Look would rightly be enabled and the checks below would be wrong.
    ASSERT_FALSE(PreviewHook::shared().isAvailable()) << "no preview window listens in this test";
    PreviewHook::shared().setVisible(false);
    rig.select(2);  // report.final.pdf
    std::unique_ptr<QMenu> menu(rig.view->buildContextMenu(rig.cell(2, FileColumn::name)));
    ASSERT_TRUE(menu);
    struct Case {
        FileMenuAction action;
        QString reason;
    } cases[] = {
        {FileMenuAction::quickLook, PreviewHook::unavailableReason()},
        {FileMenuAction::aiName, contentNamingUnavailableReason()},
    };
    for (const Case& c : cases) {
        // The entry is found by its title. It must exist and be disabled, so an entry left out of
        // the menu fails the test as surely as an enabled one.
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == title(c.action)) found = a;
        ASSERT_TRUE(found) << title(c.action).toStdString();
        EXPECT_FALSE(found->isEnabled()) << title(c.action).toStdString();
        EXPECT_EQ(found->toolTip(), c.reason);
        EXPECT_FALSE(c.reason.contains(QStringLiteral("尚未接入")));
    }
    for (QAction* a : menu->actions()) EXPECT_NE(a->text(), title(FileMenuAction::share)) << "no sharing picker here";
    // Leaving an entry out of the menu can empty the group between two separators; the menu must
    // then not show two lines next to each other.
    for (int i = 1; i < menu->actions().size(); ++i)
        EXPECT_FALSE(menu->actions()[i]->isSeparator() && menu->actions()[i - 1]->isSeparator()) << "two lines in a row";

    // The status is emptied first, so that the reason found there at the end can only have come
    // from pressing Space.
    rig.window->setStatus({});
    QTest::qWait(1100);  // outside a burst Space is the preview
    QTest::keyClick(rig.view.get(), Qt::Key_Space);
    EXPECT_FALSE(PreviewHook::shared().isVisible());
    EXPECT_EQ(rig.window->status(), PreviewHook::unavailableReason());
}

// The table fills its viewport's background itself, under the rows the style
// does not fill, and leaves the style's blank panels out: in every layout
// below its pixels are those of a table whose viewport Qt fills and whose
// cells all ask the style for their panel.
TEST(TableWidget, TheTablesOwnBackgroundAndPanelsGiveQtsPixels) {
    ViewRig rig;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    QStringList names;
    // Sixty mixed Chinese and Latin names, then one in Arabic, which runs right to left inside a
    // left to right table: 61 rows in all. The tags and the hidden item add dots and dimmed text
    // to the comparison.
    for (int i = 0; i < 60; ++i) names << QString("第 %1 份报告 report.txt").arg(i);
    QList<FileItem> many = files("/data/a", names);
    many[3].tags = {"Red", "Blue"};
    many[4].isHidden = true;
    many << file("/data/a", QStringLiteral("مرحبا بالعالم.txt"));
    struct Layout {
        const char* what;
        int rows;
        int scrollY;
        int width;
        int scrollX;
        Qt::LayoutDirection direction;
    };
    // 37 pixels is one row of 22 and 15 of the next, so the top row is cut. 100000 is far beyond
    // the range and the bar limits it to its maximum, which gives the end of the folder whatever
    // the exact height.
    const Layout layouts[] = {
        {"top of a long folder", 61, 0, 900, 0, Qt::LeftToRight},
        {"scrolled by part of a row", 61, 37, 900, 0, Qt::LeftToRight},
        {"the end of the folder", 61, 100000, 900, 0, Qt::LeftToRight},
        {"fewer rows than the viewport", 3, 0, 900, 0, Qt::LeftToRight},
        {"narrow, scrolled sideways", 61, 0, 260, 90, Qt::LeftToRight},
        {"right to left", 61, 37, 900, 0, Qt::RightToLeft},
        {"right to left, narrow", 5, 0, 260, 90, Qt::RightToLeft},
    };
    for (const Layout& l : layouts) {
        rig.pane->setItems(many.mid(0, l.rows));
        settle(5);
        FileTableView reference(rig.pane, rig.window.get(), &rig.actions);
        // The reference table has the shortcuts turned off: Qt fills its viewport, each cell asks
        // the style for its panel, and texts are not copied from earlier pictures. Both tables
        // show the same pane, so a differing pixel comes from the painting alone.
        reference.viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        reference.viewport()->setAutoFillBackground(true);
        qobject_cast<FileCellDelegate*>(reference.itemDelegate())->forceStylePanels = true;
        qobject_cast<FileCellDelegate*>(reference.itemDelegate())->cellTexts().copiesPictures = false;
        for (FileTableView* v : {rig.view.get(), &reference}) {
            v->setStyle(fusion.get());
            v->setLayoutDirection(l.direction);
            v->resize(l.width, 400);
            v->show();
        }
        settle(10);
        // Selection and scrolling come after the tables have settled at their new size, because
        // the range of a scroll bar, and so the value it accepts, depends on the layout.
        for (FileTableView* v : {rig.view.get(), &reference}) {
            v->selectionModel()->select(QItemSelection(v->model()->index(1, 0), v->model()->index(2, 0)),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            v->verticalScrollBar()->setValue(l.scrollY);
            v->horizontalScrollBar()->setValue(l.scrollX);
        }
        settle(5);
        const QImage ours = rig.view->viewport()->grab().toImage();
        EXPECT_TRUE(ours == reference.viewport()->grab().toImage()) << l.what;
        // Part of the viewport painted again (texts copied from what they
        // left are copied only inside it).
        for (FileTableView* v : {rig.view.get(), &reference})
            v->selectionModel()->select(v->model()->index(4, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The cut runs through texts; outside it is what was there before.
        const QRegion part = QRegion(QRect(30, 3, 800, 30)) + QRegion(QRect(0, 90, 400, 35));
        // Both images start with the same fill and are painted only inside the region. A table
        // that painted outside it, or left a piece of it out, would differ from the other.
        QImage partly(ours.size(), ours.format());
        partly.fill(rig.view->viewport()->palette().color(QPalette::Base));
        QImage referencePartly = partly;
        rig.view->viewport()->render(&partly, QPoint(), part, {});
        reference.viewport()->render(&referencePartly, QPoint(), part, {});
        EXPECT_TRUE(partly == referencePartly) << l.what << ", painted in part";
        // Equal pictures are a fair result only if both tables stand at the same place in the
        // folder.
        EXPECT_EQ(rig.view->verticalScrollBar()->value(), reference.verticalScrollBar()->value()) << l.what;
        // The view does not own the style, and the style is destroyed before the rig. The
        // reference needs no such step, as it ends with each pass of the loop.
        rig.view->setStyle(nullptr);
    }
}

// The table paints its cells itself, a row at a time, where the view would
// set up the style for every cell: in every state below its pixels are those
// of the view's own painting, over the whole viewport and over parts of it
// (two pieces of one band of rows among them).
TEST(TableWidget, TheTablesOwnCellPaintingGivesQtsPixelsInEveryState) {
    ViewRig rig;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    const int flashTime = QApplication::cursorFlashTime();
    // A blinking cursor could be on in one picture and off in the other. The old time is put back
    // at the end, since it holds for the whole application.
    QApplication::setCursorFlashTime(0);  // the editor's cursor stays put
    QStringList names;
    for (int i = 0; i < 40; ++i) names << (i % 2 ? QString("第 %1 份报告.txt").arg(i) : QString("report %1.txt").arg(i));
    QList<FileItem> many = files("/data/a", names);
    many[3].tags = {"Red", "Blue"};
    many[4].isHidden = true;  // drawn at half opacity
    many[6].isHidden = true;
    // The forty files are rows 0 to 39, so this folder is row 40, the one selected in the two
    // cases that need the last row to be in some special state or in view.
    many << folder("/data/a", QStringLiteral("مرحبا بالعالم"));
    rig.pane->setItems(many);
    settle(5);
    // Each colour group its own colours, so that a wrong group shows.
    QPalette colors = fusion->standardPalette();
    colors.setColor(QPalette::Active, QPalette::Highlight, QColor(20, 90, 200));
    colors.setColor(QPalette::Inactive, QPalette::Highlight, QColor(170, 170, 190));
    colors.setColor(QPalette::Disabled, QPalette::Highlight, QColor(120, 120, 120));
    colors.setColor(QPalette::Active, QPalette::AlternateBase, QColor(235, 244, 255));
    colors.setColor(QPalette::Inactive, QPalette::AlternateBase, QColor(242, 242, 242));
    colors.setColor(QPalette::Disabled, QPalette::AlternateBase, QColor(225, 225, 225));
    colors.setColor(QPalette::Inactive, QPalette::Text, QColor(60, 60, 60));
    colors.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    // In the row fields -1 means none, except in selected, where it stands for the whole folder.
    // Each field is applied to both tables, so a case describes one state seen twice.
    struct Case {
        const char* what;
        bool active;       // the table's window is the active one
        bool enabled;
        std::vector<int> selected;
        int hoverRow;      // -1: the pointer is not over the rows
        int editRow;       // -1: no name being edited
        bool hideAndMove;  // the kind column hidden, the size column moved first
        Qt::LayoutDirection direction;
        int scrollY;
    };
    // The cases cover what changes a cell's colours or place: selection, active window, hover,
    // dimming, an open editor, moved columns, direction, and a disabled table. The disabled case
    // is last, and its window is inactive as well.
    const Case cases[] = {
        {"nothing selected, window active", true, true, {}, -1, -1, false, Qt::LeftToRight, 0},
        {"two rows selected, window active", true, true, {1, 2}, -1, -1, false, Qt::LeftToRight, 0},
        {"two rows selected, window inactive", false, true, {1, 2}, -1, -1, false, Qt::LeftToRight, 0},
        {"hover on a plain row and the current row", true, true, {2}, 7, -1, false, Qt::LeftToRight, 0},
        {"hover on a selected row", true, true, {7}, 7, -1, false, Qt::LeftToRight, 0},
        {"dimmed rows, one selected", true, true, {4}, -1, -1, false, Qt::LeftToRight, 0},
        {"every row selected", true, true, {-1}, -1, -1, false, Qt::LeftToRight, 30},
        {"a name being edited", true, true, {5}, -1, 5, false, Qt::LeftToRight, 0},
        {"a column hidden and one moved", true, true, {1}, -1, -1, true, Qt::LeftToRight, 37},
        {"right to left, scrolled", false, true, {3}, 5, -1, false, Qt::RightToLeft, 37},
        {"the end of the folder", true, true, {40}, -1, -1, true, Qt::RightToLeft, 100000},
        {"a disabled table", false, false, {2}, -1, -1, false, Qt::LeftToRight, 0},
    };
    QWidget elsewhere;  // takes the activation from both tables
    elsewhere.resize(50, 50);
    for (const Case& c : cases) {
        FileTableView reference(rig.pane, rig.window.get(), &rig.actions);
        reference.viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        reference.viewport()->setAutoFillBackground(true);
        qobject_cast<FileCellDelegate*>(reference.itemDelegate())->forceStylePanels = true;
        qobject_cast<FileCellDelegate*>(reference.itemDelegate())->cellTexts().copiesPictures = false;
        const std::array<FileTableView*, 2> views = {rig.view.get(), &reference};
        // The rig's table is kept from case to case while the reference is new, so each setting is
        // made on both, even where it is the default.
        for (FileTableView* v : views) {
            v->setStyle(fusion.get());
            v->setPalette(colors);
            v->setLayoutDirection(c.direction);
            v->setEnabled(c.enabled);
            v->resize(700, 400);
            v->show();
            v->setColumnHidden(int(FileColumn::kind), c.hideAndMove);
            QHeaderView* header = v->horizontalHeader();
            // Moves the size column to the front, or else back to the position equal to its own
            // column number. Without the second half the rig's table would keep the moved column
            // in the cases that follow.
            header->moveSection(header->visualIndex(int(FileColumn::size)), c.hideAndMove ? 0 : int(FileColumn::size));
        }
        settle(10);
        for (FileTableView* v : views) {
            QItemSelection rows;
            for (int row : c.selected) {
                if (row >= 0) rows.select(v->model()->index(row, 0), v->model()->index(row, 0));
                else rows.select(v->model()->index(0, 0), v->model()->index(v->model()->rowCount() - 1, 0));
            }
            v->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // NoUpdate makes the first selected row current and leaves the selection as it is.
            // With the whole folder selected, or nothing, no row is made current here.
            if (!c.selected.empty() && c.selected.front() >= 0)
                v->selectionModel()->setCurrentIndex(v->model()->index(c.selected.front(), 0), QItemSelectionModel::NoUpdate);
            // Scrolled last, because making a row current can itself scroll the view to show that
            // row.
            v->verticalScrollBar()->setValue(c.scrollY);
        }
        settle(5);
        for (FileTableView* v : views) {
            // Without a hover row the maximum gives row 0, just to have a valid position; the
            // event sent is then a leave. The events go straight to each viewport, so both tables
            // can be hovered at once whatever the real pointer does.
            const QPoint at(60, v->visualRect(v->model()->index(std::max(c.hoverRow, 0), 0)).center().y());
            QHoverEvent hover(c.hoverRow >= 0 ? QEvent::HoverMove : QEvent::HoverLeave, at, v->viewport()->mapToGlobal(at),
                              QPointF(-1, -1));
            QCoreApplication::sendEvent(v->viewport(), &hover);
        }
        // Each table is painted in the state of the case: the active window
        // in turn when it is active, else neither.
        std::array<QImage, 2> whole, parts;
        const QRegion part = QRegion(QRect(30, 3, 200, 30)) + QRegion(QRect(300, 3, 120, 30)) + QRegion(QRect(0, 90, 400, 35));
        // The counter runs on over the cases, so each case compares with the value from before its
        // own painting.
        const int ownBefore = rig.view->ownPaints();
        // Only one window can be active at a time, so the tables are activated and painted one
        // after the other. Activating both first would leave one of them with the inactive
        // colours.
        for (int i = 0; i < 2; ++i) {
            QWidget* active = c.active ? static_cast<QWidget*>(views[i]) : &elsewhere;
            active->show();
            active->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(active)) << c.what;
            if (c.active) views[i]->setFocus();
            // An editor closes when its window loses the focus: each table's
            // is open while that table is painted.
            if (c.editRow >= 0) views[i]->edit(views[i]->model()->index(c.editRow, int(FileColumn::name)));
            settle(3);
            // The state is checked just before the picture is taken. If activation or the editor
            // had failed for both tables, the pictures would still match and the case would have
            // tested something else.
            ASSERT_EQ(views[i]->isActiveWindow(), c.active) << c.what;
            ASSERT_EQ(views[i]->isEditingName(), c.editRow >= 0) << c.what;
            whole[i] = views[i]->viewport()->grab().toImage();
            parts[i] = QImage(whole[i].size(), whole[i].format());
            // Magenta is not among the colours set above, so a pixel painted outside the region,
            // or left out inside it, stands out in the comparison.
            parts[i].fill(Qt::magenta);
            views[i]->viewport()->render(&parts[i], QPoint(), part, {});
            // The edit is ended before the other table's turn, as both tables work on the same
            // pane and window. Escape leaves without a rename.
            if (c.editRow >= 0) {
                QWidget* editor = views[i]->indexWidget(views[i]->model()->index(c.editRow, int(FileColumn::name)));
                ASSERT_TRUE(editor && editor->isVisible()) << c.what;
                QTest::keyClick(editor, Qt::Key_Escape);
                settle(3);
            }
        }
        // Together these two checks keep the comparison honest: the rig's table must have used its
        // own painting and the reference must not have used it once. Two tables painted the same
        // way would match without proving anything.
        EXPECT_GT(rig.view->ownPaints(), ownBefore) << c.what << ": the table painted its cells itself";
        EXPECT_EQ(reference.ownPaints(), 0) << c.what << ": the reference is the view's own painting";
        EXPECT_TRUE(whole[0] == whole[1]) << c.what;
        EXPECT_TRUE(parts[0] == parts[1]) << c.what << ", painted in part";
        // Brings the rig's table back to its plain state for the next case. The style in
        // particular must be let go before the end of the test, as the view does not own it and
        // outlives it.
        for (FileTableView* v : views) v->setEnabled(true);
        rig.view->setStyle(nullptr);
        rig.view->setPalette(QPalette());
        rig.view->setLayoutDirection(Qt::LeftToRight);
    }
    QApplication::setCursorFlashTime(flashTime);
}
