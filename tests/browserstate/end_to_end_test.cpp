// SPDX-License-Identifier: GPL-3.0-or-later
// A window on the real directory services and app-state store: it boots on
// a temporary home, navigates, goes back and forward, sorts and filters; a
// second window restores the session the first one saved to disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "brindlex/paths.h"
#include "browser/pathutil.h"
#include "browser/store.h"
#include "platform/xattr.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

// A failing ASSERT in here returns from this helper only; the test that called it goes on. The
// content is filler, as only the size matters to the tests.
void touch(const QString& path, int bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}


// A window over the real services and a store in `base`, booted.
struct BootedWindow {
    // The order of the members matters: state is built on store, and window holds a pointer to
    // state. Destruction runs the other way round, so the window goes before what it uses.
    Store store;
    AppStateStore state;
    BrowserState window;
    // Taken once after bootstrap. It stays the pane that was active at boot, even if another
    // becomes active later.
    PaneState* pane = nullptr;
    BootedWindow(const std::filesystem::path& base, const std::shared_ptr<WindowServices>& services)
        : store(base, QStringList{}), state(store), window(ListingServices::standard(), services, &state) {
        window.bootstrap();
        pane = window.activePane();
    }
    // Both halves are needed: a pane that is idle after a failed listing is not running either,
    // but it is not loaded.
    bool loaded() const { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }
    // Right after a navigation the loaded state may still belong to the folder before, so the
    // folder is compared too.
    bool showing(const QByteArray& folder) const { return loaded() && pane->current() == folder; }
};

}  // namespace

TEST(EndToEnd, NavigateSortFilterAndRestoreTheSession) {
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    const QString base = tmp.path() + "/base";
    QDir().mkpath(home + "/Projects/sub");
    QDir().mkpath(base);
    touch(home + "/Projects/file10.txt", 30);
    touch(home + "/Projects/file2.txt", 10);
    touch(home + "/Projects/notes.md", 20);
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that run later.
    const QByteArray previousHome = qgetenv("BRINDLEX_HOME");
    qputenv("BRINDLEX_HOME", base.toUtf8());
    // Stops the test before anything is written if the override did not take effect; the stores
    // below would otherwise work in another base folder.
    ASSERT_EQ(QString::fromStdString(BrindlexPaths::base().string()), base);

    // A copy of the standard services, so replacing homeFolder does not change the set that other
    // tests share.
    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [h = QFile::encodeName(home)] { return h; };
    const QByteArray projects = QFile::encodeName(home + "/Projects");
    {
        // The block ends the life of the window, the state and the store, so nothing in memory can
        // carry over to the second window.
        Store store(BrindlexPaths::base(), QStringList{});
        AppStateStore state(store);
        BrowserState w(ListingServices::standard(), window, &state);
        w.bootstrap();
        PaneState* pane = w.activePane();
        auto loaded = [&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; };
        ASSERT_TRUE(waitUntil(loaded));
        EXPECT_EQ(pane->current(), QFile::encodeName(home));
        EXPECT_EQ(names(pane->items()), QStringList{"Projects"});

        pane->navigate(projects, {.pushHistory = true});
        // This predicate does not look at the folder, so it relies on navigate having started the
        // new run by the time it returns. The waits after goBack and goForward compare the folder
        // as well.
        ASSERT_TRUE(waitUntil(loaded));
        // The folder comes first, then the names with digits compared as numbers: 2 before 10,
        // where a plain character comparison would put file10.txt ahead of file2.txt.
        EXPECT_EQ(names(pane->items()), (QStringList{"sub", "file2.txt", "file10.txt", "notes.md"}));
        EXPECT_FALSE(pane->freeSpace().isEmpty());

        pane->goBack();
        ASSERT_TRUE(waitUntil([&] { return loaded() && pane->current() == QFile::encodeName(home); }));
        pane->goForward();
        ASSERT_TRUE(waitUntil([&] { return loaded() && pane->current() == projects; }));

        // Ascending by size the files are 10, 20 and 30 bytes, and the folder stays in front.
        // There is no wait, because sorting works on the items the pane already has.
        pane->sort(SortKey::size);
        EXPECT_EQ(names(pane->items()), (QStringList{"sub", "file2.txt", "notes.md", "file10.txt"}));
        // The filter ignores case. It narrows displayedItems only; items keeps its four entries,
        // which is why the count text speaks of 2 out of 4.
        pane->setFilterText("FILE");
        EXPECT_EQ(names(pane->displayedItems()), (QStringList{"file2.txt", "file10.txt"}));
        EXPECT_EQ(pane->itemCountText(), QStringLiteral("显示 2 项，共 4 项"));

        // A change on disk reaches the pane through its watcher.
        ASSERT_TRUE(waitUntil([&] { return pane->watcher() != nullptr; }));
        // Made only once a watcher exists, or its creation could go unnoticed. With 15 bytes it
        // belongs between file2.txt (10) and file10.txt (30), so the list checked below shows that
        // the sort and the filter both apply to items that arrive later.
        touch(home + "/Projects/file3.txt", 15);
        ASSERT_TRUE(waitUntil([&] { return pane->items().size() == 5; }, 5000));
        EXPECT_EQ(names(pane->displayedItems()), (QStringList{"file2.txt", "file3.txt", "file10.txt"}));
        // The check for session.json and the second store both depend on pending writes having
        // reached the disk before this block ends.
        store.drain();
    }
    ASSERT_TRUE(QFile::exists(base + "/session.json"));
    {
        Store store(BrindlexPaths::base(), QStringList{});  // reads what the first window left on disk
        AppStateStore state(store);
        BrowserState w(ListingServices::standard(), window, &state);
        w.bootstrap();
        PaneState* pane = w.activePane();
        // Checked before any wait: the restored folder is known as soon as bootstrap returns,
        // ahead of its listing.
        EXPECT_EQ(pane->current(), projects);
        ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
        EXPECT_EQ(pane->sortKey(), SortKey::size) << "the folder's remembered sort";
        EXPECT_EQ(pane->items().size(), 5);
    }
    qputenv("BRINDLEX_HOME", previousHome);
}

