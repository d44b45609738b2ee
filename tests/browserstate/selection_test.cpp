// SPDX-License-Identifier: GPL-3.0-or-later
// Displayed items with their memo, the item count line, selecting and
// inverting, and the sort operations of a pane.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support.h"

using namespace brindlex;
using namespace bxtest;


// Drives one pane through filters, selections, sorts and search results, and checks what it
// answers after each change. Most tests feed the listing straight in through show(), without a
// lister; the refresh test is the one that loads through the rig's lister. The table tests run
// their steps in order on the same pane, so each step starts from the listing and selection the
// one before it left. Expected values are given as names and paths, and often asked for twice,
// because answers may come from a memo or from a selection held in another form.
class Selection : public ::testing::Test {
protected:
    Rig rig;
    // Members are initialised in the order they are declared: the folder and the pane both come
    // from the rig, so the rig has to stay first.
    QByteArray A = rig.mkdir("A");
    PaneState* pane = rig.singlePane(A);

    // Puts items in place as if a load had just finished. The selection is left as it was, which
    // later steps depend on when they swap the listing under a selection.
    void show(QList<FileItem> items) {
        pane->setItems(std::move(items));
        pane->setPhase(LoadPhase::loaded());
    }
};

TEST_F(Selection, WithoutFiltersTheListingItselfIsShownAndMemoised) {
    show({file(A, "a"), file(A, "b")});
    // Taken before the first read, since it is reading the displayed items that builds the list
    // and raises the stamp by one, not setting them.
    const long long stamp = pane->displayedStamp();
    const QList<FileItem>& first = pane->displayedItems();
    EXPECT_EQ(names(first), (QStringList{"a", "b"}));
    EXPECT_EQ(pane->displayedStamp(), stamp + 1);
    pane->displayedItems();
    EXPECT_EQ(pane->displayedStamp(), stamp + 1) << "a second read is the memo";
    // The memo remembers which item revision it was built from; the two agree here because the
    // items have not changed since.
    EXPECT_EQ(pane->displayedCacheRev(), pane->itemsRevision());
}

TEST_F(Selection, FilterTextTagKindAgeAndSize) {
    FileItem report = file(A, "Q3 Report.pdf", 2'000'000);
    report.tags = {"Red"};
    FileItem upper = folder(A, "REPORTS");
    // One byte above 1 MiB (1,048,576), so it passes the size filter of 1 below. The last argument
    // is an age in seconds: three days keeps this file out of the "today" case.
    FileItem repo = file(A, "repo.txt", 1'048'577, 3 * 86400);
    FileItem photo = file(A, "photo.PNG", 10);
    FileItem app = folder(A, "Tool.app");
    // Turned from a plain folder into a package, so the folder kind must list REPORTS alone and
    // leave Tool.app out.
    app.isDir = false;
    app.isPackage = true;
    show({report, upper, repo, photo, app});

    // Matching ignores case and looks anywhere in the name: "report" is found in "Q3 Report.pdf"
    // and "REPORTS", while "repo.txt" is too short to hold it.
    pane->setFilterText("report");
    EXPECT_EQ(names(pane->displayedItems()), (QStringList{"Q3 Report.pdf", "REPORTS"}));
    // Filters add up, so each one is cleared before the next is tried; otherwise the tag check
    // would run on two items instead of five.
    pane->setFilterText({});

    // The tag filter belongs to the window, yet the pane's displayed items follow it without a
    // call on the pane.
    rig.window->setTagFilter(QString("Red"));
    EXPECT_EQ(names(pane->displayedItems()), (QStringList{"Q3 Report.pdf"}));
    rig.window->setTagFilter(std::nullopt);

    // The three filter fields are kind, age and least size, and an empty one does not restrict.
    // Kinds may overlap: the PDF counts both as pdf and as document.
    struct Case {
        SearchFilters filters;
        QStringList expected;
    } cases[] = {
        {{SearchKind::folder, std::nullopt, std::nullopt}, {"REPORTS"}},
        {{SearchKind::image, std::nullopt, std::nullopt}, {"photo.PNG"}},
        {{SearchKind::pdf, std::nullopt, std::nullopt}, {"Q3 Report.pdf"}},
        {{SearchKind::document, std::nullopt, std::nullopt}, {"Q3 Report.pdf", "repo.txt"}},
        {{std::nullopt, SearchAge::today, std::nullopt}, {"Q3 Report.pdf", "REPORTS", "photo.PNG", "Tool.app"}},
        {{std::nullopt, std::nullopt, 1}, {"Q3 Report.pdf", "repo.txt"}},
    };
    for (const Case& c : cases) {
        // Replaces all three fields at once, so no reset is needed between cases.
        pane->search().setFilters(c.filters);
        EXPECT_EQ(names(pane->displayedItems()), c.expected);
    }
}

