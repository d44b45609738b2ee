// SPDX-License-Identifier: GPL-3.0-or-later
// The window model: the active pane and its clamping, notification rules,
// the view-mode memory, tags in colour order and the organise counts.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support.h"

using namespace brindlex;
using namespace bxtest;

class Window : public ::testing::Test {
protected:
    Rig rig;
    BrowserState& w = rig.makeWindow();

    PaneSlot slotOf(std::initializer_list<QByteArray> folders, int current) {
        PaneSlot s;
        for (const QByteArray& f : folders) s.tabs.append(w.makePane(f));
        s.current = current;
        return s;
    }
};

TEST_F(Window, TheFirstActivePaneIsCreatedOnceAtHome) {
    EXPECT_TRUE(w.panes().isEmpty());
    EXPECT_TRUE(w.paneSlots().isEmpty());
    QSignalSpy slotSignals(&w, &BrowserState::slotsChanged);
    PaneState* p = w.activePane();
    EXPECT_EQ(p->current(), rig.path("home"));
    EXPECT_EQ(slotSignals.count(), 1);
    EXPECT_EQ(w.activePane(), p);
    EXPECT_EQ(slotSignals.count(), 1);
    EXPECT_EQ(rig.lister.calls(), 0) << "nothing is listed by creating the pane";
}

TEST_F(Window, ReadersClampTheActiveSlotAndShownTab) {
    w.setPaneSlots({slotOf({"/a"}, 0), slotOf({"/b"}, 0), slotOf({"/c1", "/c2"}, 7)});
    w.setActiveIndex(5);
    EXPECT_EQ(w.activePane()->current(), QByteArray("/c2"));
    EXPECT_EQ(w.activeIndex(), 5);
    QList<PaneSlot> s = w.paneSlots();
    s[2].current = -1;
    w.setPaneSlots(s);
    EXPECT_EQ(w.panes().last()->current(), QByteArray("/c1"));
}

TEST_F(Window, OnChangeAndEveryAssignmentRules) {
    QSignalSpy status(&w, &BrowserState::statusChanged), goTo(&w, &BrowserState::showGoToChanged),
        report(&w, &BrowserState::taskReportChanged), hosts(&w, &BrowserState::connectedServerHostsChanged);
    w.setStatus("x");
    w.setStatus("x");
    w.setShowGoTo(false);
    w.setTaskReport(nullptr);
    w.setTaskReport(nullptr);
    w.setConnectedServerHost("/mnt/s", "host");
    w.setConnectedServerHost("/mnt/s", "host");
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(goTo.count(), 0);
    EXPECT_EQ(report.count(), 2);
    EXPECT_EQ(hosts.count(), 2);
}

TEST_F(Window, ViewModeIsRememberedForTheActiveFolderUnlessApplying) {
    w.setPaneSlots({slotOf({"/f"}, 0)});
    w.setViewMode(ViewMode::icon);
    EXPECT_EQ(rig.store.views["/f"].viewMode, QString("icon"));
    EXPECT_EQ(rig.store.modeWrites, 1);
    w.setViewMode(ViewMode::icon);
    EXPECT_EQ(rig.store.modeWrites, 1);
    w.applyingFolderView = true;
    w.setViewMode(ViewMode::list);
    w.applyingFolderView = false;
    EXPECT_EQ(rig.store.modeWrites, 1);
}

TEST_F(Window, QueriesOverTheActiveListing) {
    PaneState* p = w.activePane();
    FileItem a = file("/f", "a"), b = file("/f", "b"), c = file("/f", "c"), d = file("/f", "d");
    a.tags = {"Blue", "Project"};
    b.tags = {"Red", "Blue"};
    a.setSuggestion("A.pdf");
    a.accept = true;
    a.setConf("low");
    b.setReason("kept");
    c.setReason("busy");
    c.organizing = true;
    d.setSuggestion("D.pdf");
    p->setItems({a, b, c, d});
    EXPECT_EQ(w.activeFolderTags(), (QStringList{"Red", "Blue", "Project"}));
    EXPECT_EQ(w.suggestionCount(), 2);
    EXPECT_EQ(w.acceptedCount(), 1);
    p->setFilterText("zzz");  // a filter does not change the counts
    EXPECT_EQ(w.suggestionCount(), 2);
    EXPECT_EQ(organizeCounts(p->items()), (OrganizeCounts{2, 1, 1, 1}));
    EXPECT_EQ(organizeSummaryText(3, 3, 0, 0), QStringLiteral("3 个有建议，已勾选 3 个"));
    EXPECT_EQ(organizeSummaryText(5, 3, 1, 2),
              QStringLiteral("5 个有建议，已勾选 3 个 · 1 个把握低，默认没勾 · 2 个保持原样"));

    EXPECT_FALSE(w.singleSelection());
    p->setSelection({"/f/a"});
    EXPECT_EQ(w.singleSelection(), QByteArray("/f/a"));
    p->setSelection({"/f/a", "/f/b"});
    EXPECT_FALSE(w.singleSelection());
}

TEST_F(Window, SlotTabOperationsKeepTheShownTab) {
    auto names = [&](const PaneSlot& s) {
        QList<QByteArray> out;
        for (const PanePtr& p : s.tabs) out << p->current();
        return out;
    };
    PaneSlot s;
    for (const char* n : {"/A", "/B", "/C"}) s.tabs.append(w.makePane(n));
    s.current = 1;
    PaneSlot t = s;
    t.insert(w.makePane("/D"), 0);
    EXPECT_EQ(names(t), (QList<QByteArray>{"/D", "/A", "/B", "/C"}));
    EXPECT_EQ(t.current, 2);
    t = s;
    t.insert(w.makePane("/D"), -5);
    EXPECT_EQ(names(t).first(), QByteArray("/D"));
    t = s;
    t.insert(w.makePane("/D"), 99);
    EXPECT_EQ(names(t).last(), QByteArray("/D"));
    EXPECT_EQ(t.current, 1);

    struct Removal {
        int current, index;
        const char* removed;
        int after;
    } removals[] = {{2, 2, "/C", 1}, {1, 1, "/B", 1}, {1, 0, "/A", 0}};
    for (const Removal& r : removals) {
        t = s;
        t.current = r.current;
        PanePtr out = t.removeTab(r.index);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->current(), QByteArray(r.removed));
        EXPECT_EQ(t.current, r.after);
    }
    t = s;
    EXPECT_FALSE(t.removeTab(-1));
    EXPECT_FALSE(t.removeTab(3));
    PaneSlot one;
    one.tabs.append(w.makePane("/A"));
    EXPECT_FALSE(one.removeTab(0));

    t = s;
    t.current = 0;
    t.moveTab(0, 2);
    EXPECT_EQ(names(t), (QList<QByteArray>{"/B", "/C", "/A"}));
    EXPECT_EQ(t.current, 2);
    t.moveTab(1, 1);
    EXPECT_EQ(names(t), (QList<QByteArray>{"/B", "/C", "/A"}));
    t.moveTab(0, 9);
    EXPECT_EQ(names(t), (QList<QByteArray>{"/C", "/A", "/B"}));
}
