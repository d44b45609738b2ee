// SPDX-License-Identifier: GPL-3.0-or-later
// Per-folder view memory and scroll restore.
#include <gtest/gtest.h>

#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Checks that a pane remembers the selection and scroll position of folders it leaves and brings
// them back on return. navigate() records the folder being left, goBack() turns that record into a
// pending scroll restore, and applyPendingScroll() uses it up once the table has rows. The table
// is a fake that the tests fill by hand, so a test waits for the listing and copies the rows over
// before it applies a scroll. Later tests set the phase, the memory and the pending fields
// directly, to reach one rule without a listing.
class Memory : public ::testing::Test {
protected:
    Rig rig;
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B");
    PaneState* pane = rig.singlePane(A);
    std::shared_ptr<FakeTable> table = std::make_shared<FakeTable>(pane);

    // The registry is shared across tests, so TearDown has to take the table out again under the
    // same pane id.
    void SetUp() override { PaneTableRegistry::shared().registerTable(pane->id(), table); }
    void TearDown() override { PaneTableRegistry::shared().unregisterTable(pane->id()); }

    void setRows(const QByteArray& f, int rows) {
        DirectoryListing l;
        for (int i = 0; i < rows; ++i) l.items.append(file(f, QString("item%1").arg(i)));
        rig.lister.set(f, l);
    }
    // Waits for the listing and lets the table show it.
    void shown() {
        // Both conditions matter: the phase alone could still be the one from the previous folder.
        ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
        table->rows_ = pane->items();
    }
};

TEST_F(Memory, BackRestoresSelectionAndScroll) {
    setRows(A, 50);
    setRows(B, 3);
    pane->navigate(A);
    shown();
    table->top = 205;  // row 10 starts at 200: partly scrolled out by 5 points
    pane->setSelection({A + "/item12"});

    pane->navigate(B, {.pushHistory = true});
    shown();
    table->top = 0;
    EXPECT_FALSE(pane->scrollRestore);

    pane->goBack();
    ASSERT_TRUE(pane->scrollRestore);
    EXPECT_EQ(pane->scrollRestore->folderKey, A);
    // The delta is row start minus table top, 200 - 205 = -5; applying it gives 200 - (-5) = 205
    // again.
    EXPECT_EQ(pane->scrollRestore->anchor.delta, -5);
    shown();
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/item12"}));
    EXPECT_TRUE(pane->applyPendingScroll(*table, A));
    EXPECT_EQ(table->top, 205);
    EXPECT_FALSE(pane->scrollRestore);
}

TEST_F(Memory, ARestoreNeverScrollsAboveTheTop) {
    table->rows_ = {file(A, "a"), file(A, "b")};
    // At 20 points a row, b starts at 20, so a delta of 400 asks for 20 - 400 = -380, which is
    // held at 0.
    pane->scrollRestore = PendingScrollRestore{A, ScrollAnchor{A + "/b", 400}};
    table->top = 77;
    EXPECT_TRUE(pane->applyPendingScroll(*table, A));
    EXPECT_EQ(table->top, 0);
}

TEST_F(Memory, PendingRestoreIsKeptWhileLoadingAndDroppedOtherwise) {
    const PendingScrollRestore r{A, ScrollAnchor{A + "/gone", -3}};
    // Another folder's rows drop it.
    pane->scrollRestore = r;
    EXPECT_FALSE(pane->applyPendingScroll(*table, B));
    EXPECT_FALSE(pane->scrollRestore);
    // No rows yet while loading: kept for the next reload.
    pane->scrollRestore = r;
    table->rows_.clear();
    EXPECT_FALSE(pane->applyPendingScroll(*table, A));
    EXPECT_TRUE(pane->scrollRestore);
    // Loaded, but the anchored item is gone: dropped.
    pane->setPhase(LoadPhase::loaded());
    table->rows_ = {file(A, "other")};
    EXPECT_FALSE(pane->applyPendingScroll(*table, A));
    EXPECT_FALSE(pane->scrollRestore);
}

TEST_F(Memory, KeepsTheSixtyFourMostRecentlyLeftFolders) {
    pane->setPhase(LoadPhase::loaded());
    // /f0 to /f64 make 65 folders, one over the limit, so the first one left is dropped.
    for (int i = 0; i < 65; ++i) {
        pane->setCurrent(QByteArray("/f") + QByteArray::number(i));
        pane->rememberFolderView();
    }
    EXPECT_EQ(pane->folderMemory.size(), 64);
    EXPECT_FALSE(pane->folderMemory.contains("/f0"));
    // /f1 is still remembered; leaving it again moves it to the end of the order without adding a
    // second entry.
    pane->setCurrent("/f1");
    pane->rememberFolderView();
    EXPECT_EQ(pane->folderMemoryOrder.size(), 64);
    EXPECT_EQ(pane->folderMemoryOrder.last(), QByteArray("/f1"));

    // A folder left while not loaded is not remembered.
    pane->setPhase(LoadPhase::loading());
    pane->setCurrent("/new");
    pane->rememberFolderView();
    EXPECT_FALSE(pane->folderMemory.contains("/new"));
}

TEST_F(Memory, AnExplicitPendingSelectionWinsOverTheRememberedOne) {
    pane->folderMemory.insert(B, FolderViewMemory{{B + "/remembered"}, std::nullopt});
    pane->pendingSelection = {B + "/explicit"};
    pane->prepareFolderRestore(B, true);
    EXPECT_EQ(pane->pendingSelection, (QSet<QByteArray>{B + "/explicit"}));
    pane->pendingSelection.clear();
    pane->prepareFolderRestore(B, false);
    EXPECT_TRUE(pane->pendingSelection.isEmpty());
}

TEST_F(Memory, AFolderRememberedAsIconSwitchesTheActiveWindowOnly) {
    rig.store.views[B] = Store::FView{"", true, {}, QString("icon")};
    BrowserState& w = *rig.window;
    w.applyFolderViewMode(pane);
    EXPECT_EQ(w.viewMode(), ViewMode::list);
    // Nothing is stored for A, so the list mode holds until the pane enters B.
    pane->navigate(B, {.pushHistory = true});
    EXPECT_EQ(w.viewMode(), ViewMode::icon);
    EXPECT_EQ(rig.store.modeWrites, 0) << "applying a remembered mode does not store it again";
}