TEST_F(Selection, ItemCountLine) {
    show({file(A, "a")});
    EXPECT_EQ(pane->itemCountText(), QStringLiteral("共 1 项"));
    show({file(A, "a"), file(A, "b"), file(A, "c")});
    EXPECT_EQ(pane->itemCountText(), QStringLiteral("共 3 项"));
    // Once fewer items are shown than the folder holds, the line gives both numbers: 1 shown of 3.
    pane->setFilterText("b");
    EXPECT_EQ(pane->itemCountText(), QStringLiteral("显示 1 项，共 3 项"));
    // The filter "b" is still set while the listing is emptied; clearing it afterwards brings back
    // the short form, now with 0.
    show({});
    pane->setFilterText({});
    EXPECT_EQ(pane->itemCountText(), QStringLiteral("共 0 项"));
}

TEST_F(Selection, SelectKeepsOnlyURLsOfThisFolderAndInvertSwaps) {
    const QByteArray tmpx = "/tmp/x";
    PaneState* p = rig.singlePane(tmpx);
    p->setItems({file(tmpx, "a"), file(tmpx, "b"), file(tmpx, "c")});
    // A path under /private/tmp/x counts as part of /tmp/x, and is kept in the spelling it was
    // given. The path from the other folder is dropped.
    p->select({"/private/tmp/x/a", "/other/q"});
    EXPECT_EQ(p->selection(), (QSet<QByteArray>{"/private/tmp/x/a"}));
    // When every path given is foreign the request is ignored, and the earlier selection stays
    // rather than being emptied.
    p->select({"/other/q"});
    EXPECT_EQ(p->selection(), (QSet<QByteArray>{"/private/tmp/x/a"}));
    // Unlike select(), setSelection() accepts a path that is not listed. Inverting walks the
    // listing, so "z" does not come back: of a, b, c with a selected, b and c remain.
    p->setSelection({"/tmp/x/a", "/tmp/x/z"});
    p->invertSelection();
    EXPECT_EQ(p->selection(), (QSet<QByteArray>{"/tmp/x/b", "/tmp/x/c"}));
    // An empty request does clear the selection, in contrast to one whose paths are all dropped.
    p->select({});
    EXPECT_TRUE(p->selection().isEmpty());
}

