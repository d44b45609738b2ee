// SPDX-License-Identifier: GPL-3.0-or-later
// App-state store: golden files, malformed files counting as absent, loading
// at start, recents ranking and trimming, the per-folder view memory, and the
// serial writer that keeps the newest bytes per file.
#include <sys/stat.h>
#include <utime.h>

#include <mutex>
#include <thread>

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "browser/pathutil.h"
#include "platform/fs.h"
#include "store_helpers.h"

using namespace brindlex;
using namespace testing_support;
using namespace std::chrono_literals;

// The fixture's clock stands still, so dates come out as the same number on each run and the files
// can be compared byte for byte, key order included. Reads through f.file() drain the writer
// first; without that a comparison could meet the file before its write has landed.
TEST(Store, GoldenFiles) {
    StoreFixture f;
    Store& s = *f.store;
    s.recordVisit("/data/a");
    EXPECT_EQ(f.file("recents.json"), R"([{"path":"/data/a","last":725760000.5,"hits":1}])");

    s.setFolderSort("date", false, "/data/a");
    EXPECT_EQ(f.file("folderviews.json"), R"({"/data/a":{"sortKey":"date","asc":false,"last":725760000.5}})");
    // The entry gains the view mode and keeps the sort set before it. A folder that has only been
    // sorted has no viewMode key in its file, as the previous expectation shows, so an unset mode
    // is left out and not written as null.
    s.setFolderViewMode("icon", "/data/a");
    EXPECT_EQ(f.file("folderviews.json"),
              R"({"/data/a":{"sortKey":"date","asc":false,"last":725760000.5,"viewMode":"icon"}})");

    // Two panes, each with its own tab list: the first holds one tab, the second holds two and has
    // index 1 selected, which is /c. The outer lists of tabs and tabActive run parallel to panes.
    Store::Session session{{"/a", "/b"}, "dual", 1, QList<QList<QByteArray>>{{"/a"}, {"/b", "/c"}}, QList<qint64>{0, 1}};
    s.setSession(session);
    s.write(session, "session.json");
    EXPECT_EQ(f.file("session.json"),
              R"({"panes":["/a","/b"],"layout":"dual","active":1,"tabs":[["/a"],["/b","/c"]],"tabActive":[0,1]})");

    // The sections are collapsed in the order tags, cloud, yet the file lists cloud first. They
    // are held in a QSet, which has no stable order, so the sorted output is what keeps these
    // bytes the same from run to run.
    s.setSectionCollapsed("tags", true);
    s.setSectionCollapsed("cloud", true);
    EXPECT_EQ(readFile(f.dir / "sidebar.json"), R"({"collapsed":["cloud","tags"]})") << "on disk when the call returns";
    // This plain read needs no drain of its own: the list was submitted when the store was
    // created, and the f.file() calls above have drained the writer since.
    EXPECT_EQ(readFile(f.dir / "favorites.json"), R"({"items":["/fav/one"]})");

    // Everything reads back.
    f.open(QStringList{"/other"});
    // Reopening destroyed the old store before the new one was built, so what is checked from here
    // on was read from the folder and not carried over in memory.
    ASSERT_EQ(f.store->recents().size(), 1);
    EXPECT_EQ(f.store->recents()[0], (Store::Recent{"/data/a", fixedNow(), 1}));
    ASSERT_TRUE(f.store->session());
    EXPECT_EQ(*f.store->session(), session);
    EXPECT_EQ(f.store->folderViewMode("/data/a"), QString("icon"));
    EXPECT_EQ(f.store->collapsedSidebarSections(), (QSet<QString>{"cloud", "tags"}));
    // The store was reopened with /other as its default. The saved list wins; defaults count only
    // when there is no usable favorites file.
    EXPECT_EQ(f.store->favorites(), QStringList{"/fav/one"});
}

