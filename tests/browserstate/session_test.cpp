// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, restoring and saving the session, slot activation and the
// layout switch with its closed-tab history.
#include <gtest/gtest.h>

#include <thread>

#include <QDir>
#include <QSignalSpy>
#include <QThread>

#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Restores, reshapes and saves a window's slots, using stored sessions and slots built by hand.
// Each test prepares a session or a set of slots, calls restoreSession(), bootstrap(), setLayout()
// or saveSession(), and then compares the window's panes with what the rig's store and lister
// recorded. Restoring and starting are told apart: the lister's call count shows which panes are
// really read. The fixture's folders and window are all taken from the one rig, which therefore
// has to be declared first.
class Session : public ::testing::Test {
protected:
    Rig rig;
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B"), home = rig.path("home");
    BrowserState& w = rig.makeWindow();

    // One folder for each slot, that of its current tab; tabs in the background do not appear.
    QList<QByteArray> shownFolders() {
        QList<QByteArray> out;
        for (PaneState* p : w.panes()) out << p->current();
        return out;
    }
};

TEST_F(Session, RestoreDropsVanishedFoldersTabByTab) {
    Store::Session s;
    // path() only names a folder, while mkdir() also makes it, so C stands for one that has
    // vanished.
    s.panes = {rig.path("C"), rig.path("C")};
    s.layout = "dual";
    s.active = 0;
    s.tabs = QList<QList<QByteArray>>{{A, B, rig.path("C")}, {rig.path("C")}};
    // Index 2 pointed at C. With C dropped two tabs are left and the index is held at 1, which
    // shows B; the second slot loses its only tab and gets the home folder.
    s.tabActive = QList<qint64>{2, 0};
    w.restoreSession(s, home);
    ASSERT_EQ(w.paneSlots().size(), 2);
    EXPECT_EQ(w.paneSlots()[0].tabs.size(), 2);
    EXPECT_EQ(w.paneSlots()[0].current, 1);
    EXPECT_EQ(shownFolders(), (QList<QByteArray>{B, home}));
    EXPECT_EQ(w.layout(), PaneLayout::dual);
}

TEST_F(Session, RestoreClampsTheActiveSlotAndAcceptsSessionsWithoutTabs) {
    // With two slots the stored index is brought into 0 to 1: 7 becomes 1 and -3 becomes 0.
    struct Case {
        std::int64_t active;
        int expected;
    } cases[] = {{7, 1}, {-3, 0}, {1, 1}};
    for (const Case& c : cases) {
        Store::Session s;
        s.panes = {A, rig.path("vanished")};
        s.layout = "no such layout";
        s.active = c.active;
        w.restoreSession(s, home);
        EXPECT_EQ(w.activeIndex(), c.expected);
        EXPECT_EQ(shownFolders(), (QList<QByteArray>{A, home}));
        EXPECT_EQ(w.layout(), PaneLayout::single) << "the slot count still follows the stored panes";
    }
}

TEST_F(Session, BootstrapRestoresOrStartsAtHome) {
    Store::Session s;
    s.panes = {A, B};
    s.layout = "dual";
    s.tabs = QList<QList<QByteArray>>{{A}, {B}};
    s.tabActive = QList<qint64>{0, 0};
    rig.store.session_ = s;
    w.bootstrap();
    EXPECT_EQ(shownFolders(), (QList<QByteArray>{A, B}));
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 2; }));

    // With restoring switched off the stored session is left aside, although it is still in the
    // store.
    rig.defaults["launchRestore"] = false;
    BrowserState& fresh = rig.makeWindow();
    fresh.bootstrap();
    ASSERT_EQ(fresh.panes().size(), 1);
    EXPECT_EQ(fresh.panes()[0]->current(), home);

    // A stored session without panes opens the home folder too.
    rig.defaults.remove("launchRestore");
    // The setting is removed again so that the session is looked at: its index 3 and its quad
    // layout must not survive when there are no panes.
    rig.store.session_ = Store::Session{{}, "quad", 3, std::nullopt, std::nullopt};
    BrowserState& none = rig.makeWindow();
    none.bootstrap();
    ASSERT_EQ(none.panes().size(), 1);
    EXPECT_EQ(none.panes()[0]->current(), home);
    EXPECT_EQ(none.activeIndex(), 0);
}

TEST_F(Session, StartPanesListsOnlyTheShownTabs) {
    Store::Session s;
    s.panes = {B};
    s.layout = "single";
    s.tabs = QList<QList<QByteArray>>{{A, B}};
    s.tabActive = QList<qint64>{1};
    rig.store.session_ = s;
    w.bootstrap();
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 1; }));
    // Gives a second, unwanted listing time to turn up before the count is checked again.
    settle(50);
    EXPECT_EQ(rig.lister.calls(), 1);
    EXPECT_EQ(rig.lister.folderOf(0), B);
    // The hidden tab A is marked to load later instead of being listed at start.
    EXPECT_TRUE(w.paneSlots()[0].tabs[0]->deferredLoad);
}

