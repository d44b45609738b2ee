// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar snapshot on a fake home and a fake mount table (a network
// mount is never stat'ed), refresh requests merging while a build is held,
// the keyboard rows, the key map and what the keys do to a window.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include "browser/store.h"
#include "navigation/pathentry.h"
#include "navigation/sidebardrop.h"
#include "navigation/sidebarmodel.h"
#include "navigation/sidebarnav.h"
#include "support.h"

using namespace brindlex;

namespace {

// These tests drive the sidebar from its data to its input. A probe with replaceable lookups feeds
// makeSidebarSnapshot, SidebarModel runs such a build in the background and publishes the result,
// and the flat entry list made from the same kinds of data is what the keyboard functions walk.
// The last group checks where a drop lands in a row and how that becomes an index for the store.
// Most checks call plain functions with literal tables; the model and store tests instead depend
// on order, since they must release builds or drain writes before looking at results.
platform::MountEntry mount(const std::string& point, const std::string& type) {
    platform::MountEntry e;
    e.mountPoint = point;
    e.fsType = type;
    return e;
}

// Starts from the standard probe and replaces only the mount table, the existence check and the
// local volume label, so directory work still runs against real folders in a temporary tree. Tests
// may override further lookups before they build a snapshot.
class Snapshot : public ::testing::Test {
protected:
    // Must stay declared before home, whose initializer reads this path; members are initialized
    // in declaration order.
    QTemporaryDir tmp;
    QByteArray home = QFile::encodeName(tmp.path()) + "/home";
    // Every path handed to the existence check, in call order. Tests use it to prove that a path
    // was not touched, which the snapshot alone cannot show.
    QStringList stats;
    SidebarProbe probe = SidebarProbe::standard();

    void SetUp() override {
        // Only Box and GoogleDrive should come out as cloud drives. The iCloud folder, the dot
        // folder and the plain file created below are there to be filtered out.
        for (const char* d : {"/home/Library/CloudStorage/GoogleDrive", "/home/Library/CloudStorage/Box",
                              "/home/Library/CloudStorage/iCloud Drive", "/home/Library/CloudStorage/.hidden"})
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(QFile::encodeName(tmp.path()) + d)));
        QFile f(QFile::decodeName(home + "/Library/CloudStorage/file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The type decides how a path is treated: cifs marks Share as a network mount, while ext4
        // and vfat count as local.
        probe.mounts = {mount("/", "ext4"), mount("/media/u/Share", "cifs"), mount("/media/u/Stick", "vfat")};
        // The original function is copied out first and captured by value. Calling probe.exists
        // from inside its own replacement would recurse without end.
        auto real = probe.exists;
        probe.exists = [this, real](const QByteArray& p) {
            stats.append(QFile::decodeName(p));
            return real(p);
        };
        // Only Stick has a label. The empty result for other paths lets tests see which fallback,
        // if there is one, supplies the name.
        probe.localVolumeName = [](const QByteArray& p) -> std::optional<QString> {
            if (p.endsWith("Stick")) return QString("STICK");
            return std::nullopt;
        };
    }
    // Creates the folder under home, parents included, and returns its raw path. Call it before
    // building the snapshot that should find the folder.
    QByteArray dir(const QString& rel) {
        const QByteArray p = home + "/" + rel.toUtf8();
        QDir().mkpath(QFile::decodeName(p));
        return p;
    }
};

}  // namespace