// A path is raw bytes while JSON holds text, so the conversion must be reversible for names that
// are not UTF-8. Valid UTF-8 passes unchanged. Otherwise the text gets a leading % as a mark, and
// the bad bytes and each percent sign are escaped: /a/ followed by FF, FE and % becomes
// %/a/%FF%FE%25.
TEST(Store, PathTextKeepsEveryByte) {
    // Each row is checked in both directions. A percent sign inside a valid path stays as it is,
    // as in the row ending in 100%, because only a leading % marks the escaped form. That is why
    // %rel, though valid UTF-8, has to be escaped too.
    struct Case {
        QByteArray path;
        QString text;
    } cases[] = {
        {"/data/a", "/data/a"},                      // valid UTF-8: exactly as always
        {"/home/u/caf\xc3\xa9 100%", QString::fromUtf8("/home/u/caf\xc3\xa9 100%")},
        {"/home/u/caf\xe9", "%/home/u/caf%E9"},       // Latin-1 e-acute
        {"/a/\xff\xfe%/b", "%/a/%FF%FE%25/b"},
        {"/a/\xc3", "%/a/%C3"},                     // a sequence cut short
        {"/a/\xe9\xc3\xa9", QString::fromUtf8("%/a/%E9\xc3\xa9")},
        {"%rel", "%%25rel"},                          // never mistaken for the marked form
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathText(c.path), c.text) << c.path.toStdString();
        EXPECT_EQ(pathBytes(c.text), c.path) << c.path.toStdString();
    }
    // Two folders that differ only in a byte that is not UTF-8 stay apart.
    EXPECT_NE(pathText("/x/\xe9"), pathText("/x/\xe8"));
}

// The store's constructor deletes a leftover only if everything fits: the name is .bx- plus 32
// uppercase hex digits, it is a regular file, and it was last modified before this process began.
// The rows below break these conditions in turn, so a looser match would delete something that
// must stay.
TEST(Store, StaleTemporariesOfKilledWritersAreRemovedAtStart) {
    // The age test hangs on this value, so it is bounded first: not in the future, and not more
    // than a year back. A start time near zero would make each leftover look new and keep it.
    const auto started = platform::processStartTime();
    EXPECT_LE(started, std::chrono::system_clock::now());
    EXPECT_GT(started, std::chrono::system_clock::now() - std::chrono::hours(24 * 365));

    TempDir dir;
    const std::string ours = ".bx-0123456789ABCDEF0123456789ABCDEF";
    const std::string ours2 = ".bx-FEDCBA9876543210FEDCBA9876543210";
    // The cleanup also covers the plans subfolder, so that folder has to exist before the table's
    // files are written.
    std::filesystem::create_directories(dir / "plans");
    // An ASSERT inside a lambda leaves only the lambda, and it needs a void return type. A failed
    // utime is therefore recorded as a failure while the test itself goes on.
    auto old = [](const std::filesystem::path& p) {
        struct utimbuf t;
        t.actime = t.modtime = ::time(nullptr) - 3600;  // an hour ago: before this process began
        ASSERT_EQ(::utime(p.c_str(), &t), 0) << p;
    };
    struct Entry {
        std::string name;
        bool isOld;
        bool kept;
    } entries[] = {
        {ours, true, false},
        {"plans/" + ours2, true, false},
        {ours2, false, true},                                        // made after this process began
        {".bx-0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F", true, true},   // not a name of ours
        {".bx-0123456789abcdef0123456789abcdef", true, true},
        {".bx-0123", true, true},
        {"notes.bx-0123456789ABCDEF0123456789ABCDEF", true, true},
    };
    for (const auto& e : entries) {
        // The write has to come before the backdating, since writing sets the modification time to
        // now.
        writeFile(dir / e.name, "half");
        if (e.isOld) old(dir / e.name);
    }
    // A folder and a link with our name are not ours either.
    const std::string folderName = ".bx-00000000000000000000000000000000";
    const std::string linkName = ".bx-11111111111111111111111111111111";
    std::filesystem::create_directory(dir / folderName);
    // The folder is backdated like the files, so its age cannot be what saves it; only its type
    // does.
    old(dir / folderName);
    std::filesystem::create_symlink("nowhere", dir / linkName);

    // No drain follows, so the removal must be complete when the constructor returns.
    Store store(dir.path(), QStringList{});
    for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(dir / e.name), e.kept) << e.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / folderName));
    // is_symlink looks at the link itself. The target does not exist, so exists() would follow the
    // link and report false even with the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / linkName));
}