// The folder made again has the same path but is a different directory to the file system, so a
// watch bound to the removed one would report nothing about it. The pane has to notice the loss
// and watch the new one.
TEST(EndToEnd, AShownFolderRemovedAndMadeAgainIsStillWatched) {
    QTemporaryDir tmp;
    const QString home = tmp.path() + "/home";
    const QString shown = home + "/build";
    QDir().mkpath(shown);
    touch(shown + "/old.o", 1);
    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [h = QFile::encodeName(home)] { return h; };
    BootedWindow b(std::filesystem::path(tmp.path().toStdString()) / "base", window);
    PaneState* pane = b.pane;
    ASSERT_TRUE(waitUntil([&] { return b.loaded(); }));
    pane->navigate(QFile::encodeName(shown), {.pushHistory = true});
    ASSERT_TRUE(waitUntil([&] { return b.showing(QFile::encodeName(shown)); }));
    // The removal must not start earlier, or it could happen before anything is watching.
    ASSERT_TRUE(waitUntil([&] { return pane->watcher() != nullptr; }));

    // What build tools do: rm -rf build && mkdir build.
    ASSERT_TRUE(QDir(shown).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(shown));
    // An empty list alone could come from a failed listing, so the pane must be loaded as well.
    // That old.o is gone shows the new folder was read.
    ASSERT_TRUE(waitUntil([&] { return b.loaded() && pane->items().isEmpty(); }, 5000));
    // The short absence of the folder must not send the pane to its parent or to home.
    EXPECT_EQ(pane->current(), QFile::encodeName(shown));

    // A file made afterwards appears.
    ASSERT_TRUE(waitUntil([&] { return pane->watcher() != nullptr && !pane->watcher()->lost(); }, 5000));
    // Written only after a watcher that is not lost is in place, so the creation falls within what
    // it can report.
    touch(shown + "/new.o", 1);
    ASSERT_TRUE(waitUntil([&] { return pane->items().size() == 1; }, 5000));
    EXPECT_EQ(names(pane->items()), QStringList{"new.o"});
}

