// SPDX-License-Identifier: GPL-3.0-or-later
// Tab operations on a window: closing and reopening with the closed-tab
// history, the limits, slots collapsing, cycling and the focus requests.
#include <gtest/gtest.h>

#include "navigation/tabs.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

class Tabs : public ::testing::Test {
protected:
    Rig rig;
    BrowserState& w = rig.makeWindow();
    QList<PaneState*> focused;

    void SetUp() override {
        w.focusPaneTable = [this](PaneState* p, bool) { focused.append(p); };
    }
    PaneSlot slotOf(const QStringList& folders, int current) {
        PaneSlot s;
        for (const QString& f : folders) s.tabs.append(w.makePane(("/" + f).toUtf8()));
        s.current = current;
        return s;
    }
    QStringList folders(int slot) const {
        QStringList out;
        for (const PanePtr& p : w.paneSlots()[slot].tabs) out.append(QString::fromUtf8(p->current().mid(1)));
        return out;
    }
    QByteArray shown(int slot) const { return w.paneSlots()[slot].shown()->current(); }
};

}  // namespace

TEST_F(Tabs, CloseOthersThenThreeReopensGiveTheRememberedPlaces) {
    w.setPaneSlots({slotOf({"A", "B", "C", "D"}, 0)});
    tabs::closeOtherTabs(w, 1, 0);
    EXPECT_EQ(folders(0), QStringList({"B"}));
    ASSERT_EQ(w.closedTabs().size(), 3);
    EXPECT_EQ(w.closedTabs().last().folder, QByteArray("/D")) << "the rightmost closed tab is the newest";
    tabs::reopenClosedTab(w);
    EXPECT_EQ(folders(0), QStringList({"B", "D"}));
    tabs::reopenClosedTab(w);
    EXPECT_EQ(folders(0), QStringList({"B", "D", "C"}));
    tabs::reopenClosedTab(w);
    EXPECT_EQ(folders(0), QStringList({"A", "B", "D", "C"}));
    EXPECT_EQ(shown(0), QByteArray("/A")) << "a reopened tab is shown";
    EXPECT_TRUE(w.closedTabs().isEmpty());
    tabs::reopenClosedTab(w);
    EXPECT_EQ(folders(0).size(), 4) << "an empty history reopens nothing";
}

TEST_F(Tabs, ElevenClosesKeepTheTenNewest) {
    QStringList names;
    for (int i = 0; i < 12; ++i) names.append(QString("t%1").arg(i));
    w.setPaneSlots({slotOf(names, 0)});
    for (int i = 0; i < 11; ++i) tabs::closeTab(w, 1, 0);
    ASSERT_EQ(w.closedTabs().size(), 10);
    EXPECT_EQ(w.closedTabs().first().folder, QByteArray("/t2"));
    EXPECT_EQ(w.closedTabs().last().folder, QByteArray("/t11"));
    tabs::closeTab(w, 0, 0);
    EXPECT_EQ(folders(0), QStringList({"t0"})) << "the last tab of a slot never closes";
}

TEST_F(Tabs, ClosingASlotKeepsAllItsTabsUntilTheNextClose) {
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve.append(QString("s%1").arg(i));
    w.setPaneSlots({slotOf({"x", "y"}, 0), slotOf(twelve, 3)});
    w.setLayoutValue(PaneLayout::dual);
    w.setActiveIndex(1);
    tabs::closeSlot(w, 1);
    ASSERT_EQ(w.closedTabs().size(), 12) << "a slot's tab limit is the larger of 10 and its tab count";
    EXPECT_EQ(w.closedTabs().first().folder, QByteArray("/s0"));
    EXPECT_EQ(w.paneSlots().size(), 1);
    EXPECT_EQ(w.layout(), PaneLayout::single);
    EXPECT_EQ(w.activeIndex(), 0);
    tabs::closeTab(w, 0, 0);
    EXPECT_EQ(w.closedTabs().size(), 10) << "the next ordinary close trims back to ten";
    EXPECT_FALSE(tabs::closeCurrentTab(w)) << "one slot with one tab: the window closes";
}