// Dates are stored as seconds from the start of 2001 in UTC, which is 978307200 in Unix time.
// Fractions are kept, so 1500 ms gives 1.5, and earlier moments are negative: -1.0 is the last
// second of 2000.
TEST(Store, DatesAreSecondsSince2001) {
    using namespace std::chrono;
    Date y2001 = system_clock::time_point(seconds(978307200));
    EXPECT_DOUBLE_EQ(StoreCoding::toReferenceSeconds(y2001), 0.0);
    EXPECT_DOUBLE_EQ(StoreCoding::toReferenceSeconds(y2001 + milliseconds(1500)), 1.5);
    EXPECT_EQ(StoreCoding::fromReferenceSeconds(-1.0), y2001 - seconds(1));
    auto r = StoreCoding::decodeRecents(R"([{"path":"/p","last":0,"hits":2}])");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].last, y2001) << "an integral number is a date too";
}

// A file is taken whole or not at all. One bad entry discards the good ones beside it, as in the
// recents row whose second path is a number, so no half-read list can later be saved over the
// file.
TEST(Store, MalformedFilesCountAsAbsent) {
    // The rows mark where the decoder is strict and where it is lenient. A missing required key or
    // a wrong type fails the file. Unknown keys are ignored, hits may be 2.0 but not 1.5, a null
    // viewMode counts as unset, and a session may leave out its tabs but not its layout.
    struct Case {
        const char* file;
        const char* text;
        bool loads;
    } cases[] = {
        {"recents.json", R"([{"path":"/a","last":1.5}])", false},
        {"recents.json", R"([{"path":"/a","last":"2024-01-01T00:00:00Z","hits":1}])", false},
        {"recents.json", R"([{"path":"/a","last":1.5,"hits":1.5}])", false},
        {"recents.json", R"([{"path":"/a","last":1.5,"hits":1},{"path":2,"last":1,"hits":1}])", false},
        {"recents.json", R"({"path":"/a"})", false},
        {"recents.json", "[{\"path\":\"/a\",", false},
        {"recents.json", R"([{"path":"/a","last":1.5,"hits":2.0,"extra":true}])", true},
        {"session.json", R"({"panes":["/a"],"active":0})", false},
        {"session.json", R"({"panes":["/a"],"layout":"single","active":0})", true},
        {"session.json", R"({"panes":["/a"],"layout":"single","active":0,"tabs":[["/a",3]]})", false},
        {"session.json", R"({"panes":["/a"],"layout":"single","active":"0"})", false},
        {"folderviews.json", R"({"/a":{"sortKey":"name","asc":"yes","last":1}})", false},
        {"folderviews.json", R"({"/a":{"sortKey":"name","asc":true,"last":1,"viewMode":null}})", true},
        {"folderviews.json", R"({"/a":{"sortKey":"name","asc":true,"last":1,"viewMode":7}})", false},
        {"sidebar.json", R"({"collapsed":"tags"})", false},
        {"sidebar.json", R"({"collapsed":["tags"]})", true},
        {"sidebar.json", "\xff\xfe", false},
    };
    for (const auto& c : cases) {
        // The fixture's first store starts over an empty folder. The case's file is put down after
        // that, and open() builds the second store, the one that reads it.
        StoreFixture f;
        writeFile(f.dir / c.file, c.text);
        f.open();
        const Store& s = *f.store;
        // Nothing else fills these values in a fresh folder, so a non-empty result can only have
        // come from the file.
        bool loaded = false;
        std::string name = c.file;
        if (name == "recents.json") loaded = !s.recents().isEmpty();
        if (name == "session.json") loaded = s.session().has_value();
        if (name == "folderviews.json") loaded = !s.folderViews().isEmpty();
        if (name == "sidebar.json") loaded = !s.collapsedSidebarSections().isEmpty();
        EXPECT_EQ(loaded, c.loads) << c.file << " " << c.text;
        EXPECT_EQ(readFile(f.dir / c.file), c.text) << "loading never rewrites " << c.file;
    }
}

TEST(Store, SessionWithoutTabsLoadsWithBothAbsent) {
    StoreFixture f;
    writeFile(f.dir / "session.json", R"({"panes":["/a","/b"],"layout":"dual","active":1})");
    f.open();
    ASSERT_TRUE(f.store->session());
    // Both fields are optionals, so a session saved without tabs stays distinct from one with
    // empty tab lists. Callers must test them before reading.
    EXPECT_FALSE(f.store->session()->tabs);
    EXPECT_FALSE(f.store->session()->tabActive);
    EXPECT_EQ(f.store->session()->layout, "dual");
}

