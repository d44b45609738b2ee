// SPDX-License-Identifier: GPL-3.0-or-later
// The listing pipeline with a lister the test holds and releases: follow-up
// requests collapse, stale listings are dropped, background tabs wait until
// shown, long listings re-sort off the main thread, and failures keep,
// climb or fail as they should.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "browserstate/viewprefsmodel.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

// Drives panes through navigate, load, setSort and applyListing, and observes them through their
// items, phase, selection, signals and the number of lister calls. While the lister is held, a
// call is counted but gets its answer only on release, so a test decides the order in which
// results arrive. Results come back asynchronously: waitUntil polls for what must happen, and
// settle leaves time for what must not happen before a count is checked. The tests start from a
// pane on A, and several build further panes, slots or a rig of their own.
class Listing : public ::testing::Test {
protected:
    Rig rig;
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B");
    PaneState* pane = rig.singlePane(A);
};

TEST_F(Listing, FollowUpRequestsCollapseIntoOne) {
    // The follow-up may preserve what is shown only if the overtaken request could too. A
    // load(false) followed by three load(true) calls leaves false in relistAfter, because the
    // first listing is never published and its meaning must carry over.
    struct Case {
        bool firstRefresh;
        bool expectPreserved;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        // A rig for each case starts the call numbers afresh, so release(0) and release(1) mean
        // this case's first listing and its follow-up.
        Rig r;
        const QByteArray f = r.mkdir("F");
        PaneState* p = r.singlePane(f);
        r.lister.set(f, listingOf(f, {"a", "b"}));
        r.lister.hold();
        p->load(c.firstRefresh);
        // The first listing must have reached the lister before the next loads; they are then
        // follow-ups to a running listing.
        ASSERT_TRUE(r.lister.waitForCalls(1));
        p->load(true);
        p->load(true);
        p->load(true);
        ASSERT_TRUE(p->relistAfter.has_value());
        EXPECT_EQ(*p->relistAfter, c.expectPreserved);
        QSignalSpy published(p, &PaneState::itemsChanged);
        r.lister.release(0);
        ASSERT_TRUE(waitUntil([&] { return r.lister.calls() == 2; }));
        settle();
        EXPECT_EQ(published.count(), 0) << "the listing overtaken by a follow-up is not published";
        EXPECT_EQ(r.lister.calls(), 2);
        r.lister.release(1);
        ASSERT_TRUE(waitUntil([&] { return published.count() == 1; }));
        settle();
        EXPECT_EQ(r.lister.calls(), 2);
        EXPECT_EQ(names(p->items()), (QStringList{"a", "b"}));
        EXPECT_EQ(p->phase(), LoadPhase::loaded());
    }
}

TEST_F(Listing, AStaleListingIsDropped) {
    rig.lister.set(A, listingOf(A, {"old"}));
    rig.lister.set(B, listingOf(B, {"new"}));
    rig.lister.hold();
    pane->navigate(A);
    ASSERT_TRUE(rig.lister.waitForCalls(1));
    // Kept aside because running describes the newer listing after the second navigation.
    auto firstFlag = pane->running->flag;
    pane->navigate(B, {.pushHistory = true});
    // Unlike a follow-up load, a navigation to another folder does not wait for the running
    // listing: the second call arrives while the first is still held.
    ASSERT_TRUE(rig.lister.waitForCalls(2));
    EXPECT_TRUE(firstFlag->isCancelled());
    // The outdated answer is delivered first, while the pane still waits for B. It must neither
    // fill the pane nor end the loading phase.
    rig.lister.release(0);
    settle(50);
    EXPECT_TRUE(pane->items().isEmpty());
    EXPECT_EQ(pane->phase(), LoadPhase::loading());
    rig.lister.release(1);
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));
    EXPECT_EQ(names(pane->items()), QStringList{"new"});
}