TEST_F(Snapshot, RecentsFavouritesCloudAndVolumes) {
    QStringList recents;
    // Three missing paths lead the list, so a build that cut the list to eight before checking
    // existence would return only five recents.
    recents << QFile::decodeName(home + "/gone1") << QFile::decodeName(home + "/gone2") << QFile::decodeName(home + "/gone3");
    for (int i = 0; i < 10; ++i) recents << QFile::decodeName(dir(QString("r%1").arg(i)));
    // Comes after the eighth hit, so the scan stops before reaching it. The network rule is
    // exercised by the favourite on the same share.
    recents << "/media/u/Share/deep/folder";
    const QStringList favorites{QFile::decodeName(dir("fav")), QFile::decodeName(home + "/deleted"),
                                "/media/u/Share/projects", "/media/u/Gone/x"};
    // With a limit of 8, gone1 to gone3 are tested and dropped, r0 to r7 fill the places, and r8
    // is not looked at. Among the favourites, fav exists, deleted does not, Share/projects is
    // accepted from the mount table alone, and Gone/x lies under no listed mount of its own and
    // fails the check.
    const SidebarSnapshot s = makeSidebarSnapshot(favorites, recents, {"/media/u/Share", "/media/u/Stick", "/"}, home,
                                                  8, probe);
    ASSERT_EQ(s.recents.size(), 8);
    EXPECT_EQ(s.recents.first(), home + "/r0") << "missing ones are skipped, the next existing fill the places";
    EXPECT_EQ(s.recents.last(), home + "/r7");
    EXPECT_FALSE(stats.contains(QFile::decodeName(home + "/r8"))) << "nothing after the eighth is tested";
    EXPECT_EQ(s.existingFavorites,
              QSet<QString>({favorites[0], "/media/u/Share/projects"})) << "a share's path counts while it is mounted";
    for (const QString& p : stats) EXPECT_FALSE(p.startsWith("/media/u/Share")) << "stat'ed on a network mount: " << p.toStdString();
    EXPECT_FALSE(s.iCloud);
    ASSERT_EQ(s.cloudDrives.size(), 2);
    EXPECT_TRUE(s.cloudDrives[0].endsWith("/Box"));
    EXPECT_TRUE(s.cloudDrives[1].endsWith("/GoogleDrive"));
    EXPECT_EQ(s.volumeNames.value("/media/u/Share"), QString("Share")) << "a share is named by its folder";
    EXPECT_EQ(s.volumeNames.value("/media/u/Stick"), QString("STICK"));
    EXPECT_FALSE(s.volumeNames.contains("/")) << "no readable name: left out";
}

TEST_F(Snapshot, GioNamesComeFirstButNotForTheRoot) {
    int asked = 0;
    // Stands in for the GIO lookup and counts its calls. It offers a name for the root too, so the
    // test can show that this one is ignored.
    probe.mountNames = [&asked] {
        ++asked;
        return QMap<QByteArray, QString>{{"/media/u/Share", "projects on nas"},
                                          {"/media/u/Stick", "16 GB Volume"},
                                          {"/", "Filesystem root"}};
    };
    // Stick also has the local label STICK, so getting "16 GB Volume" proves the order of
    // precedence. Other is in neither the GIO map nor the mount table and, unlike a network share,
    // does not fall back to its folder name.
    const SidebarSnapshot s =
        makeSidebarSnapshot({}, {}, {"/media/u/Share", "/media/u/Stick", "/", "/media/u/Other"}, home, 8, probe);
    EXPECT_EQ(asked, 1) << "one GIO lookup per build";
    EXPECT_EQ(s.volumeNames.value("/media/u/Share"), QString("projects on nas"));
    EXPECT_EQ(s.volumeNames.value("/media/u/Stick"), QString("16 GB Volume"));
    EXPECT_FALSE(s.volumeNames.contains("/")) << "the root keeps the sidebar's own name";
    EXPECT_FALSE(s.volumeNames.contains("/media/u/Other")) << "unknown to GIO, no label: left out";

    makeSidebarSnapshot({"/x"}, {}, {}, home, 8, probe);
    EXPECT_EQ(asked, 1) << "no volumes, no lookup";
}