// The guard is declared before the store because the default favorites are built from HOME at
// creation. Destruction runs in reverse, so the store is gone before HOME is restored and the
// temporary home is removed.
TEST(Store, CreationOverAnEmptyFolder) {
    HomeGuard home;
    // Only Desktop is created. Documents stays missing, which lets the check below show that
    // folders that do not exist are left out of the defaults.
    std::filesystem::create_directory(home.dir() / "Desktop");
    // With nullopt the store works out its own defaults; passing a list, even an empty one,
    // replaces them.
    StoreFixture f(std::nullopt);
    const Store& s = *f.store;
    EXPECT_TRUE(s.recents().isEmpty());
    EXPECT_FALSE(s.session());
    EXPECT_TRUE(s.folderViews().isEmpty());
    EXPECT_TRUE(s.collapsedSidebarSections().isEmpty());
    QStringList defaults = Store::defaultFavorites();
    ASSERT_GE(defaults.size(), 2);
    EXPECT_EQ(defaults[0], home.path());
    EXPECT_EQ(defaults[1], home.path() + "/Desktop");
    EXPECT_FALSE(defaults.contains(home.path() + "/Documents")) << "only existing folders";
    EXPECT_EQ(s.favorites(), defaults);
    // The folder is listed only after a drain. Otherwise the favorites write could still be
    // pending, or a temporary file could turn up in the listing.
    f.store->drain();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path())) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"favorites.json"});
    auto fav = StoreCoding::decodeFavorites(readFile(f.dir / "favorites.json"));
    ASSERT_TRUE(fav);
    EXPECT_EQ(fav->items, defaults);
}

// Three starting points: an existing list is used as it is, a missing one is built from the
// defaults plus the pins, and when both files are malformed the defaults stand alone.
TEST(Store, FavoritesFileAndPins) {
    {
        StoreFixture f;
        writeFile(f.dir / "favorites.json", R"({"items":[]})");
        f.open(QStringList{"/d1"});
        EXPECT_TRUE(f.store->favorites().isEmpty()) << "an empty list is a list";
        EXPECT_EQ(f.file("favorites.json"), R"({"items":[]})");
    }
    {
        StoreFixture f;
        std::filesystem::remove(f.dir / "favorites.json");
        writeFile(f.dir / "pins.json", R"(["/d1","/pinned","/pinned"])");
        f.open(QStringList{"/d1", "/d2"});
        // The defaults come first and pins are appended unless already listed. /d1 is in both
        // lists and /pinned is pinned twice, so five names become three.
        EXPECT_EQ(f.store->favorites(), (QStringList{"/d1", "/d2", "/pinned"}));
        EXPECT_EQ(f.file("favorites.json"), R"({"items":["/d1","/d2","/pinned"]})");
        EXPECT_EQ(readFile(f.dir / "pins.json"), R"(["/d1","/pinned","/pinned"])") << "pins are never written";
    }
    {
        StoreFixture f;
        writeFile(f.dir / "favorites.json", "{broken");
        writeFile(f.dir / "pins.json", R"({"not":"a list"})");
        f.open(QStringList{"/d1"});
        EXPECT_EQ(f.store->favorites(), QStringList{"/d1"});
    }
}

TEST(Store, VisitsAreCountedInPlaceAndHomeIsNeverRecorded) {
    StoreFixture f;
    Store& s = *f.store;
    QSignalSpy spy(&s, &Store::recentsChanged);
    // recordVisit takes path bytes, so the home path goes through encodeName, Qt's conversion to
    // the file system's encoding.
    s.recordVisit(QFile::encodeName(QDir::homePath()));
    EXPECT_EQ(spy.count(), 0);
    // exists() drains before it looks, so a missing file means nothing was submitted and not
    // merely that the write is late.
    EXPECT_FALSE(f.exists("recents.json"));

    s.recordVisit("/x/a");
    s.setClock([] { return fixedNow() + std::chrono::hours(1); });
    s.recordVisit("/x/b");
    // The second visit finds the entry for /x/a, raises its hits to 2 and moves its date to the
    // new clock. No second entry appears.
    s.recordVisit("/x/a");
    ASSERT_EQ(s.recents().size(), 2);
    EXPECT_EQ(s.recents()[0].path, "/x/a");
    EXPECT_EQ(s.recents()[0].hits, 2);
    EXPECT_EQ(s.recents()[0].last, fixedNow() + std::chrono::hours(1));
    // Three visits were recorded, and the repeated one notifies as well. The visit to the home
    // folder added nothing to the count.
    EXPECT_EQ(spy.count(), 3);
    // Paths are compared as text.
    s.recordVisit("/x/a/b/..");
    EXPECT_EQ(s.recents().size(), 3);
}

