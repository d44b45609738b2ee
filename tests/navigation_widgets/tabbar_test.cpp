// SPDX-License-Identifier: GPL-3.0-or-later
// The tab strip offscreen: shown from two tabs on, the context menu's close
// others followed by three reopens, the close button of another tab, the
// free area and "+", drops of files, the hover switch after a second and
// its cancel, the start of a tab drag, and a screenshot of colliding titles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "navigation/tabdrag.h"
#include "navigation/tabs.h"
#include "navigation/widgets/dropsupport.h"
#include "navigation/widgets/tabbar.h"
#include "platform/mimedata.h"
#include "recordingfileactions.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

// Drives a TabBar bound to slot 0 of a real window and checks the window's tabs after menu
// choices, clicks, drops and drags. A test first calls setTabs(), which makes the folders, gives
// the window a single slot with one pane for each and shows the widget. It then sends events to
// the bar's items and reads the order back with folders(), which asks the window and not the bar.
// File drops end in a recorder, while a tab drag passes through the shared dragStarter() and
// draggedTab().
class TabBarTest : public ::testing::Test {
protected:
    Rig rig;
    testing_support::RecordingFileActions actions;
    // Declared after rig and actions so that it is destroyed first, together with the bar it owns,
    // which refers to both.
    QWidget window;
    TabBar* bar = nullptr;

    void SetUp() override {
        // Must come first, because the bar is built on the window that this creates.
        rig.makeWindow();
        auto* column = new QVBoxLayout(&window);
        // The 0 is the index of the slot whose tabs the bar shows.
        bar = new TabBar(*rig.window, actions, 0, &window);
        column->addWidget(bar);
        column->addStretch(1);
        window.resize(640, 80);
    }
    // Returns void because ASSERT_TRUE needs it. A failure there leaves only this helper, and the
    // calling test goes on.
    void setTabs(const QStringList& folders, int current = 0) {
        PaneSlot s;
        for (const QString& f : folders) s.tabs.append(rig.window->makePane(rig.mkdir(f)));
        s.current = current;
        rig.window->setPaneSlots({s});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QStringList folders() const {
        QStringList out;
        // Keeps only the last path component, so a tab on Work/src reads as src.
        for (const PanePtr& p : rig.window->paneSlots()[0].tabs) out.append(QString::fromUtf8(p->current()).section('/', -1));
        return out;
    }
    void chooseFromMenu(TabItem* item, const QString& title) {
        // The hook captures the title by reference, so it serves only the event sent in this call.
        // If no entry has that title, nothing is triggered and the caller's check of the order
        // fails.
        bar->presentMenu = [&](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (a->text() == title) a->trigger();
        };
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(item, &event);
        settle(10);
    }
};

}  // namespace

TEST_F(TabBarTest, ShownFromTwoTabsOn) {
    setTabs({"A"});
    EXPECT_FALSE(bar->isVisible());
    // With one tab the bar is not just hidden, it has no items either.
    EXPECT_TRUE(bar->items().isEmpty());
    tabs::newTab(*rig.window);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->items().size(), 2);
    // Closes tab 1 of slot 0, which brings the slot back to a single tab.
    tabs::closeTab(*rig.window, 1, 0);
    EXPECT_FALSE(bar->isVisible());
    TabBar stray(*rig.window, actions, 3);
    EXPECT_TRUE(stray.items().isEmpty()) << "a slot the window does not have shows nothing";
}

TEST_F(TabBarTest, CloseOthersKeepingBThenThreeReopens) {
    setTabs({"A", "B", "C", "D"});
    chooseFromMenu(bar->items()[1], "关闭其他标签页");
    EXPECT_EQ(folders(), QStringList({"B"}));
    // D before C is what results when the last closed tab returns first, each to its old index or
    // the end if the list is shorter: D (3) goes in at 1, C (2) at 2 and A (0) at 0.
    for (int i = 0; i < 3; ++i) tabs::reopenClosedTab(*rig.window);
    EXPECT_EQ(folders(), QStringList({"A", "B", "D", "C"}));
    // Item 2 is now D, and the copy lands right after it.
    chooseFromMenu(bar->items()[2], "复制标签页");
    EXPECT_EQ(folders(), QStringList({"A", "B", "D", "D", "C"}));
}