TEST_F(Listing, ABackgroundTabIsNotListedUntilShown) {
    BrowserState& w = *rig.window;
    PanePtr shown = w.makePane(A), hidden = w.makePane(B);
    PaneSlot slot;
    slot.tabs = {shown, hidden};
    w.setPaneSlots({slot});
    rig.lister.set(B, listingOf(B, {"kept", "gone"}));
    // The pane starts out showing two items while the lister will report only "kept", so a relist
    // is visible in the items.
    hidden->setItems(listingOf(B, {"kept", "gone"}).items);
    hidden->setPhase(LoadPhase::loaded());
    hidden->setSelection({B + "/kept"});
    rig.lister.set(B, listingOf(B, {"kept"}));

    EXPECT_TRUE(hidden->isBackgroundTab());
    hidden->load(true);
    hidden->load(true);
    settle();
    EXPECT_EQ(rig.lister.calls(), 0);
    EXPECT_TRUE(hidden->deferredLoad);
    EXPECT_TRUE(hidden->staleWhileHidden);

    // The tab bar shows it and navigates it to its own folder.
    QList<PaneSlot> shownSecond = w.paneSlots();
    // This edits a local list; the window sees the new current tab only when the list is handed
    // back through setPaneSlots.
    shownSecond[0].current = 1;
    w.setPaneSlots(shownSecond);
    hidden->navigate(hidden->current());
    // Two loads were deferred, yet showing the tab costs one listing.
    ASSERT_TRUE(waitUntil([&] { return idle(hidden.get()) && rig.lister.calls() == 1; }));
    EXPECT_FALSE(hidden->deferredLoad);
    EXPECT_FALSE(hidden->staleWhileHidden);
    EXPECT_EQ(names(hidden->items()), QStringList{"kept"});
    EXPECT_EQ(hidden->selection(), (QSet<QByteArray>{B + "/kept"})) << "a refresh keeps what is still listed";
}

TEST_F(Listing, LongListingsResortOffTheMainThreadAndPublishOnlyWhenUnchanged) {
    QList<FileItem> many;
    // Sizes fall as the numbers rise: f0 has 5000 and f4999 has 1. Ascending size therefore
    // reverses the list, which makes a finished sort easy to tell from the input.
    for (int i = 0; i < 5000; ++i) many.append(file(A, QString("f%1").arg(i), 5000 - i));
    pane->setItems(many);
    pane->setPhase(LoadPhase::loaded());
    QList<QStringList> published;
    QObject::connect(pane, &PaneState::itemsChanged, [&] { published.append(names(pane->items().mid(0, 3))); });

    // A plain background re-sort publishes once it is done.
    const long long rev = pane->itemsRevision();
    pane->setSort(SortKey::size, true);
    EXPECT_EQ(pane->itemsRevision(), rev) << "more than 3000 items are not sorted on the main thread";
    ASSERT_TRUE(waitUntil([&] { return published.size() == 1; }));
    EXPECT_EQ(published.last(), (QStringList{"f4999", "f4998", "f4997"}));

    // A listing that arrives while the re-sort runs wins; the outdated
    // result is sorted again instead of being published.
    published.clear();
    pane->setSort(SortKey::name, false);
    QList<FileItem> fresh;
    // The items are handed over as g0, g1 and so on although the result is marked as name
    // descending, so g3999 in front later proves that they were sorted again.
    for (int i = 0; i < 4000; ++i) fresh.append(file(A, QString("g%1").arg(i), i));
    PaneState::ListingResult r;
    r.folder = A;
    r.items = fresh;
    r.sortKey = SortKey::name;
    r.sortAsc = false;
    pane->applyListing(r);
    // Nothing has waited since applyListing, so this one publication is the new listing itself.
    // The second comes from the repeated sort.
    ASSERT_EQ(published.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return published.size() == 2; }));
    settle(100);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published[1], (QStringList{"g3999", "g3998", "g3997"}));
    for (const QStringList& p : published) EXPECT_FALSE(p.first().startsWith('f')) << "outdated result published";

    // A sort change meanwhile drops the older result.
    published.clear();
    pane->setSort(SortKey::size, true);
    pane->setSort(SortKey::size, false);
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    settle(100);
    EXPECT_EQ(published.size(), 1);
    // Size ascending would put g0 first. Seeing g3999, the largest, shows that the surviving
    // result belongs to the second setSort.
    EXPECT_EQ(published.last().first(), "g3999");
}

