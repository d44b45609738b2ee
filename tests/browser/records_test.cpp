// SPDX-License-Identifier: GPL-3.0-or-later
// Browser records: raw strings, item equality, and the classification of
// listing failures (errno mapping and the vanished-volume rule).
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "brindlex/result.h"
#include "browser/filelister.h"
#include "browser/records.h"
#include "helpers.h"
#include "platform/volumes.h"

using namespace brindlex;
using K = DirectoryListError::Kind;
using testing_support::processRoot;

TEST(Records, RawStringsAreExactAndCaseSensitive) {
    EXPECT_EQ(viewModeFromRaw(u"list"), ViewMode::list);
    EXPECT_EQ(paneLayoutFromRaw(u"triPin"), PaneLayout::triPin);
    EXPECT_EQ(sortKeyFromRaw(u"modified"), SortKey::modified);
    for (const char16_t* bad : {u"List", u"LIST", u"tripin", u"TriPin", u"", u"name "}) {
        EXPECT_FALSE(viewModeFromRaw(bad)) << QString::fromUtf16(bad).toStdString();
        EXPECT_FALSE(paneLayoutFromRaw(bad));
        EXPECT_FALSE(sortKeyFromRaw(bad));
    }
    for (SortKey k : {SortKey::name, SortKey::size, SortKey::kind, SortKey::date, SortKey::modified, SortKey::added,
                      SortKey::location})
        EXPECT_EQ(sortKeyFromRaw(rawValue(k)), k);
    ASSERT_EQ(allPaneLayouts().size(), 4u);
    EXPECT_EQ(rawValue(allPaneLayouts()[2]), "triPin");
    EXPECT_EQ(slotCount(PaneLayout::quad), 4);
    EXPECT_EQ(slotCount(PaneLayout::single), 1);
}

TEST(Records, ItemEqualityCoversEveryField) {
    FileItem a;
    a.url = "/x/a";
    a.name = "a";
    a.tags = {"Red", "Blue"};
    FileItem b = a;
    EXPECT_EQ(a, b);
    b.setFolderSize(0);
    EXPECT_NE(a, b) << "absent and present folder sizes differ";
    b = a;
    b.tags = {"Blue", "Red"};
    EXPECT_NE(a, b) << "tag order matters";
    b = a;
    b.setLinkTarget(QByteArray("/y"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), QByteArray("/x/a"));
}

// The flags are bits side by side: each one is set, read and compared on its
// own, and none of them moves another or the folder's entry count.
TEST(Records, EachFlagIsItsOwnBit) {
    struct Flag {
        const char* what;  // bit-fields have no member pointers: set and read through the lambdas
        std::function<void(FileItem&, bool)> set;
        std::function<bool(const FileItem&)> get;
    };
    const Flag flags[] = {
        {"isDir", [](FileItem& i, bool v) { i.isDir = v; }, [](const FileItem& i) { return i.isDir; }},
        {"isHidden", [](FileItem& i, bool v) { i.isHidden = v; }, [](const FileItem& i) { return i.isHidden; }},
        {"isAlias", [](FileItem& i, bool v) { i.isAlias = v; }, [](const FileItem& i) { return i.isAlias; }},
        {"isOnline", [](FileItem& i, bool v) { i.isOnline = v; }, [](const FileItem& i) { return i.isOnline; }},
        {"isPackage", [](FileItem& i, bool v) { i.isPackage = v; },
         [](const FileItem& i) { return i.isPackage; }},
        {"isSymlink", [](FileItem& i, bool v) { i.isSymlink = v; },
         [](const FileItem& i) { return i.isSymlink; }},
        {"isBrokenLink", [](FileItem& i, bool v) { i.isBrokenLink = v; },
         [](const FileItem& i) { return i.isBrokenLink; }},
        {"accept", [](FileItem& i, bool v) { i.accept = v; }, [](const FileItem& i) { return i.accept; }},
        {"organizing", [](FileItem& i, bool v) { i.organizing = v; },
         [](const FileItem& i) { return i.organizing; }},
    };
    for (bool others : {false, true}) {
        FileItem base;
        base.childCount = 7;
        for (const Flag& f : flags) f.set(base, others);
        for (const Flag& f : flags) {
            FileItem one = base;
            f.set(one, !others);
            EXPECT_NE(one, base) << f.what;
            EXPECT_EQ(f.get(one), !others) << f.what;
            for (const Flag& g : flags)
                if (&g != &f) {
                    EXPECT_EQ(g.get(one), others) << f.what << " moved " << g.what;
                }
            EXPECT_EQ(one.childCount, 7) << f.what;
        }
    }
    FileItem counted;
    counted.childCount = -1;
    FileItem big = counted;
    big.childCount = std::numeric_limits<qint32>::max();
    EXPECT_NE(big, counted);
    EXPECT_FALSE(big.isDir || big.organizing);
}