TEST(EndToEnd, AFolderNamedWithAByteThatIsNotUtf8SurvivesARestart) {
    QTemporaryDir tmp;
    const QByteArray root = QFile::encodeName(tmp.path());
    const QByteArray home = root + "/home";
    // Paths stay raw bytes throughout this test. A lone 0xe9 or 0xe8 is invalid UTF-8 and either
    // one decodes to U+FFFD, so a store keyed by decoded text would take the two folders for one
    // and could not open either of them again.
    const QByteArray cafe = home + "/caf\xe9";     // Latin-1 e-acute
    const QByteArray other = home + "/caf\xe8";    // a second one that decodes alike
    for (const QByteArray& f : {home, cafe, other}) ASSERT_EQ(::mkdir(f.constData(), 0755), 0);
    // A failed open gives -1, and close(-1) fails in turn, so one check covers both calls.
    ASSERT_EQ(::close(::open((cafe + "/inside.txt").constData(), O_CREAT | O_WRONLY, 0644)), 0);

    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [home] { return home; };
    const std::filesystem::path base = std::string((root + "/base").constData());
    {
        BootedWindow b(base, window);
        PaneState* pane = b.pane;
        ASSERT_TRUE(waitUntil([&] { return b.loaded(); }));
        pane->navigate(other, {.pushHistory = true});
        ASSERT_TRUE(waitUntil([&] { return b.showing(other); }));
        // The two folders get different sort keys, date here and size below, so that a mix-up of
        // their stored views would show. cafe is visited last and is therefore the folder the tab
        // has to restore.
        pane->sort(SortKey::date);
        pane->navigate(cafe, {.pushHistory = true});
        ASSERT_TRUE(waitUntil([&] { return b.showing(cafe); }));
        pane->sort(SortKey::size);
        EXPECT_EQ(names(pane->items()), QStringList{"inside.txt"});
        // The next block opens a second store on the same base, so everything has to be on disk by
        // then.
        b.store.drain();
    }
    {
        Store store(base, QStringList{});
        // The recents point at the folders themselves.
        QList<QByteArray> recents;
        // pathBytes gives the stored path as bytes, the form in which the two folders can be told
        // apart.
        for (const auto& r : store.recents()) recents.append(pathBytes(r.path));
        EXPECT_TRUE(recents.contains(cafe));
        EXPECT_TRUE(recents.contains(other));
        // Each folder keeps its own view.
        ASSERT_TRUE(store.folderView(cafe));
        // Both views are asserted to exist first, because the lines below dereference them.
        ASSERT_TRUE(store.folderView(other));
        EXPECT_EQ(store.folderView(cafe)->sortKey, QString("size"));
        EXPECT_EQ(store.folderView(other)->sortKey, QString("date"));

        AppStateStore state(store);
        BrowserState w(ListingServices::standard(), window, &state);
        w.bootstrap();
        PaneState* pane = w.activePane();
        EXPECT_EQ(pane->current(), cafe) << "the tab restores to its folder, not home";
        ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
        EXPECT_EQ(names(pane->items()), QStringList{"inside.txt"});
        EXPECT_EQ(pane->sortKey(), SortKey::size);
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    std::error_code ec;
    // Given as a byte string, the path reaches the file system unconverted, and the error code
    // keeps a failed clean-up from throwing.
    std::filesystem::remove_all(std::string(root.constData()), ec);
}

// A pane shows a folder before its tags are read: the tags reach the items
// without a user action (a name that is not UTF-8 too), the tag filter then
// shows the tagged items, and a listing made while a tag filter is on, or a
// re-list, shows the tags at once.
TEST(EndToEnd, TagsReadAfterTheListingReachTheItemsAndTheTagFilter) {
    QTemporaryDir tmp(QDir::currentPath() + "/late-tags-XXXXXX");  // the build tree: user attributes
    const QByteArray root = QFile::encodeName(tmp.path());
    const QByteArray home = root + "/home", folder = home + "/Tagged";
    const QByteArray latin1 = folder + "/caf\xe9.txt";
    for (const QByteArray& f : {home, folder, folder + "/sub"}) ASSERT_EQ(::mkdir(f.constData(), 0755), 0);
    for (const QByteArray& f : {folder + "/a.txt", folder + "/b.txt", latin1})
        ASSERT_EQ(::close(::open(f.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // The first write doubles as a probe: a file system without user attributes skips the test,
    // while another error fails it. The writes after it have to succeed.
    const auto tagged = platform::writeTags(std::string(latin1.constData()), {"Red", "Work"});
    if (tagged.unsupported()) GTEST_SKIP() << "no user attributes here";
    ASSERT_TRUE(tagged.ok());
    ASSERT_TRUE(platform::writeTags(std::string((folder + "/a.txt").constData()), {"Red"}).ok());
    ASSERT_TRUE(platform::writeTags(std::string((folder + "/sub").constData()), {"Blue"}).ok());

    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [home] { return home; };
    BootedWindow b(std::string((root + "/base").constData()), window);
    PaneState* pane = b.pane;
    // Keyed by the byte path, so the comparison does not depend on the sort order and the name
    // that is not UTF-8 is matched exactly.
    auto tagsOf = [&] {
        QMap<QByteArray, QStringList> m;
        for (const FileItem& i : pane->items()) m[i.url] = i.tags;
        return m;
    };
    // b.txt is listed with no tags on purpose: the late tags must not spill over to an untagged
    // file.
    const QMap<QByteArray, QStringList> expected = {{folder + "/a.txt", {"Red"}},
                                                   {folder + "/b.txt", {}},
                                                   {latin1, {"Red", "Work"}},
                                                   {folder + "/sub", {"Blue"}}};
    ASSERT_TRUE(waitUntil([&] { return b.loaded(); }));

    pane->navigate(folder, {.pushHistory = true});
    // The listing is published before the tags are read, so waiting for the folder alone could
    // compare items whose tags are still empty.
    ASSERT_TRUE(waitUntil([&] { return b.showing(folder) && !pane->tagsPending(); }));
    EXPECT_EQ(tagsOf(), expected);
    b.window.setTagFilter(QString("Red"));
    // a.txt and the Latin-1 file carry Red. The second has Work as well, so one matching tag is
    // enough; sub has only Blue and stays out.
    EXPECT_EQ(names(pane->displayedItems()).size(), 2);

    // Both cases run with the Red filter still on from above, after the tags of the folder have
    // been read once.
    struct Case {
        const char* what;
        std::function<void()> start;
    } cases[] = {
        {"a listing under a tag filter", [&] {
             // Goes away first, so that the second navigate makes a new listing of the folder.
             pane->navigate(home, {.pushHistory = true});
             ASSERT_TRUE(waitUntil([&] { return b.showing(home); }));
             pane->navigate(folder, {.pushHistory = true});
         }},
        {"a re-list", [&] { pane->load(true); }},
    };
    for (const Case& c : cases) {
        // What the pane shows at the first publication of the folder.
        std::optional<QMap<QByteArray, QStringList>> firstTags;
        std::optional<qsizetype> firstShown;
        // Connected before the case starts, so the first publication cannot be missed. Signals for
        // home or for an empty list are passed over, and once firstTags is set later ones change
        // nothing: tags that arrived only afterwards would fail the comparison below.
        QMetaObject::Connection seen = QObject::connect(pane, &PaneState::itemsChanged, [&] {
            if (firstTags || pane->current() != folder || pane->items().isEmpty()) return;
            firstTags = tagsOf();
            firstShown = pane->displayedItems().size();
        });
        c.start();
        ASSERT_TRUE(waitUntil([&] { return b.showing(folder) && firstTags; })) << c.what;
        // The lambda refers to variables of this loop pass, so the connection has to end before
        // they do.
        QObject::disconnect(seen);
        EXPECT_FALSE(pane->tagsPending()) << c.what;
        EXPECT_EQ(*firstTags, expected) << c.what;
        EXPECT_EQ(*firstShown, 2) << c.what;
    }
    b.window.setTagFilter(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(std::string(root.constData()), ec);
}