// A score is the number of hits, halved for every 30 days since the last visit: 3 hits 30 days ago
// give 1.5, and 5 hits 90 days ago give 5 / 8 = 0.625. Many old visits can thus lose to one made
// today.
TEST(Store, RecentsRanking) {
    const Date now = fixedNow();
    Store::Recent threeOld{"/a", daysAgo(30), 3};   // 1.5
    Store::Recent oneNow{"/b", now, 1};             // 1
    Store::Recent fiveOlder{"/c", daysAgo(90), 5};  // 0.625
    Store::Recent future{"/d", now + std::chrono::hours(48), 1};
    EXPECT_TRUE(recentRanksBefore(threeOld, oneNow, now));
    EXPECT_TRUE(recentRanksBefore(oneNow, fiveOlder, now));
    EXPECT_FALSE(recentRanksBefore(oneNow, threeOld, now));
    // Ages below zero are treated as zero. Without that, a date 48 hours ahead would score about
    // 1.05 and beat a visit made now. Equal scores must answer false in both directions, because a
    // sort needs a strict order.
    EXPECT_FALSE(recentRanksBefore(oneNow, future, now)) << "a future visit counts as now: equal scores";
    EXPECT_FALSE(recentRanksBefore(future, oneNow, now));
}

TEST(Store, RecentsAreTrimmedToTheBest300) {
    StoreFixture f;
    Store& s = *f.store;
    QList<Store::Recent> list;
    list.append(Store::Recent{"/weak", daysAgo(45), 1});  // about 0.354
    // These are 10 to 14 days old and score between about 0.79 and 0.72, so /weak is the lowest of
    // the 300. The visit that follows makes 301 entries, and the lowest has to go.
    for (int i = 0; i < 299; ++i) list.append(Store::Recent{QString("/r%1").arg(i), daysAgo(10 + i % 5), 1});
    s.setRecents(list);
    s.recordVisit("/x/new");
    const auto& r = s.recents();
    ASSERT_EQ(r.size(), 300);
    EXPECT_EQ(r[0].path, "/x/new") << "stored best first";
    EXPECT_TRUE(std::none_of(r.begin(), r.end(), [](const Store::Recent& e) { return e.path == "/weak"; }));
    // Compares neighbours only: no entry may rank before the one ahead of it. Ties are allowed,
    // and there are many, since the ages repeat every five entries.
    for (int i = 1; i < r.size(); ++i) ASSERT_FALSE(recentRanksBefore(r[i], r[i - 1], fixedNow()));
    auto onDisk = StoreCoding::decodeRecents(f.file("recents.json"));
    ASSERT_TRUE(onDisk);
    // The list on disk is trimmed and ordered like the one in memory, and its dates survive the
    // conversion to seconds and back exactly.
    EXPECT_EQ(*onDisk, r);

    // A new entry itself goes when everyone scores higher.
    QList<Store::Recent> strong;
    // All 300 score 5 while a first visit scores 1, so the visited folder is itself the entry
    // trimmed.
    for (int i = 0; i < 300; ++i) strong.append(Store::Recent{QString("/s%1").arg(i), fixedNow(), 5});
    s.setRecents(strong);
    s.recordVisit("/x/also-new");
    EXPECT_EQ(s.recents().size(), 300);
    EXPECT_TRUE(std::none_of(s.recents().begin(), s.recents().end(),
                             [](const Store::Recent& e) { return e.path == "/x/also-new"; }));
}