TEST_F(Tabs, ThreeSlotsCollapsingToTwoRememberTheDroppedTabs) {
    w.setPaneSlots({slotOf({"a"}, 0), slotOf({"b1", "b2"}, 0), slotOf({"c1", "c2", "c3"}, 1)});
    w.setLayoutValue(PaneLayout::triPin);
    w.setActiveIndex(0);
    w.setLayout(PaneLayout::dual);
    EXPECT_EQ(w.paneSlots().size(), 2);
    QStringList closed;
    for (const ClosedTab& t : w.closedTabs()) closed.append(QString::fromUtf8(t.folder) + ":" + QString::number(t.slot));
    EXPECT_EQ(closed, QStringList({"/c1:2", "/c2:2", "/c3:2"}));
    tabs::reopenClosedTab(w);
    EXPECT_EQ(folders(0), QStringList({"a", "c3"})) << "a slot that is gone gives its tab to the active slot";
}

TEST_F(Tabs, ClosingTheSecondOfThreeSlotsLeavesDual) {
    w.setPaneSlots({slotOf({"a"}, 0), slotOf({"b"}, 0), slotOf({"c"}, 0)});
    w.setLayoutValue(PaneLayout::triPin);
    w.setActiveIndex(1);
    EXPECT_TRUE(tabs::closeCurrentTab(w));
    EXPECT_EQ(w.layout(), PaneLayout::dual);
    EXPECT_EQ(w.activeIndex(), 1);
    EXPECT_EQ(shown(1), QByteArray("/c"));
    ASSERT_FALSE(focused.isEmpty());
    EXPECT_EQ(focused.last()->current(), QByteArray("/c"));
}

TEST_F(Tabs, WhichTabIsShownAfterAClose) {
    struct Case {
        int shown, closed;
        QByteArray expected;
    } cases[] = {{1, 1, "/C"}, {3, 3, "/C"}, {2, 0, "/C"}, {1, 3, "/B"}};
    for (const Case& c : cases) {
        w.setPaneSlots({slotOf({"A", "B", "C", "D"}, c.shown)});
        focused.clear();
        tabs::closeTab(w, c.closed, 0);
        EXPECT_EQ(shown(0), c.expected) << c.shown << " " << c.closed;
        EXPECT_EQ(focused.isEmpty(), c.shown != c.closed) << "only closing the shown tab moves the focus";
    }
}

TEST_F(Tabs, ClosingInAnInactiveSlotKeepsTheActiveSlot) {
    w.setPaneSlots({slotOf({"a"}, 0), slotOf({"b1", "b2"}, 0)});
    w.setActiveIndex(0);
    tabs::closeTab(w, 1, 1);
    EXPECT_EQ(w.activeIndex(), 0);
    EXPECT_TRUE(focused.isEmpty());
}

TEST_F(Tabs, CycleWrapsAndNewTabGoesAfterTheShownTab) {
    w.setPaneSlots({slotOf({"A", "B", "C"}, 0)});
    tabs::cycleTab(w, -1);
    EXPECT_EQ(shown(0), QByteArray("/C"));
    tabs::cycleTab(w, 1);
    EXPECT_EQ(shown(0), QByteArray("/A"));
    PaneState* p = tabs::newTab(w);
    EXPECT_EQ(folders(0), QStringList({"A", "A", "B", "C"}));
    EXPECT_EQ(w.paneSlots()[0].shown(), p);
    EXPECT_EQ(focused.last(), p);
    EXPECT_EQ(tabs::activeSlotTabCount(w), 4);
    w.setPaneSlots({slotOf({"A"}, 0)});
    tabs::cycleTab(w, 1);
    EXPECT_EQ(shown(0), QByteArray("/A"));
}

TEST_F(Tabs, MoveAndDuplicate) {
    w.setPaneSlots({slotOf({"A", "B", "C"}, 1)});
    w.paneSlots()[0].tabs[1]->setSort(SortKey::size, false);
    tabs::duplicateTab(w, 1, 0);
    EXPECT_EQ(folders(0), QStringList({"A", "B", "B", "C"}));
    EXPECT_EQ(w.paneSlots()[0].current, 2);
    EXPECT_EQ(w.paneSlots()[0].shown()->sortKey(), SortKey::size);
    EXPECT_FALSE(w.paneSlots()[0].shown()->sortAsc());
    tabs::moveTab(w, 0, 0, 3);
    EXPECT_EQ(folders(0), QStringList({"B", "B", "C", "A"}));
    EXPECT_EQ(w.paneSlots()[0].current, 1) << "the shown tab stays shown";
}
