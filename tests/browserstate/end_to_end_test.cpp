// A window on the real directory services and app-state store: it boots on
// a temporary home, navigates, goes back and forward, sorts and filters; a
// second window restores the session the first one saved to disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "brindlex/paths.h"
#include "browser/store.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

void touch(const QString& path, int bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}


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
    const QByteArray previousHome = qgetenv("BRINDLEX_HOME");
    qputenv("BRINDLEX_HOME", base.toUtf8());
    ASSERT_EQ(QString::fromStdString(BrindlexPaths::base().string()), base);

    auto window = std::make_shared<WindowServices>(*WindowServices::standard());
    window->homeFolder = [h = QFile::encodeName(home)] { return h; };
    const QByteArray projects = QFile::encodeName(home + "/Projects");
    {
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
        ASSERT_TRUE(waitUntil(loaded));
        EXPECT_EQ(names(pane->items()), (QStringList{"sub", "file2.txt", "file10.txt", "notes.md"}));
        EXPECT_FALSE(pane->freeSpace().isEmpty());

        pane->goBack();
        ASSERT_TRUE(waitUntil([&] { return loaded() && pane->current() == QFile::encodeName(home); }));
        pane->goForward();
        ASSERT_TRUE(waitUntil([&] { return loaded() && pane->current() == projects; }));

        pane->sort(SortKey::size);
        EXPECT_EQ(names(pane->items()), (QStringList{"sub", "file2.txt", "notes.md", "file10.txt"}));
        pane->setFilterText("FILE");
        EXPECT_EQ(names(pane->displayedItems()), (QStringList{"file2.txt", "file10.txt"}));
        EXPECT_EQ(pane->itemCountText(), QStringLiteral("显示 2 项，共 4 项"));

        // A change on disk reaches the pane through its watcher.
        ASSERT_TRUE(waitUntil([&] { return pane->watcher() != nullptr; }));
        touch(home + "/Projects/file3.txt", 15);
        ASSERT_TRUE(waitUntil([&] { return pane->items().size() == 5; }, 5000));
        EXPECT_EQ(names(pane->displayedItems()), (QStringList{"file2.txt", "file3.txt", "file10.txt"}));
        store.drain();
    }
    ASSERT_TRUE(QFile::exists(base + "/session.json"));
    {
        Store store(BrindlexPaths::base(), QStringList{});  // reads what the first window left on disk
        AppStateStore state(store);
        BrowserState w(ListingServices::standard(), window, &state);
        w.bootstrap();
        PaneState* pane = w.activePane();
        EXPECT_EQ(pane->current(), projects);
        ASSERT_TRUE(waitUntil([&] { return !pane->running && pane->phase().kind == LoadPhase::Kind::loaded; }));
        EXPECT_EQ(pane->sortKey(), SortKey::size) << "the folder's remembered sort";
        EXPECT_EQ(pane->items().size(), 5);
    }
    qputenv("BRINDLEX_HOME", previousHome);
}