TEST_F(Selection, SelectedItemsInListingOrderThroughEveryChange) {
    // What the pane answers is what a walk of its source finds, in its order.
    auto walk = [&] {
        QStringList out;
        // The set is copied once before the loop, so the walk checks every item against the same
        // selection.
        const QSet<QByteArray> sel = pane->selection();
        for (const FileItem& i : pane->selectionSource())
            if (sel.contains(i.url)) out << i.name;
        return out;
    };
    QSignalSpy changed(pane, &PaneState::selectionChanged);
    show({file(A, "a"), folder(A, "b"), file(A, "c"), file(A, "d")});
    const QByteArray a = A + "/a", b = A + "/b", c = A + "/c", d = A + "/d";
    // `items` holds the expected names in listing order and `files` the number of those rows that
    // are not folders; b is the folder.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList items;
        long long files;
    } steps[] = {
        {"two, given out of order", [&] { pane->setSelection({c, a}); }, {"a", "c"}, 2},
        {"the listing reversed", [&] {
             // Only the order of the listing changes here. The selection stays {a, c}, but the
             // answer must turn to c, a, so an order remembered from the old listing would show
             // up.
             QList<FileItem> r = pane->items();
             std::reverse(r.begin(), r.end());
             pane->setItems(r);
         }, {"c", "a"}, 2},
        {"one not listed", [&] { pane->setSelection({b, A + "/gone"}); }, {"b"}, 0},
        {"everything", [&] { pane->setSelection({a, b, c, d}); }, {"d", "c", "b", "a"}, 3},
        {"every item, handed over as such (select all)", [&] {
             // Cleared first, because the step before left the same four paths selected and
             // selecting them again would not be a change.
             pane->setSelection({});
             pane->selectEveryItem();
         }, {"d", "c", "b", "a"}, 3},
        {"then the listing loses one", [&] {
             QList<FileItem> r = pane->items();
             // The listing is reversed by now, so the first item is d. The selected rows drop from
             // four to three and the files from three to two, as b is a folder.
             r.removeFirst();
             pane->setItems(r);
         }, {"c", "b", "a"}, 2},
        {"two of the items", [&] { pane->setSelection({a, b}); }, {"b", "a"}, 1},
        {"everything again", [&] { pane->setSelection({a, b, c, d}); }, {"c", "b", "a"}, 2},
        {"a path listed twice", [&] { show({file(A, "a"), file(A, "d"), file(A, "a")}); }, {"a", "d", "a"}, 3},
        {"nothing", [&] { pane->setSelection({}); }, {}, 0},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(names(pane->selectedItems()), step.items) << step.what;
        EXPECT_EQ(names(pane->selectedItems()), walk()) << step.what;
        // Counts rows, not distinct paths: with a, d, a listed and both paths selected, the answer
        // is 3.
        EXPECT_EQ(pane->selectedFileCount(), step.files) << step.what;
        EXPECT_EQ(pane->selectedFileCount(), pane->selectedFileURLs().size()) << step.what;
    }

    // The revision and the signal move together, on real changes only.
    changed.clear();
    // The last step left nothing selected, so the first of the two calls is a change and the
    // second, with the same set, is not: one signal, one revision.
    const long long revision = pane->selectionRevision();
    pane->setSelection({a});
    pane->setSelection({a});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pane->selectionRevision(), revision + 1);

    // Results beyond the folder are the source while they are shown.
    pane->search().setScope(SearchScope::thisMac);
    pane->search().replaceResults({file("/elsewhere", "r1"), file("/elsewhere", "r2")}, {}, pane->search().generation());
    // Both paths are selected, but a is not among the results, so only r2 is answered.
    pane->setSelection({"/elsewhere/r2", a});
    EXPECT_EQ(names(pane->selectedItems()), QStringList{"r2"});
    // The selection is not touched. The new results now contain a as well, and it appears as
    // selected at once, before r2 although it was handed over second.
    pane->search().replaceResults({file("/elsewhere", "r2"), file(A, "a")}, {}, pane->search().generation());
    EXPECT_EQ(names(pane->selectedItems()), (QStringList{"a", "r2"})) << "results are listed by name";
}