TEST_F(TabBarTest, CloseButtonFreeAreaAndPlus) {
    setTabs({"A", "B", "C"}, 0);
    // The pointer enters tab 2 while tab 0 is current, so the visible close button follows the
    // pointer and not the current tab.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(bar->items()[2], &enter);
    EXPECT_TRUE(bar->items()[2]->closeButton()->isVisible());
    EXPECT_FALSE(bar->items()[0]->closeButton()->isVisible());
    static_cast<QToolButton*>(bar->items()[2]->closeButton())->click();
    EXPECT_EQ(folders(), QStringList({"A", "B"})) << "the button closes its own tab, not the current one";
    EXPECT_EQ(rig.window->paneSlots()[0].current, 0);
    QTest::mouseClick(bar->freeArea(), Qt::LeftButton);
    EXPECT_EQ(folders().size(), 2) << "a single click on the free area does nothing";
    QTest::mouseDClick(bar->freeArea(), Qt::LeftButton);
    // The new tab opens on the current tab's folder, A, and stands right after it.
    EXPECT_EQ(folders(), QStringList({"A", "A", "B"}));
    static_cast<QToolButton*>(bar->newTabButton())->click();
    EXPECT_EQ(folders().size(), 4);
    // Index 3 exists only because the button has just added a fourth tab.
    QTest::mouseClick(bar->items()[3], Qt::LeftButton);
    EXPECT_EQ(rig.window->paneSlots()[0].current, 3);
}

TEST_F(TabBarTest, FileDropsReachTheActionsWithTheForcedChoice) {
    setTabs({"A", "B"}, 0);
    const QByteArray b = rig.path("B");
    std::unique_ptr<QMimeData> data(platform::filesMimeData({rig.path("A") + "/x.txt"}, false));
    // Ctrl is logged as 0, Shift as 1 and no modifier as 2, so a drop without a forced choice can
    // be told from both others.
    struct Case {
        Qt::KeyboardModifiers mods;
        QString expected;
    } cases[] = {{Qt::ControlModifier, "drop 0 "}, {Qt::ShiftModifier, "drop 1 "}, {Qt::NoModifier, "drop 2 "}};
    for (const Case& c : cases) {
        // Emptied in each round, so a count of one means that this drop made exactly one call.
        actions.calls.clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, c.mods);
        QApplication::sendEvent(bar->items()[1], &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, c.mods);
        QApplication::sendEvent(bar->items()[1], &drop);
        ASSERT_EQ(actions.calls.size(), 1);
        EXPECT_EQ(actions.calls[0], c.expected + b + " " + rig.path("A") + "/x.txt");
    }
}

