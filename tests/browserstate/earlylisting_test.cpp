// SPDX-License-Identifier: GPL-3.0-or-later
// The start's early listing: the first pane takes it over only for the same
// folder and options with no change seen meanwhile, shows what a listing of
// its own would (items, late tags, errors), keeps watching through the
// early watch, and a job no pane took ends cleanly.
#include <gtest/gtest.h>

#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

EarlyListingRequest requestFor(const QByteArray& folder) {
    EarlyListingRequest r;
    r.folder = folder;
    return r;
}

}  // namespace

class EarlyListing : public ::testing::Test {
protected:
    void TearDown() override { PaneState::dropEarlyListing(); }
    Rig rig;
    QByteArray A = rig.mkdir("A"), B = rig.mkdir("B");
};

TEST_F(EarlyListing, TheFirstPaneTakesOverTheSameListing) {
    // Whether the early listing is still running when the pane asks, or
    // already came back, the pane lists nothing itself.
    for (const bool doneBeforePane : {false, true}) {
        SCOPED_TRACE(doneBeforePane);
        Rig r;
        const QByteArray f = r.mkdir("F");
        DirectoryListing l = listingOf(f, {"b", "a"});
        l.tagsLater = true;
        r.lister.set(f, l);
        if (!doneBeforePane) r.lister.hold();
        // What the start asks for is what the restored pane wants: the
        // session's shown tab of the first slot, its stored sort, the
        // hidden-files setting.
        r.store.session_ = Store::Session{{f}, "single", 0, QList<QList<QByteArray>>{{r.mkdir("E"), f}},
                                          QList<qint64>{1}};
        r.store.views[f] = Store::FView{QStringLiteral("name"), false, {}, std::nullopt};
        r.defaults[QStringLiteral("showHiddenFiles")] = true;
        const EarlyListingRequest early = BrowserState::firstListing(r.store, *r.windowServices);
        EXPECT_EQ(early.folder, f);
        EXPECT_FALSE(early.sortAsc);
        EXPECT_TRUE(early.showHidden);
        PaneState::startEarlyListing(early, r.listing);
        ASSERT_TRUE(r.lister.waitForCalls(1));
        ASSERT_TRUE(waitUntil([&] { return r.watchers.made() == 1; }));
        if (doneBeforePane) settle(50);

        r.makeWindow().bootstrap();
        PaneState* p = r.window->activePane();
        EXPECT_FALSE(PaneState::hasEarlyListing());
        r.lister.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return idle(p) && !p->tagsPending(); }));
        EXPECT_EQ(p->current(), f);
        EXPECT_EQ(names(p->items()), (QStringList{"b", "a"}));
        EXPECT_EQ(p->phase(), LoadPhase::loaded());
        EXPECT_EQ(r.lister.calls(), 1);
        // The early watch is the pane's: a change lists again.
        settle(30);
        EXPECT_EQ(r.watchers.made(), 1);
        EXPECT_EQ(r.watchers.cancelled(), 0);
        r.lister.set(f, listingOf(f, {"a", "b", "c"}));
        ASSERT_TRUE(r.watchers.fire(f));
        ASSERT_TRUE(waitUntil([&] { return p->items().size() == 3; }));
        EXPECT_EQ(names(p->items()), (QStringList{"c", "b", "a"}));
        EXPECT_EQ(r.lister.calls(), 2);
    }
}