TEST_F(Selection, SelectedPathsOfASetOrOfEveryItemOfAListing) {
    const QList<FileItem> listing = {file(A, "a"), folder(A, "b"), file(A, "c")};
    const QList<FileItem> other = {file(A, "a"), folder(A, "b"), file(A, "d")};
    QList<FileItem> equalCopy = listing;
    // A copied QList shares its data with the source until one of them is detached. Without this
    // call the copy would still point at the same array and could not be told from the listing.
    equalCopy.detach();
    const QSet<QByteArray> all = {A + "/a", A + "/b", A + "/c"};
    // `everyItemOfListing` is about where the paths come from, not which they are: a set naming
    // all three paths is still false, and only the object made from `listing` itself is true.
    struct Case {
        const char* what;
        SelectedPaths paths;
        QSet<QByteArray> set;
        bool everyItemOfListing;
    } cases[] = {
        {"nothing", SelectedPaths(), {}, false},
        {"a set", SelectedPaths(QSet<QByteArray>{A + "/a", A + "/c"}), {A + "/a", A + "/c"}, false},
        {"a set of every path", SelectedPaths(all), all, false},
        {"every item", SelectedPaths::everyItemOf(listing), all, true},
        {"every item of another listing", SelectedPaths::everyItemOf(other), {A + "/a", A + "/b", A + "/d"}, false},
        {"every item of an empty listing", SelectedPaths::everyItemOf({}), {}, false},
    };
    // The order of the checks matters: size, emptiness and anyPath() are asked before set() is
    // first called, so they must be right without a finished set.
    for (const Case& c : cases) {
        EXPECT_EQ(c.paths.size(), c.set.size()) << c.what;
        EXPECT_EQ(c.paths.isEmpty(), c.set.isEmpty()) << c.what;
        EXPECT_EQ(c.paths.isEveryItemOf(listing), c.everyItemOfListing) << c.what;
        // The empty cases are left out, as there is no item by which two empty listings could
        // differ.
        EXPECT_FALSE(c.paths.isEveryItemOf(equalCopy) && !c.set.isEmpty()) << c.what << ": an equal copy is not that listing";
        EXPECT_EQ(c.paths.anyPath([&](const QByteArray& u) { return u == A + "/b"; }), c.set.contains(A + "/b")) << c.what;
        EXPECT_EQ(c.paths.set(), c.set) << c.what;
        // Asking again after set() shows that building the set changes neither the size nor the
        // tie to the listing.
        EXPECT_EQ(c.paths.size(), c.set.size()) << c.what << ", once its set is made";
        EXPECT_EQ(c.paths.isEveryItemOf(listing), c.everyItemOfListing) << c.what << ", once its set is made";
        // The same paths are equal however they are held.
        for (const Case& d : cases) EXPECT_EQ(c.paths == d.paths, c.set == d.set) << c.what << " / " << d.what;
    }
}