TEST_F(Listing, FailuresKeepClimbOrFail) {
    BrowserState& w = *rig.window;
    using K = DirectoryListError::Kind;
    // A temporary failure on a loaded pane keeps what it shows.
    rig.lister.set(A, listingOf(A, {"a"}));
    pane->navigate(A);
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));
    pane->setSelection({A + "/a"});
    rig.lister.set(A, DirectoryListing{{}, DirectoryListError::of(K::temporarilyUnavailable)});
    pane->load(true);
    // Waits for the status text, because the phase and the items are meant to stay as they were
    // and would not show that the failure has arrived.
    ASSERT_TRUE(waitUntil([&] { return !w.status().isEmpty(); }));
    EXPECT_EQ(names(pane->items()), QStringList{"a"});
    EXPECT_EQ(pane->selection().size(), 1);
    EXPECT_EQ(pane->phase(), LoadPhase::loaded());

    // ...but on an empty pane it fails.
    PaneState* empty = rig.singlePane(B);
    rig.lister.set(B, DirectoryListing{{}, DirectoryListError::of(K::temporarilyUnavailable)});
    empty->navigate(B);
    ASSERT_TRUE(waitUntil([&] { return idle(empty); }));
    EXPECT_EQ(empty->phase(), LoadPhase::failed(DirectoryListError::of(K::temporarilyUnavailable)));

    // A vanished folder climbs to its nearest existing ancestor.
    const QByteArray gone = rig.path("B/sub/deeper");
    PaneState* p = rig.singlePane(gone);
    rig.lister.set(gone, DirectoryListing{{}, DirectoryListError::of(K::notFound)});
    // Clears the message left by the earlier failure, so the text compared below must come from
    // the climb.
    w.setStatus({});
    p->navigate(gone);
    ASSERT_TRUE(waitUntil([&] { return p->current() == B && idle(p); }));
    // The vanished folder goes onto the forward list, as if the user had stepped back from it, and
    // nothing is added to the back list.
    EXPECT_EQ(p->forward(), (QList<QByteArray>{gone}));
    EXPECT_TRUE(p->back().isEmpty());
    EXPECT_EQ(w.status(), QStringLiteral("「deeper」已不存在，已回到「B」"));

    // The root cannot climb: it fails.
    PaneState* root = rig.singlePane("/");
    rig.lister.set("/", DirectoryListing{{}, DirectoryListError::of(K::notFound)});
    root->navigate("/");
    ASSERT_TRUE(waitUntil([&] { return idle(root); }));
    EXPECT_EQ(root->phase(), LoadPhase::failed(DirectoryListError::of(K::notFound)));
}

TEST_F(Listing, PendingSelectionMatchesByPathKeyAndNavigationClearsSelection) {
    const QByteArray var = "/var/bxtest";
    PaneState* p = rig.singlePane(var);
    rig.lister.set(var, listingOf(var, {"a", "b"}));
    // The first path differs from the listed one only by its /private prefix and still matches;
    // the selection then holds the listed spelling. The second matches nothing and is dropped,
    // leaving no pending entry for a later listing.
    p->navigateSelecting(var, {"/private/var/bxtest/a", "/elsewhere/c"});
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(p->selection(), (QSet<QByteArray>{"/var/bxtest/a"}));
    EXPECT_TRUE(p->pendingSelection.isEmpty());

    rig.lister.set(B, listingOf(B, {"x"}));
    p->navigate(B, {.pushHistory = true});
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_TRUE(p->selection().isEmpty());
}

