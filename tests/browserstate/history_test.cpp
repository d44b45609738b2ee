// SPDX-License-Identifier: GPL-3.0-or-later
// Back and forward history: the jump rules alone, then through a pane.
#include <gtest/gtest.h>

#include "browserstate/history.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Checks the jump rule on plain characters, then the same rule through a pane driven by navigate,
// goBack and goForward. Both history lists keep their nearest entry last, so a jump takes from the
// end of one list and appends to the other. Navigation is asynchronous, so the fixture's helpers
// wait for the listing before a test looks at the pane. The later tests also use the rig's store
// and lister to pin down what counts as a visit, which remembered sort applies and which callback
// survives.
TEST(History, WorkedExampleOfAJump) {
    // Three steps from E count back from the end: D, C, then B, the target. A stays in the source;
    // E, D and C are appended to the other list in that order, so C, the next step the other way,
    // is last.
    auto j = history::jump<char>({'A', 'B', 'C', 'D'}, {}, 'E', 3);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->target, 'B');
    EXPECT_EQ(j->source, (std::vector<char>{'A'}));
    EXPECT_EQ(j->other, (std::vector<char>{'E', 'D', 'C'}));
    // A step count must lie between 1 and the number of entries: 0 is no move, and 2 is more than
    // the single entry A.
    EXPECT_FALSE((history::jump<char>({'A'}, {}, 'E', 0)));
    EXPECT_FALSE((history::jump<char>({'A'}, {}, 'E', 2)));
}

class PaneHistory : public ::testing::Test {
protected:
    Rig rig;
    // These initialisers call rig, so rig must stay declared above them: members are initialised
    // in declaration order.
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B"), C = rig.mkdir("C"), D = rig.mkdir("D"), E = rig.mkdir("E");
    PaneState* pane = rig.singlePane(A);

    void open(const QByteArray& f) {
        pane->navigate(f, {.pushHistory = true});
        // Only the phase is awaited. Relisting a folder that is already loaded may satisfy this at
        // once, so tests that need the new listing also wait for running to clear.
        ASSERT_TRUE(waitUntil([&] { return pane->phase().kind == LoadPhase::Kind::loaded; }));
    }
    void step(const std::function<void()>& fn) {
        fn();
        ASSERT_TRUE(waitUntil([&] { return pane->phase().kind == LoadPhase::Kind::loaded && !pane->running; }));
    }
};

TEST_F(PaneHistory, JumpBackThreeThenForwardOneStepAtATime) {
    open(A);
    open(B);
    open(C);
    open(D);
    open(E);
    ASSERT_EQ(pane->back(), (QList<QByteArray>{A, B, C, D}));  // opening A again added nothing
    step([&] { pane->goBack(3); });
    EXPECT_EQ(pane->current(), B);
    EXPECT_EQ(pane->back(), (QList<QByteArray>{A}));
    EXPECT_EQ(pane->forward(), (QList<QByteArray>{E, D, C}));
    // The forward list E, D, C is used from its end, so single steps visit C, D and E.
    step([&] { pane->goForward(); });
    EXPECT_EQ(pane->current(), C);
    step([&] { pane->goForward(); });
    EXPECT_EQ(pane->current(), D);
    step([&] { pane->goForward(); });
    EXPECT_EQ(pane->current(), E);
    EXPECT_TRUE(pane->forward().isEmpty());
    EXPECT_EQ(pane->back(), (QList<QByteArray>{A, B, C, D}));
}

TEST_F(PaneHistory, BackKeepsForwardAndANewFolderEmptiesIt) {
    open(B);
    open(C);
    step([&] { pane->goBack(); });
    EXPECT_EQ(pane->current(), B);
    EXPECT_EQ(pane->forward(), (QList<QByteArray>{C}));
    open(D);
    EXPECT_TRUE(pane->forward().isEmpty());
    EXPECT_EQ(pane->back(), (QList<QByteArray>{A, B}));
}

TEST_F(PaneHistory, OutOfRangeStepsAndUpFromRootDoNothing) {
    open(B);
    int backSignals = 0;
    QObject::connect(pane, &PaneState::backChanged, [&] { ++backSignals; });
    const int callsBefore = rig.lister.calls();
    // Back holds only A and forward is empty here. A count that is too large is ignored, not cut
    // down to the farthest entry: goBack(5) does not land on A.
    pane->goForward();
    pane->goBack(0);
    pane->goBack(5);
    pane->goForward(1);
    EXPECT_EQ(pane->current(), B);
    EXPECT_EQ(backSignals, 0);
    EXPECT_EQ(rig.lister.calls(), callsBefore);

    PaneState* root = rig.singlePane("/");
    root->goUp();
    EXPECT_EQ(root->current(), QByteArray("/"));
    EXPECT_TRUE(root->back().isEmpty());
}

TEST_F(PaneHistory, SameFolderRelistsWithoutHistoryOrEmptying) {
    open(B);
    rig.lister.set(B, DirectoryListing{{file(B, "x")}, std::nullopt});
    open(B);
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->items().size() == 1; }));
    const int visits = rig.store.visits.count(B);
    int emptied = 0;
    QObject::connect(pane, &PaneState::itemsChanged, [&] { emptied += pane->items().isEmpty(); });
    pane->navigate(rig.path("B/./"), {.pushHistory = true});  // the same folder, spelled differently
    EXPECT_EQ(pane->back(), (QList<QByteArray>{A}));
    ASSERT_TRUE(waitUntil([&] { return !pane->running; }));
    // A repeated navigation counts as a visit although it adds no history entry.
    EXPECT_EQ(rig.store.visits.count(B), visits + 1);
    EXPECT_EQ(emptied, 0);
    EXPECT_EQ(pane->items().size(), 1);
}

// Only a folder that could be read joins the recent folders.
TEST_F(PaneHistory, AnUnreadableFolderIsNoRecentVisit) {
    rig.lister.set(B, DirectoryListing{{}, DirectoryListError::from(EACCES, B)});
    pane->navigate(B, {.pushHistory = true});
    // open() cannot be used here, since it waits for a loaded phase.
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::failed; }));
    EXPECT_EQ(rig.store.visits.count(B), 0);
    rig.lister.set(B, DirectoryListing{{file(B, "x")}, std::nullopt});
    pane->load(true);  // a refresh is no visit either
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
    EXPECT_EQ(rig.store.visits.count(B), 0);
    open(A);
    open(B);
    ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
    EXPECT_EQ(rig.store.visits.count(B), 1);
}

TEST_F(PaneHistory, RememberedSortAppliesAndUnknownKeysAreIgnored) {
    rig.store.views[B] = Store::FView{"size", false, {}, std::nullopt};
    rig.store.views[C] = Store::FView{"bogus", true, {}, std::nullopt};
    open(B);
    EXPECT_EQ(pane->sortKey(), SortKey::size);
    EXPECT_FALSE(pane->sortAsc());
    open(C);
    EXPECT_EQ(pane->sortKey(), SortKey::size);  // kept from the folder it came from
    open(D);
    EXPECT_EQ(pane->sortKey(), SortKey::size);
}

TEST_F(PaneHistory, ANavigationDropsThePendingAfterLoadStep) {
    rig.lister.hold();
    bool firstRan = false, secondRan = false;
    pane->navigate(B, {.pushHistory = true}, [&] { firstRan = true; });
    pane->navigate(C, {.pushHistory = true}, [&] { secondRan = true; });
    rig.lister.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return secondRan; }));
    // Gives a wrongly kept first callback time to run before the check.
    settle();
    EXPECT_FALSE(firstRan);
}