TEST_F(Selection, SelectAllHoldsTheSourceUntilTheSelectionChanges) {
    // Whatever the selection is held as, what the pane answers is what a
    // walk of its source and its set of paths find.
    QSignalSpy changed(pane, &PaneState::selectionChanged);
    // Two files and one folder, so selecting all gives three items but a file count of 2.
    show({file(A, "a", 10), folder(A, "b"), file(A, "c", 5)});
    const QByteArray a = A + "/a", b = A + "/b", c = A + "/c", d = A + "/d";
    // `signalCount` covers one step alone, since the spy is cleared before each. `everyItem` turns
    // false as soon as the listing is replaced, while the selected paths stay.
    struct Step {
        const char* what;
        std::function<void()> act;
        QSet<QByteArray> selection;
        QStringList items;
        long long files;
        bool everyItem;
        int signalCount;
    } steps[] = {
        {"select all", [&] { pane->selectEveryItem(); }, {a, b, c}, {"a", "b", "c"}, 2, true, 1},
        {"select all again", [&] { pane->selectEveryItem(); }, {a, b, c}, {"a", "b", "c"}, 2, true, 0},
        {"the same paths as a set", [&] { pane->setSelection({a, b, c}); }, {a, b, c}, {"a", "b", "c"}, 2, true, 0},
        {"a file added to the listing", [&] { show({file(A, "a", 10), folder(A, "b"), file(A, "c", 5), file(A, "d", 1)}); },
         {a, b, c}, {"a", "b", "c"}, 2, false, 0},
        {"select all of the new listing", [&] { pane->selectEveryItem(); }, {a, b, c, d}, {"a", "b", "c", "d"}, 3, true, 1},
        {"a file removed from the listing", [&] { show({folder(A, "b"), file(A, "c", 5), file(A, "d", 1)}); },
         {a, b, c, d}, {"b", "c", "d"}, 2, false, 0},
        {"back to one", [&] { pane->setSelection({c}); }, {c}, {"c"}, 1, false, 1},
        {"select all, then sorted again", [&] {
             // From {c} to {b, c, d} is one signal. The reversed list holds the same paths but is
             // another listing, so the pane no longer reports every item, and the rows come out as
             // d, c, b.
             pane->selectEveryItem();
             QList<FileItem> r = pane->items();
             std::reverse(r.begin(), r.end());
             pane->setItems(r);
         }, {b, c, d}, {"d", "c", "b"}, 2, false, 1},
        {"a set of every path of a path listed twice", [&] {
             // Two signals: one for clearing, one for selecting all. Three rows carry only two
             // paths, so the selected count is 2 while items and files are 3, and it does not
             // count as every item.
             show({file(A, "a"), file(A, "c"), file(A, "a")});
             pane->setSelection({});
             pane->selectEveryItem();
         }, {a, c}, {"a", "c", "a"}, 3, false, 2},
        {"select all of nothing", [&] {
             // Emptying the listing leaves {a, c} selected; selecting all of nothing then clears
             // it, which is the one signal. An empty selection is not "every item".
             show({});
             pane->selectEveryItem();
         }, {}, {}, 0, false, 1},
    };
    for (const Step& step : steps) {
        changed.clear();
        step.act();
        EXPECT_EQ(changed.count(), step.signalCount) << step.what;
        // This and the next four checks come before selection(), which asks for the set of paths;
        // the count is then asked once more with the set made.
        EXPECT_EQ(pane->selectionIsEveryItem(), step.everyItem) << step.what;
        EXPECT_EQ(pane->selectedCount(), step.selection.size()) << step.what;
        EXPECT_EQ(pane->hasSelection(), !step.selection.isEmpty()) << step.what;
        EXPECT_EQ(names(pane->selectedItems()), step.items) << step.what;
        EXPECT_EQ(pane->selectedFileCount(), step.files) << step.what;
        EXPECT_EQ(pane->selection(), step.selection) << step.what;
        EXPECT_EQ(pane->selectedCount(), step.selection.size()) << step.what << ", once its set is made";
    }

    // Results beyond the folder are the source while they are shown.
    pane->search().setScope(SearchScope::thisMac);
    pane->search().replaceResults({file("/elsewhere", "r1"), folder("/elsewhere", "r2")}, {}, pane->search().generation());
    pane->selectEveryItem();
    EXPECT_TRUE(pane->selectionIsEveryItem());
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{"/elsewhere/r1", "/elsewhere/r2"}));
    // r2 is a folder, so one of the two selected results is a file.
    EXPECT_EQ(pane->selectedFileCount(), 1);
}

TEST_F(Selection, ARefreshWhileAllIsSelectedKeepsWhatIsStillListed) {
    rig.lister.set(A, listingOf(A, {"a", "b", "c"}));
    pane->load(false);
    // Waits for the size as well as for idleness, since a pane whose load has not begun could also
    // look idle.
    ASSERT_TRUE(waitUntil([&] { return idle(pane) && pane->items().size() == 3; }));
    pane->selectEveryItem();
    ASSERT_TRUE(pane->selectionIsEveryItem());
    // b is gone and d is new. A real reload drops vanished paths from the selection, where
    // setItems() in the tests above keeps them.
    rig.lister.set(A, listingOf(A, {"a", "c", "d"}));
    pane->load(true);
    // Waiting for d makes sure the checks below see the second listing and not the first.
    ASSERT_TRUE(waitUntil([&] { return idle(pane) && names(pane->items()).contains("d"); }));
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/a", A + "/c"}));
    EXPECT_EQ(pane->selectedCount(), 2);
    EXPECT_EQ(names(pane->selectedItems()), (QStringList{"a", "c"}));
    EXPECT_FALSE(pane->selectionIsEveryItem()) << "the new file is not selected";
}