// No session bus: no GIO call at all, and the volumes keep their labels and
// folder names.
TEST(SidebarProbeTest, WithoutABusTheNamesAreTheFallbacks) {
    // The variable belongs to the whole process, so it is saved here and put back at the end. The
    // checks between are EXPECT, not ASSERT, because an early return would skip the restore.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    SidebarProbe probe = SidebarProbe::standard();
    EXPECT_TRUE(probe.mountNames().isEmpty());
    probe.mounts = {mount("/", "ext4"), mount("/media/u/Share", "cifs")};
    const SidebarSnapshot s = makeSidebarSnapshot({}, {}, {"/media/u/Share"}, "/nonexistent-home", 8, probe);
    EXPECT_EQ(s.volumeNames.value("/media/u/Share"), QString("Share"));
    // A null array means the variable was not set before, in which case it stays unset; a variable
    // that was set but empty is restored as empty.
    if (!bus.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

TEST_F(Snapshot, WithoutCloudStorageTheICloudFolderStandsAlone) {
    // Removes what SetUp created, leaving the CloudDocs folder made next as the only cloud
    // location.
    QDir(QFile::decodeName(home + "/Library/CloudStorage")).removeRecursively();
    dir("Library/Mobile Documents/com~apple~CloudDocs");
    const SidebarSnapshot s = makeSidebarSnapshot({}, {}, {}, home, 8, probe);
    EXPECT_TRUE(s.cloudDrives.isEmpty());
    ASSERT_TRUE(s.iCloud);
    EXPECT_TRUE(s.iCloud->endsWith("com~apple~CloudDocs"));
}

TEST(SidebarSections, RawValuesAreExact) {
    EXPECT_EQ(sidebarSectionFromRaw("collab"), SidebarSection::collab);
    // Matching is case-sensitive, and an unknown value gives an empty result, not a default
    // section.
    EXPECT_EQ(sidebarSectionFromRaw("Collab"), std::nullopt);
    EXPECT_EQ(allSidebarSections().size(), 6);
}

namespace {

// A builder that the test holds and releases build by build.
struct HeldBuilder {
    // Guards released, which the test thread raises while a worker waits on it.
    std::mutex m;
    std::condition_variable cv;
    // A count, not a flag: build n, counted from 0, may finish once this exceeds n. One release
    // therefore frees one build, and a release that comes before its build starts is not lost.
    int released = 0;
    // Raised before the build blocks, so the test can see that a build has begun while it is still
    // held. Atomic because it is read without the mutex.
    std::atomic<int> started{0};
    // The returned function keeps a pointer to this object, so the holder must outlive every build
    // that uses it.
    SidebarModel::Builder builder() {
        return [this](const SidebarModel::Inputs& in) {
            const int n = started++;
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return released > n; });
            SidebarSnapshot s;
            // The result depends on the favourites alone, so two builds from the same store give
            // equal snapshots.
            for (const QString& f : in.favorites) s.existingFavorites.insert(f);
            return s;
        };
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        ++released;
        cv.notify_all();
    }
};

}  // namespace

TEST(SidebarModelTest, RequestsDuringABuildMergeIntoOneMore) {
    QTemporaryDir tmp;
    // The one favourite makes the built snapshot differ from an empty one, so the first build has
    // a change to announce.
    Store store(std::filesystem::path(tmp.path().toStdString()), QStringList{"/fav"});
    HeldBuilder held;
    SidebarModel model(held.builder());
    QSignalSpy snapshots(&model, &SidebarModel::snapshotChanged), loaded(&model, &SidebarModel::loadedChanged);
    // Starts build 0, which blocks until the first release. The three requests that follow find it
    // running and leave a single pending mark.
    model.refresh(store, {});
    for (int i = 0; i < 3; ++i) model.refresh(store, {});
    EXPECT_TRUE(model.pending());
    held.release();
    // The second start comes from the merged requests, without another refresh call. By then the
    // first result must already be applied, as the next two checks expect.
    ASSERT_TRUE(bxtest::waitUntil([&] { return held.started == 2; }));
    EXPECT_TRUE(model.loaded());
    EXPECT_EQ(snapshots.count(), 1);
    held.release();
    ASSERT_TRUE(bxtest::waitUntil([&] { return !model.refreshing(); }));
    // Gives an unwanted third build time to start before the counts are checked.
    bxtest::settle(50);
    EXPECT_EQ(held.started, 2) << "three requests in a held build give exactly one more";
    EXPECT_EQ(snapshots.count(), 1) << "an equal snapshot notifies nobody";
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(model.volumeName("/nowhere"), std::nullopt);
    // Workers use locals of this test, so the pool must be idle before these are destroyed.
    navigationPool().waitForDone();
}