TEST_F(EarlyListing, AnotherFolderOrOptionsOrAChangeListAsUsual) {
    // `unwatched`: the early watch could not be made, so a change would
    // have gone unseen.
    enum class Differs { folder, hidden, sort, changed, unwatched };
    for (const Differs d : {Differs::folder, Differs::hidden, Differs::sort, Differs::changed, Differs::unwatched}) {
        SCOPED_TRACE(static_cast<int>(d));
        Rig r;
        const QByteArray f = r.mkdir("F"), g = r.mkdir("G");
        r.lister.set(f, listingOf(f, {"old"}));
        r.lister.set(g, listingOf(g, {"g"}));
        EarlyListingRequest early = requestFor(d == Differs::folder ? g : f);
        if (d == Differs::hidden) early.showHidden = true;
        if (d == Differs::sort) early.sortKey = SortKey::size;
        if (d == Differs::unwatched) r.listing->makeWatcher = [](const QByteArray&, std::function<void()>) {
            return std::unique_ptr<FolderWatch>();
        };
        PaneState::startEarlyListing(early, r.listing);
        ASSERT_TRUE(r.lister.waitForCalls(1));
        if (d == Differs::unwatched) {
            settle(50);
            r.listing->makeWatcher = r.watchers.factory();
        }
        ASSERT_TRUE(waitUntil([&] { return r.watchers.made() == (d == Differs::unwatched ? 0 : 1); }));
        if (d == Differs::changed) {
            r.lister.set(f, listingOf(f, {"new"}));
            ASSERT_TRUE(r.watchers.fire(early.folder));
        }
        settle(30);

        r.store.session_ = Store::Session{{f}, "single", 0, std::nullopt, std::nullopt};
        r.makeWindow().bootstrap();
        PaneState* p = r.window->activePane();
        EXPECT_FALSE(PaneState::hasEarlyListing());
        ASSERT_TRUE(waitUntil([&] { return idle(p); }));
        EXPECT_EQ(names(p->items()), QStringList{d == Differs::changed ? "new" : "old"});
        EXPECT_EQ(r.lister.calls(), 2);
        const int earlyWatches = d == Differs::unwatched ? 0 : 1;
        ASSERT_TRUE(waitUntil(
            [&] { return r.watchers.made() == earlyWatches + 1 && r.watchers.cancelled() == earlyWatches; }));
    }
}

TEST_F(EarlyListing, AFailedEarlyListingFailsThePaneAsItsOwnWould) {
    using K = DirectoryListError::Kind;
    rig.lister.set(A, DirectoryListing{{}, DirectoryListError::of(K::permissionDenied)});
    PaneState::startEarlyListing(requestFor(A), rig.listing);
    ASSERT_TRUE(rig.lister.waitForCalls(1));
    rig.store.session_ = Store::Session{{A}, "single", 0, std::nullopt, std::nullopt};
    rig.makeWindow().bootstrap();
    PaneState* p = rig.window->activePane();
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(p->phase(), LoadPhase::failed(DirectoryListError::of(K::permissionDenied)));
    EXPECT_EQ(rig.lister.calls(), 1);

    // A folder gone by then climbs to its nearest existing ancestor.
    Rig r;
    const QByteArray gone = r.path("B/sub");
    const QByteArray parent = r.mkdir("B");
    r.lister.set(gone, DirectoryListing{{}, DirectoryListError::of(K::notFound)});
    r.lister.set(parent, listingOf(parent, {"x"}));
    PaneState::startEarlyListing(requestFor(gone), r.listing);
    ASSERT_TRUE(r.lister.waitForCalls(1));
    PaneState* q = r.singlePane(gone);
    q->navigate(gone);
    ASSERT_TRUE(waitUntil([&] { return q->current() == parent && idle(q); }));
    EXPECT_EQ(names(q->items()), QStringList{"x"});
    EXPECT_EQ(q->forward(), (QList<QByteArray>{gone}));
}

TEST_F(EarlyListing, AJobNoPaneTookEndsCleanly) {
    rig.lister.set(A, listingOf(A, {"a"}));
    rig.lister.hold();
    PaneState::startEarlyListing(requestFor(A), rig.listing);
    ASSERT_TRUE(rig.lister.waitForCalls(1));
    // Dropped while its listing runs and before its watch is in place.
    PaneState::dropEarlyListing();
    EXPECT_FALSE(PaneState::hasEarlyListing());
    rig.lister.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return rig.watchers.made() == 1 && rig.watchers.cancelled() == 1; }));
    settle(30);

    // A pane opened later lists the folder itself.
    PaneState* p = rig.singlePane(A);
    p->navigate(A);
    ASSERT_TRUE(waitUntil([&] { return idle(p); }));
    EXPECT_EQ(names(p->items()), QStringList{"a"});
    EXPECT_EQ(rig.lister.calls(), 2);
}