TEST_F(Selection, SortClicksAndExplicitSorts) {
    // a is the larger file (2 against 1) and the newer one (10 seconds old against 100), so both
    // orders can be told apart from the listing.
    show({file(A, "b", 1, 100), file(A, "a", 2, 10)});
    // The first click on the date column starts with the newest, hence descending; the second
    // click on the same column turns it round.
    pane->sort(SortKey::modified);
    EXPECT_EQ(pane->sortKey(), SortKey::modified);
    EXPECT_FALSE(pane->sortAsc());
    EXPECT_EQ(names(pane->items()), (QStringList{"a", "b"}));
    pane->sort(SortKey::modified);
    EXPECT_TRUE(pane->sortAsc());
    EXPECT_EQ(names(pane->items()), (QStringList{"b", "a"}));
    // A click on another column starts that column's own direction, ascending for kind, and the
    // choice is stored under the folder's path.
    pane->sort(SortKey::kind);
    EXPECT_TRUE(pane->sortAsc());
    EXPECT_EQ(rig.store.views[A].sortKey, QStringLiteral("kind"));
    const int writes = rig.store.sortWrites;
    QSignalSpy items(pane, &PaneState::itemsChanged);
    // Same key and direction as now: nothing is written to the store and no item signal is sent,
    // so views are not rebuilt for nothing.
    pane->setSort(SortKey::kind, true);
    EXPECT_EQ(rig.store.sortWrites, writes);
    EXPECT_EQ(items.count(), 0);
    pane->setSort(SortKey::size, false);
    EXPECT_EQ(rig.store.sortWrites, writes + 1);
    EXPECT_EQ(names(pane->items()), (QStringList{"a", "b"}));
}

TEST_F(Selection, ResultsBeyondTheFolderReplaceTheListing) {
    QList<FileItem> listing;
    for (int i = 0; i < 40; ++i) listing.append(file(A, QString("f%1").arg(i)));
    show(listing);
    pane->search().setScope(SearchScope::thisMac);
    QList<FileItem> results;
    for (int i = 0; i < 12; ++i) results.append(file("/elsewhere", QString("r%1").arg(i)));
    pane->search().replaceResults(results, {}, pane->search().generation());
    EXPECT_EQ(pane->displayedItems().size(), 12);
    // The total stays the folder's 40 items, although none of the 12 results is one of them.
    EXPECT_EQ(pane->itemCountText(), QStringLiteral("显示 12 项，共 40 项"));

    // A sort click sorts the results and leaves the pane's sort alone.
    const int writes = rig.store.sortWrites;
    pane->sort(SortKey::size);
    // The pane keeps its name order for when the search ends; the click went to the search's own
    // sort key, and nothing was stored for the folder.
    EXPECT_EQ(pane->sortKey(), SortKey::name);
    EXPECT_EQ(pane->search().sortKey(), SortKey::size);
    EXPECT_EQ(rig.store.sortWrites, writes);

    // Entering another folder ends the search and clears the selection.
    pane->setSelection({"/elsewhere/r1"});
    // The selected path belongs to the results, not to a folder on the way, so it has to go along
    // with the search scope.
    pane->navigate(rig.mkdir("B"), {.pushHistory = true});
    EXPECT_EQ(pane->search().scope(), SearchScope::folder);
    EXPECT_TRUE(pane->selection().isEmpty());
}