TEST(Store, FolderViewMemory) {
    StoreFixture f;
    Store& s = *f.store;
    // Setting a view mode for an unknown folder creates its entry. The sort key stays empty and
    // ascending stays true, so readers must accept an entry that has never been sorted.
    s.setFolderViewMode("icon", "/v/one");
    auto e = s.folderView("/v/one");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sortKey, "");
    EXPECT_TRUE(e->asc);
    EXPECT_EQ(e->viewMode, QString("icon"));
    // writes() drains before it counts, so the difference between two calls is exactly what was
    // written in between.
    const auto afterFirst = f.writes();
    s.setFolderViewMode("icon", "/v/one");
    EXPECT_EQ(f.writes(), afterFirst) << "the same view mode again writes nothing";

    s.setFolderSort("size", false, "/v/one");
    EXPECT_EQ(s.folderViewMode("/v/one"), QString("icon")) << "sorting keeps the view mode";
    const auto afterSort = f.writes();
    // Moving the clock makes the repeated sort visible: nothing differs but the entry's date.
    // Unlike a repeated view mode it is saved, because that date decides which folders survive
    // pruning.
    s.setClock([] { return fixedNow() + std::chrono::seconds(5); });
    s.setFolderSort("size", false, "/v/one");
    EXPECT_EQ(f.writes(), afterSort + 1) << "the same sort again is written again";
    EXPECT_EQ(s.folderView("/v/one")->last, fixedNow() + std::chrono::seconds(5));
    s.setFolderViewMode("list", "/v/one");
    EXPECT_EQ(s.folderView("/v/one")->sortKey, "size");
    EXPECT_FALSE(s.folderView("/v/one")->asc);
    // Lookups compare the path text too. This path leads to the same folder but is not resolved,
    // so it has no entry.
    EXPECT_FALSE(s.folderView("/v/one/x/.."));
}

