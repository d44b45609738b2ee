// SPDX-License-Identifier: GPL-3.0-or-later
// Favourites and sidebar preferences: adding with standardised paths,
// insertion and moves, user favourites against the defaults, the sidebar's
// recents, and collapsed sections.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "store_helpers.h"

using namespace brindlex;
using namespace testing_support;

namespace {

// Favourites go into the store as raw file name bytes and are read back as QString, hence this
// helper for the input side.
QList<QByteArray> urls(std::initializer_list<const char*> paths) {
    QList<QByteArray> out;
    for (const char* p : paths) out.append(QByteArray(p));
    return out;
}

}  // namespace

TEST(Favorites, AddingStandardisesAndNeverDuplicates) {
    // An empty list is not the same as none: it starts the store without favourites, while
    // std::nullopt further down brings in the defaults.
    StoreFixture f(QStringList{});
    Store& s = *f.store;
    s.addFavorite("/srv/./work/");
    // The "." part and the trailing slash are gone, and the file below holds the same standardised
    // form.
    EXPECT_EQ(s.favorites(), QStringList{"/srv/work"});
    EXPECT_EQ(readFile(f.dir / "favorites.json"), R"({"items":["/srv/work"]})");
    const auto writes = f.writes();
    QSignalSpy spy(&s, &Store::favoritesChanged);
    // Equal to the stored path once standardised, so this add must neither write the file nor emit
    // the signal.
    s.addFavorite("/srv/work");
    EXPECT_EQ(f.writes(), writes);
    EXPECT_EQ(spy.count(), 0);
    s.removeFavorite("/srv/nothing");
    EXPECT_EQ(f.writes(), writes);
    // Removal standardises its argument too; compared as plain text, "/srv/work/." would match
    // nothing.
    s.removeFavorite("/srv/work/.");
    EXPECT_TRUE(s.favorites().isEmpty());
    EXPECT_EQ(readFile(f.dir / "favorites.json"), R"({"items":[]})");
}

TEST(Favorites, InsertAndMove) {
    struct Case {
        QList<QByteArray> insert;
        // The index is a gap in the list as it was before the move. Moving /A to 3 in A B C D
        // takes /A out first, so the gap becomes 2 and the result is B C A D. /B at 1 or at 2
        // names the gap on either side of itself, which changes nothing and writes nothing.
        // Indexes outside the list are clamped to its ends.
        qint64 index;
        QStringList result;
        bool writes;
    } cases[] = {
        {urls({"/D"}), 1, {"/A", "/D", "/B", "/C"}, true},
        {urls({"/A"}), 3, {"/B", "/C", "/A", "/D"}, true},
        {urls({"/B"}), 2, {"/A", "/B", "/C", "/D"}, false},
        {urls({"/B"}), 1, {"/A", "/B", "/C", "/D"}, false},
        {urls({"/E", "/F"}), -5, {"/E", "/F", "/A", "/B", "/C", "/D"}, true},
        {urls({"/E"}), 99, {"/A", "/B", "/C", "/D", "/E"}, true},
        {urls({"/C", "/A"}), 0, {"/C", "/A", "/B", "/D"}, true},
    };
    for (const auto& c : cases) {
        // A new store for each case, so every row starts from the same four favourites.
        StoreFixture f(QStringList{"/A", "/B", "/C", "/D"});
        const auto before = f.writes();
        f.store->insertFavorites(c.insert, c.index);
        EXPECT_EQ(f.store->favorites(), c.result) << "index " << c.index;
        EXPECT_EQ(f.writes() > before, c.writes) << "index " << c.index;
    }
    StoreFixture g(QStringList{"/B", "/A"});
    // A path given twice is inserted once, and its old place further down is dropped.
    g.store->insertFavorites(urls({"/A", "/A"}), 0);
    EXPECT_EQ(g.store->favorites(), (QStringList{"/A", "/B"}));
}

TEST(Favorites, UserFavoritesAndClearing) {
    HomeGuard home;
    // Has to exist before the store is made, since a default counts only while its folder is
    // there.
    std::filesystem::create_directory(home.dir() / "Desktop");
    StoreFixture f(std::nullopt);
    Store& s = *f.store;
    const QString desktop = home.path() + "/Desktop";
    ASSERT_TRUE(s.favorites().contains(desktop));
    s.addFavorite("/srv/mine");
    // The defaults are in favorites() too, but only what is not a default is reported here.
    EXPECT_EQ(s.userFavorites(), urls({"/srv/mine"}));

    // A removed default stays removed.
    s.removeFavorite(QFile::encodeName(desktop));
    // Takes out /srv/mine and keeps the remaining defaults. It does not reset the list to the
    // defaults, or the Desktop folder would come back.
    s.clearUserFavorites();
    EXPECT_FALSE(s.favorites().contains(desktop));
    EXPECT_FALSE(s.favorites().contains("/srv/mine"));
    EXPECT_TRUE(s.favorites().contains(home.path()));

    // A default whose folder is gone counts as the user's own.
    s.addFavorite(QFile::encodeName(desktop));
    // The path stays in the list, but with its folder gone it no longer matches a default, so
    // clearing now removes it.
    std::filesystem::remove(home.dir() / "Desktop");
    EXPECT_EQ(s.userFavorites(), QList<QByteArray>{QFile::encodeName(desktop)});
    const auto before = f.writes();
    s.clearUserFavorites();
    EXPECT_FALSE(s.favorites().contains(desktop));
    EXPECT_GT(f.writes(), before) << "clearing always writes";
}

TEST(Favorites, SidebarRecentsLeaveOutExactFavouritePaths) {
    StoreFixture f(QStringList{"/x/fav"});
    Store& s = *f.store;
    // Each recent holds a path, a time and a number. "/x/p/../fav" leads to the favourite but is
    // spelt differently, so it stays in the result. The 60-day-old entry comes last although its 3
    // is higher than the 1 of a fresh one.
    s.setRecents({Store::Recent{"/x/fav", fixedNow(), 9}, Store::Recent{"/x/p/../fav", fixedNow(), 1},
                  Store::Recent{"/x/old", daysAgo(60), 3}, Store::Recent{"/x/busy", fixedNow(), 4}});
    EXPECT_EQ(s.sidebarRecents(), (QStringList{"/x/busy", "/x/p/../fav", "/x/old"}));
}

TEST(Favorites, CollapsedSections) {
    StoreFixture f;
    Store& s = *f.store;
    QSignalSpy spy(&s, &Store::collapsedSidebarSectionsChanged);
    const auto start = f.writes();
    s.setSectionCollapsed("recents", false);
    EXPECT_EQ(f.writes(), start) << "expanding a section that is not collapsed writes nothing";
    s.setSectionCollapsed("tags", true);
    s.setSectionCollapsed("tags", true);
    // Only the first of the two equal calls wrote.
    EXPECT_EQ(f.writes(), start + 1);
    s.setSectionCollapsed("cloud", true);
    // "tags" was collapsed first but comes second in the file: the names are written sorted, not
    // in order of arrival.
    EXPECT_EQ(readFile(f.dir / "sidebar.json"), R"({"collapsed":["cloud","tags"]})");
    s.setSectionCollapsed("tags", false);
    EXPECT_EQ(readFile(f.dir / "sidebar.json"), R"({"collapsed":["cloud"]})");
    // One signal for each real change: tags collapsed, cloud collapsed, tags expanded. The calls
    // that changed nothing emitted none.
    EXPECT_EQ(spy.count(), 3);
}