TEST_F(Session, ShrinkingTheLayoutMovesTabsToTheClosedTabHistory) {
    auto slotOf = [&](std::initializer_list<const char*> names) {
        PaneSlot s;
        for (const char* n : names) s.tabs.append(w.makePane(rig.mkdir(n)));
        return s;
    };
    // Seven tabs in four slots, slot 2 active. Shrinking to two keeps the active slot, moved to
    // the front, and then s0; slots 1 and 3 give the 2 + 3 closed tabs.
    w.setPaneSlots({slotOf({"s0"}), slotOf({"s1a", "s1b"}), slotOf({"s2"}), slotOf({"s3a", "s3b", "s3c"})});
    w.setLayoutValue(PaneLayout::quad);
    w.setActiveIndex(2);
    PaneState* active = w.activePane();
    // Holding the pointer keeps the pane alive after its slot is gone, so it can still be asked
    // whether it was shut down.
    PanePtr closedOne = w.paneSlots()[3].tabs[1];

    w.setLayout(PaneLayout::dual);
    ASSERT_EQ(w.paneSlots().size(), 2);
    EXPECT_EQ(w.paneSlots()[0].tabs[0].get(), active);
    EXPECT_EQ(w.paneSlots()[1].tabs[0]->current(), rig.path("s0"));
    EXPECT_EQ(w.activeIndex(), 0);
    EXPECT_EQ(w.layout(), PaneLayout::dual);
    ASSERT_EQ(w.closedTabs().size(), 5);
    struct Want {
        const char* folder;
        int slot, index;
    } want[] = {{"s1a", 1, 0}, {"s1b", 1, 1}, {"s3a", 3, 0}, {"s3b", 3, 1}, {"s3c", 3, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.closedTabs()[i].folder, rig.path(want[i].folder));
        // Slot and index are those from before the shrink, which is what putting a tab back in its
        // place needs.
        EXPECT_EQ(w.closedTabs()[i].slot, want[i].slot);
        EXPECT_EQ(w.closedTabs()[i].index, want[i].index);
    }
    EXPECT_TRUE(closedOne->isShutDown());
    ASSERT_TRUE(rig.store.session_);
    EXPECT_EQ(rig.store.session_->layout, QString("dual"));
}

TEST_F(Session, ClosingManyTabsAtOnceKeepsThemAll) {
    PaneSlot big, kept;
    kept.tabs.append(w.makePane(A));
    for (int i = 0; i < 12; ++i) big.tabs.append(w.makePane(B));
    w.setPaneSlots({kept, big});
    w.setLayoutValue(PaneLayout::dual);
    w.setLayout(PaneLayout::single);
    // Twelve is more than the history limit, yet tabs closed in one go are all kept; appending
    // single tabs, as below, stops at 10.
    EXPECT_EQ(w.closedTabs().size(), 12);

    QList<ClosedTab> history;
    for (int i = 0; i < 11; ++i) appendClosedTab(history, ClosedTab{}, closedTabHistoryLimit);
    EXPECT_EQ(history.size(), 10);
}

TEST_F(Session, GrowingTheLayoutAddsListedSlotsAtTheActiveFolder) {
    PaneSlot s;
    s.tabs.append(w.makePane(A));
    w.setPaneSlots({s});
    w.setLayout(PaneLayout::triPin);
    EXPECT_EQ(shownFolders(), (QList<QByteArray>{A, A, A}));
    // Two calls for the two added slots; the first pane was there already and is not listed again.
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 2; }));
    settle(50);
    EXPECT_EQ(rig.lister.calls(), 2);
}

TEST_F(Session, SavingWritesClampedPanesAndRawTabIndexes) {
    PaneSlot s;
    s.tabs = {w.makePane(A), w.makePane(B)};
    // Beyond the two tabs on purpose: the saved pane is the last tab, B, while the index is
    // written as it stands.
    s.current = 9;
    w.setPaneSlots({s});
    w.saveSession();
    ASSERT_TRUE(rig.store.session_);
    EXPECT_EQ(rig.store.session_->panes, (QList<QByteArray>{B}));
    EXPECT_EQ(*rig.store.session_->tabActive, (QList<qint64>{9}));
    EXPECT_EQ(*rig.store.session_->tabs, (QList<QList<QByteArray>>{{A, B}}));

    const int writes = rig.store.sessionWrites;
    QSignalSpy active(&w, &BrowserState::activeIndexChanged);
    // Neither -1 nor 1 is a slot here, so nothing happens. Slot 0 is already active: the session
    // is written, but no change is signalled.
    w.activatePane(-1);
    w.activatePane(1);
    EXPECT_EQ(rig.store.sessionWrites, writes);
    w.activatePane(0);
    EXPECT_EQ(rig.store.sessionWrites, writes + 1);
    EXPECT_EQ(active.count(), 0);
}

TEST_F(Session, SlotIndexOfAPaneInNoSlotIsZero) {
    // The answer 0 also means the first slot, so it does not tell whether the pane is in a slot at
    // all.
    PanePtr stray = w.makePane(A);
    EXPECT_EQ(w.slotIndex(stray.get()), 0);
}

TEST_F(Session, OllamaAnswerFromTheProbesThreadIsRecordedAndShownOnTheMainThread) {
    QThread* const mainThread = QThread::currentThread();
    std::thread probe;
    // Answers from a thread of its own, so the window has to bring the result over to the main
    // thread itself.
    rig.windowServices->probeOllama = [&](std::function<void(bool)> done) {
        probe = std::thread([done] { done(true); });
    };
    std::optional<bool> recorded;
    QThread* recordedOn = nullptr;
    rig.windowServices->recordOllamaReachable = [&](bool up) {
        recorded = up;
        recordedOn = QThread::currentThread();
    };
    QThread* changedOn = nullptr;
    // A direct connection runs the lambda in the thread that sends the signal; a queued one would
    // run on the main thread and hide a wrong sender.
    QObject::connect(&w, &BrowserState::ollamaUpChanged, &w, [&] { changedOn = QThread::currentThread(); },
                     Qt::DirectConnection);
    w.refreshOllama();
    ASSERT_TRUE(waitUntil([&] { return w.ollamaUp(); }));
    // A std::thread must be joined before it is destroyed, or the program is terminated.
    probe.join();
    EXPECT_EQ(recorded, true);
    EXPECT_EQ(recordedOn, mainThread);
    EXPECT_EQ(changedOn, mainThread);
}