TEST_F(TabBarTest, AFileDragRestingOnATabSwitchesAfterASecond) {
    setTabs({"A", "B", "C"}, 0);
    std::unique_ptr<QMimeData> data(platform::filesMimeData({rig.path("A") + "/x.txt"}, false));
    // The drag enters C and leaves at once. If its pending switch survived, the current tab would
    // end up as 2 and not 1.
    QDragEnterEvent enterC(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(bar->items()[2], &enterC);
    QDragLeaveEvent leave;
    QApplication::sendEvent(bar->items()[2], &leave);
    QDragEnterEvent enterB(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(bar->items()[1], &enterB);
    EXPECT_TRUE(bar->items()[1]->isDropHot());
    // The clock starts just after the drag has entered B, so the time measured may fall slightly
    // short of the full second. The lower bound of 900 leaves room for that, and 3000 is only the
    // limit of the wait.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return rig.window->paneSlots()[0].current == 1; }, 3000));
    EXPECT_GE(clock.elapsed(), 900);
    // The drag entered C before B, so a switch to C that was still pending would have come due by
    // the end of this wait.
    settle(200);
    EXPECT_EQ(rig.window->paneSlots()[0].current, 1) << "the left tab's switch was cancelled";

    QDragEnterEvent enterA(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(bar->items()[0], &enterA);
    EXPECT_FALSE(bar->items()[0]->isDropHot()) << "its files already lie in that folder";
    QDragLeaveEvent leaveA;
    QApplication::sendEvent(bar->items()[0], &leaveA);
    // Longer than the second a switch needs, so an uncancelled one would show.
    settle(1200);
    EXPECT_EQ(rig.window->paneSlots()[0].current, 1) << "leaving within the second cancels";
}

TEST_F(TabBarTest, ATabDragRecordsTheTabAndADropMovesIt) {
    setTabs({"A", "B", "C"}, 0);
    // A real drag would block in its own event loop, so the starter is replaced by one that only
    // keeps the data. It is global, and is put back before the first ASSERT that could end the
    // test early.
    QMimeData* started = nullptr;
    auto saved = dragStarter();
    dragStarter() = [&](QWidget*, QMimeData* data) { started = data; };
    QTest::mousePress(bar->items()[0], Qt::LeftButton, {}, QPoint(10, 10));
    // A move of 30 pixels, well beyond Qt's default drag distance of 10.
    QTest::mouseMove(bar->items()[0], QPoint(40, 10));
    dragStarter() = saved;
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->hasFormat(platform::paneTabMimeType));
    // The replaced starter gave the data to no QDrag, so the test owns it.
    delete started;
    ASSERT_TRUE(draggedTab());
    EXPECT_EQ(draggedTab()->id, rig.window->paneSlots()[0].tabs[0]->id());
    // The record names slot 0, so a drop on slot 1 is refused, and the refusal uses up the record
    // too.
    EXPECT_FALSE(performTabMove(*rig.window, 1, 2)) << "another slot";
    EXPECT_FALSE(draggedTab()) << "every tab drop clears the record";
    // The refused drop cleared the record, so it is set again by hand with the slot and the id of
    // tab A.
    draggedTab() = DraggedTab{0, rig.window->paneSlots()[0].tabs[0]->id()};
    EXPECT_TRUE(performTabMove(*rig.window, 0, 2));
    // A ends at index 2: without it the list is B, C, and it goes in after both.
    EXPECT_EQ(folders(), QStringList({"B", "C", "A"}));
    EXPECT_FALSE(performTabMove(*rig.window, 0, 0)) << "no drag recorded";
}

// A title that does not fit its tab is cut at the end only, to the tab's own
// width however narrow, and a short one shows whole.
TEST_F(TabBarTest, TitlesElideAtTheEndToTheTabsWidth) {
    setTabs({"short", "a folder name that will never fit in one tab", "x1", "x2", "x3", "x4", "x5", "x6"});
    // Shared by eight tabs, these widths leave at most 175 and 80 pixels for each.
    for (int width : {1400, 640}) {
        window.resize(width, 80);
        settle(20);
        for (TabItem* item : bar->items()) {
            auto* label = item->findChild<QLabel*>("tabTitle");
            ASSERT_TRUE(label);
            const QString shown = label->text();
            const QString whole = item->title();
            // Measured with the label's own font, and checked for whole titles as well as for cut
            // ones.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << width << " " << shown.toStdString();
            if (shown != whole) {
                // The ellipsis is a single character, so chopped(1) leaves the kept part, which
                // must be a prefix of the whole title. An ellipsis alone passes, since an empty
                // prefix fits anything.
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << "cut at the end only: " << shown.toStdString();
            }
        }
        // Only the wide window must show the short title whole; in the narrow one even this title
        // may be cut.
        if (width == 1400) {
            EXPECT_EQ(bar->items()[0]->findChild<QLabel*>("tabTitle")->text(), QString("short"));
        }
    }
}

TEST_F(TabBarTest, ScreenshotOfCollidingTitles) {
    setTabs({"Work/src", "Play/src", "Work/docs", "a/very/long/folder name that will not fit in a tab at all"}, 1);
    settle(30);
    window.grab().save(SCREENSHOT_DIR "/tabbar-titles.png");
    // Two tabs end in src, so the parent's name is added to the title; docs occurs once and stays
    // bare.
    EXPECT_EQ(bar->items()[0]->title(), QString("src — Work"));
    EXPECT_EQ(bar->items()[2]->title(), QString("docs"));
}