TEST_F(Listing, AClosedTabNeverListsAgain) {
    rig.lister.hold();
    pane->navigate(A);
    ASSERT_TRUE(rig.lister.waitForCalls(1));
    // Closes the pane while its listing is still held, so the answer released below reaches a pane
    // that has already shut down.
    pane->shutDown();
    QSignalSpy published(pane, &PaneState::itemsChanged);
    rig.lister.releaseAll();
    settle(50);
    EXPECT_EQ(published.count(), 0);
    pane->load(true);
    settle();
    EXPECT_EQ(rig.lister.calls(), 1);
    pane->shutDown();  // twice is harmless
}

TEST_F(Listing, TheLoadingIndicatorShowsOnlyForSlowListings) {
    QSignalSpy shown(pane, &PaneState::showLoadingIndicatorChanged);
    QElapsedTimer clock;
    clock.start();
    pane->navigate(A);
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));
    const bool fast = clock.elapsed() < 150;  // a starved machine may take longer than the delay
    // Waits on after the listing has finished, so an indicator whose delay was still running would
    // show up in the count.
    settle(250);
    if (fast) {
        EXPECT_EQ(shown.count(), 0);
    }

    rig.lister.hold();
    pane->navigate(B, {.pushHistory = true});
    ASSERT_TRUE(waitUntil([&] { return pane->showLoadingIndicator(); }));
    rig.lister.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));
    EXPECT_FALSE(pane->showLoadingIndicator());
}

TEST_F(Listing, TheWatcherRelistsItsFolderAndIsReplacedOnNavigation) {
    rig.lister.set(A, listingOf(A, {"a"}));
    pane->navigate(A);
    // The watcher is awaited as well as the listing, since fire(A) needs one to be in place.
    ASSERT_TRUE(waitUntil([&] { return idle(pane) && pane->watcher(); }));
    const int calls = rig.lister.calls();
    rig.lister.set(A, listingOf(A, {"a", "b"}));
    ASSERT_TRUE(rig.watchers.fire(A));
    ASSERT_TRUE(waitUntil([&] { return pane->items().size() == 2; }));
    EXPECT_EQ(rig.lister.calls(), calls + 1);
    pane->navigate(B, {.pushHistory = true});
    ASSERT_TRUE(waitUntil([&] { return idle(pane) && pane->watcher(); }));
    EXPECT_GE(rig.watchers.cancelled(), 1);
    // fire returns false when no watcher is left for the folder, so A's was given up when the pane
    // moved to B.
    EXPECT_FALSE(rig.watchers.fire(A));
}

// Creating a watcher looks the folder up and hangs while its network mount
// does not answer. However many such creations hang, a long listing still
// re-sorts and publishes.
TEST_F(Listing, HangingWatcherCreationsDoNotHoldUpReSorts) {
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool open = false;
        int waiting = 0;
    };
    // Shared ownership keeps the mutex and condition alive for a watcher creation that is still
    // blocked or returning when the test body ends.
    auto gate = std::make_shared<Gate>();
    rig.listing->makeWatcher = [gate](const QByteArray&, std::function<void()>) -> std::unique_ptr<FolderWatch> {
        std::unique_lock<std::mutex> g(gate->lock);
        ++gate->waiting;
        gate->cv.notify_all();
        // Waiting releases the lock, so further creations can enter and be counted while earlier
        // ones hang.
        gate->cv.wait(g, [&] { return gate->open; });
        return nullptr;
    };
    auto openGate = [gate] {
        std::lock_guard<std::mutex> g(gate->lock);
        gate->open = true;
        gate->cv.notify_all();
    };
    rig.lister.set(A, listingOf(A, {"a"}));
    rig.lister.set(B, listingOf(B, {"b"}));
    // The loop alternates A and B and ends on i = 5, so the pane finishes in B. The long list
    // below is built from B for that reason.
    for (int i = 0; i < 6; ++i) pane->navigate(i % 2 ? B : A, {.pushHistory = true});
    {
        std::unique_lock<std::mutex> g(gate->lock);
        // The outcome is not checked: after five seconds the test goes on with however many
        // creations are hanging.
        gate->cv.wait_for(g, std::chrono::seconds(5), [&] { return gate->waiting >= 4; });
    }
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));

    QList<FileItem> many;
    for (int i = 0; i < 4000; ++i) many.append(file(B, QString("f%1").arg(i), 4000 - i));
    pane->setItems(many);
    const long long rev = pane->itemsRevision();
    pane->setSort(SortKey::size, true);
    // The result is stored and asserted only after openGate, because a failed assertion returns at
    // once and would leave the creations blocked.
    const bool published = waitUntil([&] { return pane->itemsRevision() != rev; });
    openGate();
    settle(50);
    ASSERT_TRUE(published) << "the re-sort waited for the hanging watcher creations";
    EXPECT_EQ(pane->items().first().name, "f3999");
}