// The kind text and the tags are one pointer each: they read, compare and
// copy as the text and the list they hold, an empty one holds nothing, and
// equal values from different blocks are equal.
TEST(Records, KindAndTagsReadAsTheirValues) {
    FileItem a;
    EXPECT_TRUE(a.kind.isEmpty());
    EXPECT_TRUE(a.tags.isEmpty());
    EXPECT_EQ(a.kind.get(), QString());
    EXPECT_EQ(a.tags.get(), QStringList());
    a.kind = QStringLiteral("plain text document");
    a.tags = {"Red", "Work"};
    FileItem b = a;
    EXPECT_EQ(&a.kind.get(), &b.kind.get()) << "a copy shares the kind's block";
    EXPECT_EQ(&a.tags.get(), &b.tags.get());
    b.kind = QStringLiteral("plain text document");  // a block of its own, the same text
    b.tags = QStringList{"Red", "Work"};
    EXPECT_NE(&a.kind.get(), &b.kind.get());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.kind == "plain text document");
    EXPECT_TRUE(QStringLiteral("plain text document") == a.kind);
    EXPECT_TRUE(a.tags.contains(QStringLiteral("Work")));
    EXPECT_EQ(a.tags.size(), 2);
    QStringList seen;
    for (const QString& t : a.tags) seen << t;
    EXPECT_EQ(seen, (QStringList{"Red", "Work"}));
    b.tags = QStringList{"Red"};
    EXPECT_EQ(a.tags.get(), (QStringList{"Red", "Work"})) << "changing a copy leaves the original";
    EXPECT_NE(a, b);
    b = a;
    b.kind = QStringLiteral("");
    b.tags = QStringList();
    EXPECT_TRUE(b.kind.isEmpty());
    EXPECT_TRUE(b.tags.isEmpty());
    EXPECT_EQ(b.kind, FileItem().kind) << "an empty text is no text";
    EXPECT_EQ(b.tags, FileItem().tags);
}

// The organise fields and a link's folder live in a block that copies share
// until one of them changes it.
TEST(Records, RarelySetFieldsAreCopiedOnWriteAndCompared) {
    FileItem base;
    base.url = "/x/a";
    base.name = "a";
    base.setSuggestion(QStringLiteral("b"));
    struct Case {
        const char* what;
        std::function<void(FileItem&)> change;
        std::function<void(FileItem&)> undo;
    };
    const Case cases[] = {
        {"suggestion", [](FileItem& i) { i.setSuggestion(QStringLiteral("c")); },
         [](FileItem& i) { i.setSuggestion(QStringLiteral("b")); }},
        {"conf", [](FileItem& i) { i.setConf(QStringLiteral("low")); }, [](FileItem& i) { i.setConf(noConfidence()); }},
        {"reason", [](FileItem& i) { i.setReason(QStringLiteral("why")); }, [](FileItem& i) { i.setReason({}); }},
        {"linkTarget", [](FileItem& i) { i.setLinkTarget(QByteArray("/t")); },
         [](FileItem& i) { i.setLinkTarget(std::nullopt); }},
        {"folderSize -1", [](FileItem& i) { i.setFolderSize(-1); }, [](FileItem& i) { i.setFolderSize(std::nullopt); }},
    };
    for (const Case& c : cases) {
        FileItem copy = base;
        c.change(copy);
        EXPECT_NE(copy, base) << c.what;
        EXPECT_EQ(base.suggestion(), QStringLiteral("b")) << c.what << ": the original keeps its block";
        EXPECT_EQ(base.conf(), noConfidence()) << c.what;
        EXPECT_FALSE(base.linkTarget()) << c.what;
        EXPECT_FALSE(base.folderSize()) << c.what;
        c.undo(copy);
        EXPECT_EQ(copy, base) << c.what << ": equal by value after the change is undone";
    }
    // Clearing every rare field makes the item equal to one that never had any.
    FileItem cleared = base;
    cleared.setSuggestion(std::nullopt);
    FileItem plain;
    plain.url = "/x/a";
    plain.name = "a";
    EXPECT_EQ(cleared, plain);
    EXPECT_EQ(cleared.conf(), QStringLiteral("—"));
}

TEST(Records, FreshItemHasOrganiseDefaults) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "f.txt", "abc");
    FileItem it = FileLister::item(testing_support::bytesOf(dir / "f.txt"));
    EXPECT_EQ(it.conf(), QStringLiteral("—"));
    EXPECT_EQ(it.reason(), QString());
    EXPECT_FALSE(it.suggestion());
    EXPECT_FALSE(it.folderSize());
    EXPECT_FALSE(it.accept);
    EXPECT_FALSE(it.organizing);
}