namespace {
SidebarNavEntry folderEntry(const QString& id, std::optional<SidebarSection> s, const QByteArray& f) {
    return {id, s, SidebarNavTarget::toFolder(f)};
}
}  // namespace

TEST(SidebarNav, EntriesAndCollapsedSections) {
    // "/a" and "/a/" name the same folder but stay two rows, because ids are built from the text
    // as given. The collab id uses "ws1", not its path, and the empty optional adds no row.
    const auto entries = makeSidebarNavEntries({"/a", "/a/"}, {"/r"}, {{"ws1", "/w"}}, std::nullopt, {"/c"},
                                               {"/media/v"}, {"Red"}, "/t");
    QStringList ids;
    for (const auto& e : entries) ids.append(e.id);
    EXPECT_EQ(ids, QStringList({"fav:/a", "fav:/a/", "rec:/r", "collab:ws1", "cloud:/c", "vol:/media/v", "tag:Red",
                                "trash"}));
    // Collapsing drops the rows of the three named sections. Trash remains because it belongs to
    // no section, and the cloud row is not part of locations.
    const auto visible = visibleSidebarNavEntries(entries, {"locations", "favorites", "tags"});
    ids.clear();
    for (const auto& e : visible) ids.append(e.id);
    EXPECT_EQ(ids, QStringList({"rec:/r", "collab:ws1", "cloud:/c", "trash"}));
    EXPECT_EQ(visibleSidebarNavEntries(entries, {}), entries);
    // Trash is present even when all other inputs are empty.
    EXPECT_EQ(makeSidebarNavEntries({}, {}, {}, std::nullopt, {}, {}, {}, "/t").size(), 1);
}