TEST_F(Listing, CachedFolderSizesOnlyWhileShowAllSizesIsOn) {
    // Every lookup answers 42, so whether a size appears depends on the setting and on the item,
    // not on the cache.
    rig.listing->cachedFolderSize = [](const QByteArray&, Date) -> std::optional<std::int64_t> { return 42; };
    DirectoryListing l;
    l.items = {folder(A, "d"), folder(A, "link")};
    l.items[1].isSymlink = true;
    rig.lister.set(A, l);
    pane->navigate(A);
    ASSERT_TRUE(waitUntil([&] { return idle(pane); }));
    for (const FileItem& i : pane->items()) EXPECT_FALSE(i.folderSize());

    rig.window->viewPrefs().setShowAllSizes(true);
    pane->load(true);
    // Waits for the size itself: the pane is already loaded from the first listing, so its phase
    // would not show that the refresh is done.
    ASSERT_TRUE(waitUntil([&] { return !pane->items().isEmpty() && pane->items()[0].folderSize(); }));
    EXPECT_EQ(*pane->items()[0].folderSize(), 42);
    EXPECT_FALSE(pane->items()[1].folderSize()) << "links to folders are not sized";
    rig.window->viewPrefs().setShowAllSizes(false);
}

TEST_F(Listing, AnUnmountReloadsOnlyPanesOnThatVolume) {
    BrowserState& w = *rig.window;
    QList<PaneSlot> three;
    // The mount point, a folder inside it, and a sibling whose name merely begins with the same
    // text. Comparing bare string prefixes would wrongly reload DataBackup too.
    for (const char* f : {"/media/u/Data", "/media/u/Data/Projects", "/media/u/DataBackup"}) {
        PaneSlot s;
        s.tabs.append(w.makePane(f));
        three.append(s);
    }
    w.setPaneSlots(three);
    for (PaneState* p : w.panes()) p->navigate(p->current());
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 3 && !w.panes()[2]->running; }));
    settle();
    emit VolumeEvents::instance().didUnmount("/media/u/Data");
    // Calls 0 to 2 were the first listings, so the unmount must add exactly calls 3 and 4.
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 5; }));
    settle(50);
    EXPECT_EQ(rig.lister.calls(), 5);
    QList<QByteArray> relisted = {rig.lister.folderOf(3), rig.lister.folderOf(4)};
    // The two panes may reach the lister in either order, so the folders are sorted before they
    // are compared.
    std::sort(relisted.begin(), relisted.end());
    EXPECT_EQ(relisted, (QList<QByteArray>{"/media/u/Data", "/media/u/Data/Projects"}));

    // Without a volume path every pane reloads.
    emit VolumeEvents::instance().didUnmount(QByteArray());
    // Five calls so far plus one for each of the three panes makes eight.
    ASSERT_TRUE(waitUntil([&] { return rig.lister.calls() == 8; }));
}