TEST(Store, FolderViewsArePrunedFrom601To500) {
    StoreFixture f;
    QHash<QString, Store::FView> views;
    // /f0 is 700 days old and /f699 one day old, so a higher number means a more recent use.
    for (int i = 0; i < 700; ++i) views.insert(QString("/f%1").arg(i), Store::FView{"name", true, daysAgo(700 - i), {}});
    writeFile(f.dir / "folderviews.json", StoreCoding::encode(views));
    f.open();
    EXPECT_EQ(f.store->folderViews().size(), 700) << "nothing is pruned at load";
    // The new entry makes 701, above the limit of 600, so the 500 most recent stay: /newest and
    // the 499 from /f201 to /f699. /f200 is the first to fall out.
    f.store->setFolderSort("kind", true, "/newest");
    auto saved = StoreCoding::decodeFolderViews(f.file("folderviews.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 500);
    EXPECT_TRUE(saved->contains("/newest"));
    EXPECT_TRUE(saved->contains("/f699"));
    EXPECT_TRUE(saved->contains("/f201"));
    EXPECT_FALSE(saved->contains("/f200"));

    StoreFixture g;
    // Exactly 600 entries are still allowed; it takes the 601st to cut the list to 500.
    for (int i = 0; i < 600; ++i) g.store->setFolderSort("name", true, QByteArray("/g") + QByteArray::number(i));
    EXPECT_EQ(g.store->folderViews().size(), 600);
    // The 600 entries share one date. The later clock makes /g-last strictly the newest, so its
    // survival does not depend on how ties are broken.
    g.store->setClock([] { return fixedNow() + std::chrono::hours(1); });
    g.store->setFolderSort("name", true, "/g-last");
    EXPECT_EQ(g.store->folderViews().size(), 500);
    EXPECT_TRUE(g.store->folderViews().contains("/g-last"));
}

// Two kinds of setter are told apart. Favorites and collapsed sections are compared with the old
// value and stay silent when equal; recents and session notify on each assignment, even when the
// same value is handed back.
TEST(Store, ObservedPropertiesSignalOnRealChanges) {
    StoreFixture f;
    Store& s = *f.store;
    QSignalSpy fav(&s, &Store::favoritesChanged);
    QSignalSpy rec(&s, &Store::recentsChanged);
    QSignalSpy ses(&s, &Store::sessionChanged);
    QSignalSpy col(&s, &Store::collapsedSidebarSectionsChanged);
    s.setFavorites(s.favorites());
    s.setCollapsedSidebarSections(s.collapsedSidebarSections());
    EXPECT_EQ(fav.count(), 0);
    EXPECT_EQ(col.count(), 0);
    s.setRecents(s.recents());
    s.setSession(s.session());
    EXPECT_EQ(rec.count(), 1) << "every assignment of the recents notifies";
    EXPECT_EQ(ses.count(), 1);
    s.setFavorites({"/z"});
    EXPECT_EQ(fav.count(), 1);
}

TEST(Store, DestructionDrainsPendingWrites) {
    TempDir dir;
    {
        Store s(dir.path(), QStringList{});
        // Nothing here waits for the writer. Only the destructor at the end of the scope can bring
        // the last snapshot, the one with all 50 visits, to disk.
        for (int i = 0; i < 50; ++i) s.recordVisit(QByteArray("/q/") + QByteArray::number(i));
    }
    auto r = StoreCoding::decodeRecents(readFile(dir / "recents.json"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 50) << "the newest snapshot landed before the store went away";
}

TEST(StoreWriter, KeepsOnlyTheNewestBytesPerFile) {
    TempDir dir;
    std::mutex logLock;
    std::vector<std::pair<std::string, std::string>> log;
    // The replaced write function runs on the writer's own thread, hence the lock around the log.
    // The writer is declared after the folder, the lock and the log, so it is destroyed, and
    // finished, before the things its function uses.
    StoreWriter w([&](const std::filesystem::path& file, const std::string& bytes) {
        // A write takes 40 ms while a submit comes about every 5 ms, so snapshots pile up behind
        // the running write and have to replace one another.
        std::this_thread::sleep_for(40ms);
        {
            std::lock_guard<std::mutex> g(logLock);
            log.emplace_back(file.filename(), bytes);
        }
        writeFile(file, bytes);
        return 0;
    });
    for (int i = 1; i <= 20; ++i) {
        w.submit(dir / "a.json", std::to_string(i));
        if (i % 4 == 0) w.submit(dir / "b.json", "b" + std::to_string(i));
        std::this_thread::sleep_for(5ms);
    }
    w.drain();
    EXPECT_EQ(readFile(dir / "a.json"), "20");
    EXPECT_EQ(readFile(dir / "b.json"), "b20");
    // There were 20 submits for a.json and 5 for b.json. Writing all 25 would mean that none was
    // replaced.
    EXPECT_LT(log.size(), 25u) << "waiting snapshots were replaced, not queued";
    // Values written to a.json must rise strictly. Gaps are expected where a snapshot was
    // replaced; a step back would leave old state on disk.
    int lastA = 0;
    for (const auto& [name, bytes] : log) {
        if (name != "a.json") continue;
        int v = std::stoi(bytes);
        EXPECT_GT(v, lastA) << "an older snapshot was written after a newer one";
        lastA = v;
    }
}

TEST(StoreWriter, FailuresAreIgnoredAndLaterWritesStillLand) {
    TempDir dir;
    std::atomic<int> calls{0};
    StoreWriter w([&](const std::filesystem::path& file, const std::string& bytes) {
        // The write function reports an errno value, with 0 for success. The first call fails as a
        // full disk would and writes nothing.
        if (++calls == 1) return ENOSPC;
        writeFile(file, bytes);
        return 0;
    });
    auto t1 = w.submit(dir / "x.json", "one");
    // Waiting for this ticket returns even though the write failed. It is needed here: if "two"
    // came while "one" was still waiting, it would replace it and become the call that fails.
    w.waitFor(dir / "x.json", t1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.json"));
    w.submit(dir / "x.json", "two");
    w.drain();
    EXPECT_EQ(readFile(dir / "x.json"), "two");
}

TEST(StoreWriter, DefaultWriteReplacesAtomicallyAndPrivately) {
    TempDir dir;
    {
        // Without a function of its own, the writer uses the built-in write, whose contents and
        // file mode are checked below.
        StoreWriter w;
        w.submit(dir / "s.json", "{}");
    }  // the destructor drains
    EXPECT_EQ(readFile(dir / "s.json"), "{}");
    struct stat st;
    ASSERT_EQ(::stat((dir / "s.json").c_str(), &st), 0);
    // The mask keeps only the permission bits. The saved state names the user's folders, so it
    // must be readable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