TEST(SidebarNav, NextKeyboardRow) {
    const QList<SidebarNavEntry> e{folderEntry("fav:/private/tmp/x", SidebarSection::favorites, "/private/tmp/x"),
                                   {"tag:proj", SidebarSection::tags, SidebarNavTarget::toTag("proj")},
                                   folderEntry("vol:/media/v", SidebarSection::locations, "/media/v"),
                                   folderEntry("trash", std::nullopt, "/t")};
    // Without a usable current row, the row of the active folder is chosen whatever the step, and
    // "/tmp/x" matches "/private/tmp/x". If no folder row matches, step 1 gives the first row and
    // -1 the last. From a known row the step moves by one and stops at the ends: trash with 1
    // stays on trash. The last case shows that an active path "proj" does not match the tag of
    // that name.
    struct Case {
        std::optional<QString> from;
        int step;
        std::optional<QByteArray> active;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, 1, QByteArray("/media/v"), "vol:/media/v"},
        {std::nullopt, -1, QByteArray("/media/v"), "vol:/media/v"},
        {QString("gone"), 1, QByteArray("/tmp/x"), "fav:/private/tmp/x"},
        {std::nullopt, 1, QByteArray("/elsewhere"), "fav:/private/tmp/x"},
        {std::nullopt, -1, std::nullopt, "trash"},
        {QString("trash"), 1, std::nullopt, "trash"},
        {QString("fav:/private/tmp/x"), -1, std::nullopt, "fav:/private/tmp/x"},
        {QString("fav:/private/tmp/x"), 1, std::nullopt, "tag:proj"},
        {std::nullopt, 1, QByteArray("proj"), "fav:/private/tmp/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextKeyboardRow(c.from, c.step, e, c.active), c.expected) << c.from.value_or("-").toStdString();
    // With no rows there is nowhere to go, even when a current id is given.
    EXPECT_EQ(nextKeyboardRow(QString("x"), 1, {}, std::nullopt), std::nullopt);
}

TEST(SidebarNav, KeyMap) {
    // The keypad modifier is ignored, and Shift is accepted with Backtab, which is how Shift+Tab
    // arrives. Other modifiers on the same keys give no sidebar action, so Ctrl+Tab or Alt+Down
    // are left for others to handle.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<SidebarKey> expected;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, SidebarKey::activate},
        {Qt::Key_Enter, Qt::KeypadModifier, SidebarKey::activate},
        {Qt::Key_Up, Qt::NoModifier, SidebarKey::up},
        {Qt::Key_Down, Qt::KeypadModifier, SidebarKey::down},
        {Qt::Key_Escape, Qt::NoModifier, SidebarKey::leave},
        {Qt::Key_Tab, Qt::NoModifier, SidebarKey::leave},
        {Qt::Key_Backtab, Qt::ShiftModifier, SidebarKey::leave},
        {Qt::Key_Tab, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Down, Qt::AltModifier, std::nullopt},
        {Qt::Key_Return, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_A, Qt::NoModifier, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sidebarKeyFor(c.key, c.mods), c.expected) << c.key;
}

TEST(SidebarNav, KeysActOnTheWindow) {
    bxtest::Rig rig;
    PaneState* pane = rig.singlePane(rig.mkdir("start"));
    const QByteArray there = rig.mkdir("there");
    // Only a path; the folder is not created.
    const QByteArray gone = rig.path("gone");
    const QList<SidebarNavEntry> entries{
        folderEntry("fav:" + QFile::decodeName(gone), SidebarSection::favorites, gone),
        folderEntry("fav:" + QFile::decodeName(there), SidebarSection::favorites, there),
        {"tag:Red", SidebarSection::tags, SidebarNavTarget::toTag("Red")}};
    // The builder is not used here: no refresh is requested, and the snapshot is handed over
    // through apply, which keeps the test synchronous.
    SidebarModel model([](const SidebarModel::Inputs&) { return SidebarSnapshot{}; });
    std::optional<QString> row;
    int left = 0;
    // The count is checked once at the end, so it also proves that the earlier keys did not call
    // it.
    auto leave = [&] { ++left; };
    // With no row selected, activation reports the key as unhandled.
    EXPECT_FALSE(handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave));

    row = entries[0].id;
    EXPECT_TRUE(handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave));
    EXPECT_EQ(pane->current(), gone) << "before the first snapshot, Return navigates";
    SidebarSnapshot snap;
    snap.existingFavorites = {QFile::decodeName(there)};
    // From here the model knows which favourites exist. Only "there" is listed, so "gone" changes
    // from unknown to unavailable.
    model.apply(snap, nullptr, {});
    // Moves the pane away from "gone"; otherwise the next check could not tell a refused
    // activation from a repeated one.
    pane->navigate(rig.path("start"));
    EXPECT_TRUE(handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave));
    EXPECT_EQ(pane->current(), rig.path("start")) << "a dimmed favourite keeps the pane";
    // The text says that the folder is unavailable because it does not exist or its disk is not
    // mounted. It names the last path component, not the full path.
    EXPECT_EQ(rig.window->status(), QString("「gone」不可用：文件夹不存在，或所在磁盘未挂载"));

    // The row is passed by reference and moves to the second entry, which the next activation then
    // opens.
    EXPECT_TRUE(handleSidebarKey(SidebarKey::down, row, entries, *rig.window, model, leave));
    EXPECT_TRUE(handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave));
    EXPECT_EQ(pane->current(), there);
    EXPECT_EQ(pane->back().last(), rig.path("start")) << "history is recorded";

    row = QString("tag:Red");
    handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave);
    EXPECT_EQ(rig.window->tagFilter(), QString("Red"));
    // Activating the tag that is already the filter clears it, so the same key works as a toggle.
    handleSidebarKey(SidebarKey::activate, row, entries, *rig.window, model, leave);
    EXPECT_EQ(rig.window->tagFilter(), std::nullopt);
    EXPECT_TRUE(handleSidebarKey(SidebarKey::leave, row, entries, *rig.window, model, leave));
    EXPECT_EQ(left, 1);
}