TEST(Records, LoadPhaseEquality) {
    EXPECT_EQ(LoadPhase::loading(), LoadPhase::loading());
    EXPECT_NE(LoadPhase::loading(), LoadPhase::loaded());
    EXPECT_EQ(LoadPhase::failed(DirectoryListError::of(K::notFound)), LoadPhase::failed(DirectoryListError::of(K::notFound)));
    EXPECT_NE(LoadPhase::failed(DirectoryListError::otherError("a")), LoadPhase::failed(DirectoryListError::otherError("b")));
    EXPECT_NE(LoadPhase::failed(DirectoryListError::of(K::notFound)),
              LoadPhase::failed(DirectoryListError::of(K::permissionDenied)));
}

// errno values outside any volume folder.
TEST(Records, ErrnoClassification) {
    struct Case {
        int code;
        K kind;
    } cases[] = {
        {EPERM, K::permissionDenied},       {EACCES, K::permissionDenied},
        {ENXIO, K::volumeUnavailable},      {ENODEV, K::volumeUnavailable},
        {ENOMEDIUM, K::volumeUnavailable},  {EIO, K::temporarilyUnavailable},
        {ETIMEDOUT, K::temporarilyUnavailable}, {EHOSTDOWN, K::temporarilyUnavailable},
        {EHOSTUNREACH, K::temporarilyUnavailable}, {ENOTCONN, K::temporarilyUnavailable},
        {ESTALE, K::temporarilyUnavailable}, {ENETDOWN, K::temporarilyUnavailable},
        {ENETUNREACH, K::temporarilyUnavailable}, {ECONNRESET, K::temporarilyUnavailable},
        {ENOENT, K::notFound},              {ENOTDIR, K::notFound},
        {ELOOP, K::other},                  {ENAMETOOLONG, K::other},
    };
    const QByteArray folder = "/srv/data/projects";
    for (const auto& c : cases) {
        DirectoryListError e = DirectoryListError::from(c.code, folder);
        EXPECT_EQ(e.kind, c.kind) << "errno " << c.code;
        if (c.kind == K::other) {
            EXPECT_FALSE(e.text.isEmpty());
            EXPECT_EQ(e.text.toStdString(), Error::system(c.code, folder.toStdString()).description());
        }
    }
}

// The gvfs folder below XDG_RUNTIME_DIR stands in for a volume folder that a
// test may create and remove.
TEST(Records, VanishedVolume) {
    std::filesystem::path gvfs = processRoot() / "runtime" / "gvfs";
    std::filesystem::path share = gvfs / "smb-share:server=nas,share=docs";
    std::filesystem::create_directories(share);
    const QByteArray deep = testing_support::bytesOf(share / "a" / "b");

    EXPECT_EQ(DirectoryListError::from(ENOENT, deep).kind, K::notFound) << "mount point still there";
    EXPECT_EQ(DirectoryListError::from(EIO, deep).kind, K::temporarilyUnavailable);
    EXPECT_EQ(DirectoryListError::from(EACCES, deep).kind, K::permissionDenied);

    std::filesystem::remove_all(share);
    EXPECT_EQ(DirectoryListError::from(ENOENT, deep).kind, K::volumeUnavailable);
    EXPECT_EQ(DirectoryListError::from(ENOTDIR, deep).kind, K::volumeUnavailable);
    EXPECT_EQ(DirectoryListError::from(EIO, deep).kind, K::volumeUnavailable);
    EXPECT_EQ(DirectoryListError::from(EACCES, deep).kind, K::permissionDenied) << "permission comes first";
    EXPECT_EQ(DirectoryListError::from(ENOENT, testing_support::bytesOf(gvfs)).kind, K::notFound)
        << "the volume folder itself never counts as a gone volume";
}

TEST(Records, ConventionalMountPoints) {
    struct Case {
        const char* path;
        const char* mount;  // nullptr: none
    } cases[] = {
        {"/media/brindlex-test/USB STICK/a/b", "/media/brindlex-test/USB STICK"},
        {"/media/brindlex-test/USB", "/media/brindlex-test/USB"},
        {"/run/media/brindlex-test/disk/x", "/run/media/brindlex-test/disk"},
        {"/mnt/backup/2024", "/mnt/backup"},
        {"/mnt", nullptr},
        {"/media/brindlex-test", nullptr},
        {"/media/someone-else/x/y", nullptr},
        {"/home/u/mnt/x", nullptr},
        {"/mnt/../etc/x", nullptr},
    };
    for (const auto& c : cases) {
        auto m = platform::conventionalMountPoint(c.path);
        if (c.mount) {
            ASSERT_TRUE(m) << c.path;
            EXPECT_EQ(m->native(), c.mount);
        } else {
            EXPECT_FALSE(m) << c.path;
        }
    }
}