TEST(SidebarDrop, Zones) {
    auto folder = [](const QByteArray&) { return true; };
    // Treats anything ending in .txt as a file, so a drop can mix folders and files.
    auto notFolder = [](const QByteArray& p) { return !p.endsWith(".txt"); };
    const QStringList favorites{"/a", "/b"};
    // In a row 28 high, new folders have edge bands of 28 percent: below 7.84 is before, above
    // 20.16 is after, and both limits count as into. If all paths are already favourites, with
    // "/b/" matching "/b", there is no middle band and the row splits at 14. A target that is no
    // favourite, a drop containing a file, or an empty drop gives into.
    struct Case {
        QList<QByteArray> paths;
        std::optional<int> favoriteIndex;
        double y;
        SidebarDropZone expected;
    } cases[] = {
        {{"/a", "/new"}, 0, 7.83, SidebarDropZone::before},
        {{"/a", "/new"}, 0, 7.84, SidebarDropZone::into},
        {{"/a", "/new"}, 0, 20.16, SidebarDropZone::into},
        {{"/a", "/new"}, 0, 20.17, SidebarDropZone::after},
        {{"/a", "/b/"}, 1, 13.99, SidebarDropZone::before},
        {{"/a", "/b/"}, 1, 14.0, SidebarDropZone::after},
        {{"/a", "/new"}, std::nullopt, 2, SidebarDropZone::into},
        {{"/new", "/x.txt"}, 0, 2, SidebarDropZone::into},
        {{}, 0, 2, SidebarDropZone::into},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sidebarDropZone(c.paths, c.favoriteIndex, c.y, 28, favorites, notFolder), c.expected) << c.y;
    // The band in a row of 56 reaches 15.68, so 12 is before; in a row of 28 the same position
    // would be into.
    EXPECT_EQ(sidebarDropZone({"/new"}, 0, 12, 56, favorites, folder), SidebarDropZone::before) << "scaled to the row";
    EXPECT_EQ(favoriteInsertIndex(3, SidebarDropZone::after), 4);
}

TEST(SidebarDrop, ReordersOnARealStoreAndANoOpWritesNothing) {
    QTemporaryDir tmp;
    const auto dir = std::filesystem::path(tmp.path().toStdString());
    {
        Store store(dir, QStringList{"/a", "/b", "/c"});
        store.saveFavorites();
        // "/c" is already in the list, so this moves it to index 0 and does not add a second copy.
        store.insertFavorites({"/c"}, favoriteInsertIndex(0, SidebarDropZone::before));
        // Writes must have reached the disk before a second store reads the same directory.
        store.drain();
    }
    Store second(dir);
    EXPECT_EQ(second.favorites(), QStringList({"/c", "/a", "/b"}));
    const QString file = tmp.path() + "/favorites.json";
    const QDateTime before = QFileInfo(file).lastModified();
    // Read through a temporary file object that closes at once, so the bytes are captured before
    // the store is asked to do anything.
    const QByteArray bytes = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Separates the two times, so a rewrite with identical bytes would still show in the
    // modification time.
    QThread::msleep(20);
    // "/a" is at index 1, and after row 0 also means index 1, so the order stays the same.
    second.insertFavorites({"/a"}, favoriteInsertIndex(0, SidebarDropZone::after));
    second.drain();
    EXPECT_EQ(second.favorites(), QStringList({"/c", "/a", "/b"}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(QFileInfo(file).lastModified(), before) << "a no-op writes nothing";
}
