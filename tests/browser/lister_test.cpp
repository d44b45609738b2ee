// SPDX-License-Identifier: GPL-3.0-or-later
// Directory lister: fixture folders with dot files, the ".DS_Store" habit,
// links, unknown extensions and tags; failures; cancellation; the parallel
// path for large folders; the nearest existing ancestor.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include "brindlex/loc.h"
#include "browser/filelister.h"
#include "helpers.h"
#include "testfiles.h"
#include "platform/defaults.h"
#include "platform/dirlist.h"
#include "platform/mime.h"
#include "platform/trash.h"
#include "common/display.h"
#include "platform/xattr.h"

using namespace brindlex;
using testing_support::bytesOf;
using testing_support::ShmScratch;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Builds small folders on disk, lists them through FileLister or the platform calls below it, and
// compares the items with what was written or with what the system itself reports. Listings are
// turned into maps or sets for checks by name, and into vectors where the order counts. Some tests
// change state of the whole process, namely the .DS_Store habit, the default QLocale and the xattr
// call table, and have to put it back because later tests run in the same process. Checks that
// need another user run in a forked child, which hands its result back as an exit status.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Keyed by name, so this suits folders whose names differ once decoded. Tests read it with at(),
// which throws for a missing name, so a lost item fails the test instead of yielding an empty
// FileItem.
std::map<QString, FileItem> byName(const DirectoryListing& l) {
    std::map<QString, FileItem> m;
    for (const auto& it : l.items) m[it.name] = it;
    return m;
}

// A set drops order and repeats, so it shows which names were listed, not how often or in what
// order.
std::set<QString> names(const DirectoryListing& l) {
    std::set<QString> s;
    for (const auto& it : l.items) s.insert(it.name);
    return s;
}

// The fixture folder of most lister tests.
struct Fixture {
    TempDir dir;
    // Makes eight entries without a leading dot and two with one. Tests rely on the eight, on
    // "sub" being empty, and on the exact bytes written, such as the five of "hello". Both link
    // targets are relative: "sub" resolves inside the folder, "nowhere" does not resolve at all.
    Fixture() {
        writeFile(dir / "visible.txt", "hello");
        writeFile(dir / ".hidden", "h");
        writeFile(dir / ".DS_Store", "ds");
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_symlink("sub", dir / "link-to-sub");
        std::filesystem::create_symlink("nowhere", dir / "dangling");
        writeFile(dir / "notes.xyzq", "x");
        writeFile(dir / "Makefile", "all:");
        writeFile(dir / "paper.pdf", "%PDF-1.4");
        writeFile(dir / "empty.bin", "");
    }
};

// Removes the ".DS_Store" habit again after a test.
class HabitGuard {
public:
    // Removes the key instead of writing a value, since an absent key is a case of its own. As a
    // destructor it also runs when an ASSERT leaves the test early.
    ~HabitGuard() { platform::Defaults::standard().remove("habitHideDSStore"); }
};

}  // namespace

TEST(Lister, EmptyFolderGivesNoItemsAndNoError) {
    TempDir dir;
    DirectoryListing l = FileLister::list(dir.bytes(), true);
    EXPECT_TRUE(l.items.isEmpty());
    EXPECT_FALSE(l.error);
}

TEST(Lister, HiddenFilesAndTheDSStoreHabit) {
    Fixture f;
    HabitGuard guard;
    const std::set<QString> visible = {"visible.txt", "sub", "link-to-sub", "dangling", "notes.xyzq", "Makefile",
                                       "paper.pdf", "empty.bin"};
    // An absent habit acts like true: with hidden files shown, .DS_Store stays out for both and
    // appears only for an explicit false. With hidden files off it stays out even then, because it
    // is a dot file like the others.
    struct Case {
        bool showHidden;
        std::optional<bool> habit;  // absent: key removed
        bool hiddenListed;
        bool dsStoreListed;
    } cases[] = {
        {false, std::nullopt, false, false},
        {false, false, false, false},
        {true, std::nullopt, true, false},
        {true, true, true, false},
        {true, false, true, true},
    };
    for (const auto& c : cases) {
        if (c.habit)
            platform::Defaults::standard().setBool("habitHideDSStore", *c.habit);
        else
            platform::Defaults::standard().remove("habitHideDSStore");
        DirectoryListing l = FileLister::list(f.dir.bytes(), c.showHidden);
        ASSERT_FALSE(l.error);
        std::set<QString> want = visible;
        if (c.hiddenListed) want.insert(".hidden");
        if (c.dsStoreListed) want.insert(".DS_Store");
        EXPECT_EQ(names(l), want) << "showHidden " << c.showHidden << " habit " << (c.habit ? int(*c.habit) : -1);
        // The flag follows the leading dot alone, so a listed .hidden still carries it.
        for (const auto& it : l.items) EXPECT_EQ(it.isHidden, it.name.startsWith('.'));
    }
}

TEST(Lister, FoldersCountTheirItemsAsAListingShowsThem) {
    TempDir dir;
    std::filesystem::create_directory(dir / "box");
    writeFile(dir / "box" / "a", "a");
    writeFile(dir / "box" / ".b", "b");
    std::filesystem::create_directory(dir / "box" / "c");
    // The target is relative to the link's own folder, so "box" is found beside "to-box".
    std::filesystem::create_directory_symlink("box", dir / "to-box");
    for (bool hidden : {false, true}) {
        auto m = byName(FileLister::list(dir.bytes(), hidden));
        // The box holds a, .b and the folder c: three entries with hidden files, two without. The
        // inner folder counts as one, whatever it holds.
        EXPECT_EQ(m.at("box").childCount, hidden ? 3 : 2) << hidden;
        // A link to a folder is counted through to its target.
        EXPECT_EQ(m.at("to-box").childCount, hidden ? 3 : 2) << hidden;
    }
}

TEST(Lister, ItemValuesOfTheFixture) {
    Fixture f;
    DirectoryListing l = FileLister::list(f.dir.bytes(), false);
    ASSERT_FALSE(l.error);
    auto m = byName(l);
    // The expected words go through L too, so the comparison does not depend on the interface
    // language.
    const QString folderWord = q(L("文件夹"));
    const QString fileWord = q(L("文件"));

    const FileItem& sub = m.at("sub");
    EXPECT_TRUE(sub.isDir);
    EXPECT_EQ(sub.size, 0) << "a folder has no file size of its own";
    EXPECT_EQ(sub.kind, folderWord);
    EXPECT_FALSE(sub.linkTarget());

    const FileItem& link = m.at("link-to-sub");
    EXPECT_TRUE(link.isSymlink);
    EXPECT_TRUE(link.isDir);
    ASSERT_TRUE(link.linkTarget());
    // The target is reported resolved and absolute although the link's text is just "sub".
    // canonical() is needed on this side as well, as the build tree may itself be reached through
    // a link.
    EXPECT_EQ(*link.linkTarget(), bytesOf(std::filesystem::canonical(f.dir / "sub")));
    EXPECT_EQ(link.kind, folderWord);
    EXPECT_FALSE(link.isPackage);

    const FileItem& dangling = m.at("dangling");
    EXPECT_TRUE(dangling.isSymlink);
    EXPECT_FALSE(dangling.isDir);
    EXPECT_FALSE(dangling.linkTarget());
    EXPECT_TRUE(dangling.isBrokenLink);
    EXPECT_EQ(dangling.kind, q(L("损坏的链接")));
    EXPECT_FALSE(m.at("link-to-sub").isBrokenLink);
    // Zero means an empty folder and -1 means not a folder, so the two must stay distinct.
    EXPECT_EQ(m.at("sub").childCount, 0) << "folders are counted";
    EXPECT_EQ(m.at("visible.txt").childCount, -1);
    EXPECT_EQ(dangling.size, 7) << "the link's own size: the length of its target text";

    const FileItem& txt = m.at("visible.txt");
    EXPECT_FALSE(txt.isDir);
    EXPECT_EQ(txt.size, 5);
    EXPECT_EQ(txt.url, bytesOf(f.dir / "visible.txt"));
    struct stat st;
    ASSERT_EQ(::stat((f.dir / "visible.txt").c_str(), &st), 0);
    // Seconds and nanoseconds are both added, so a listing that cut the time to whole seconds
    // would differ here.
    auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    EXPECT_EQ(txt.modified, mtime);
    EXPECT_NE(txt.created, kDistantPast);
    // In an ordinary folder the added date equals the creation date; items in the trash view carry
    // their deletion date there instead.
    EXPECT_EQ(txt.added, txt.created);
    EXPECT_FALSE(txt.isOnline);
    EXPECT_FALSE(txt.isAlias);

    // The extension is put in capitals before the translated word, and the space between them
    // belongs to the translated text.
    EXPECT_EQ(m.at("notes.xyzq").kind, QStringLiteral("XYZQ") + q(L(" 文件")));
    EXPECT_EQ(m.at("Makefile").kind, fileWord);
    // The expected text comes from the MIME layer in the interface language, since its wording
    // belongs to the system's MIME data.
    auto pdf = platform::mimeDescriptionForExtension("pdf", q(Loc::shared().language()));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(m.at("paper.pdf").kind, *pdf);
    EXPECT_EQ(m.at("empty.bin").size, 0);
}

TEST(Lister, ListingKeepsTheFileSystemOrder) {
    Fixture f;
    // Both sides read the same unchanged folder, so they should see one order. A vector is used
    // because names() would sort it away. Dot names are skipped here as the listing leaves them
    // out.
    std::vector<QString> expected;
    for (const auto& e : std::filesystem::directory_iterator(f.dir.path())) {
        std::string n = e.path().filename().native();
        if (n[0] != '.') expected.push_back(q(n));
    }
    DirectoryListing l = FileLister::list(f.dir.bytes(), false);
    std::vector<QString> got;
    for (const auto& it : l.items) got.push_back(it.name);
    EXPECT_EQ(got, expected);
}

TEST(Lister, KindTexts) {
    // A leading dot starts no extension and a final dot leaves an empty one, so both get the plain
    // file word. In "a.b.Qqzz" only the part after the last dot counts, and it comes out as QQZZ.
    struct Case {
        const char* name;
        QString kind;
    } cases[] = {
        {"Makefile", q(L("文件"))},
        {".bashrc", q(L("文件"))},
        {"trailing.", q(L("文件"))},
        {"archive.qqzz", QStringLiteral("QQZZ") + q(L(" 文件"))},
        {"a.b.Qqzz", QStringLiteral("QQZZ") + q(L(" 文件"))},
    };
    for (const auto& c : cases) EXPECT_EQ(FileLister::kindDescriptionForName(c.name), c.kind) << c.name;
    EXPECT_EQ(FileLister::pathExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(FileLister::pathExtension(".bashrc"), "");
    // Looked up once per extension: repeating adds nothing to the cache.
    KindDescriptionCache::shared().description("pdf");
    // Taken after "pdf" is cached, so at most "qqzz" can be added by the loop. The check allows
    // equality too, because the cases above already asked about qqzz names.
    std::size_t before = KindDescriptionCache::shared().size();
    for (int i = 0; i < 3; ++i) {
        KindDescriptionCache::shared().description("pdf");
        KindDescriptionCache::shared().description("qqzz");
    }
    EXPECT_LE(KindDescriptionCache::shared().size(), before + 1);
    // An unknown extension has no description, which is why such names get the text built from
    // their extension.
    EXPECT_FALSE(KindDescriptionCache::shared().description("qqzz"));
}

// The Kind column speaks the interface's language, whatever the system
// locale says (German here), and English where a type has no text in it.
TEST(Lister, KindTextsInTheInterfaceLanguage) {
    // A default-constructed QLocale is a copy of the current default, kept so that the last line
    // can put it back for later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // A regional tag falls back to its base language, so "de-CH" gives the German text, and an
    // unknown language such as "xx" gives English.
    struct Case {
        const char* language;
        const char* txt;
    } cases[] = {
        {"en", "plain text document"},
        {"zh-Hans", "纯文本文档"},
        {"de-CH", "Einfaches Textdokument"},
        {"xx", "plain text document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::mimeDescriptionForExtension("txt", c.language), QString::fromUtf8(c.txt)) << c.language;
    // With the default locale set to German, these two calls agree only if the kind text follows
    // the interface language.
    const QString interface = q(Loc::shared().language());
    EXPECT_EQ(FileLister::kindDescriptionForName("a.txt"), platform::mimeDescriptionForExtension("txt", interface));
    // The fixed English wording can be checked only when the interface is English; otherwise the
    // comparison above has to do.
    if (interface.startsWith("en")) {
        EXPECT_EQ(FileLister::kindDescriptionForName("b.txt"), "plain text document");
    }
    // The order is the order of search, from the closest region to the bare language.
    EXPECT_EQ(platform::mimeLocalesOf("zh-Hant-TW"), (QStringList{"zh_TW", "zh_HK", "zh"}));
    EXPECT_EQ(platform::mimeLocalesOf("pt-BR"), (QStringList{"pt_BR", "pt"}));
    QLocale::setDefault(before);
}

// A listing gives the items of one kind one shared kind text (a large
// folder would otherwise hold one block per item).
TEST(Lister, ItemsOfOneKindShareOneKindText) {
    TempDir dir;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.png"}) writeFile(dir / n, "x");
    std::filesystem::create_directory(dir / "sub1");
    std::filesystem::create_directory(dir / "sub2");
    auto m = byName(FileLister::list(dir.bytes(), false));
    ASSERT_EQ(m.size(), 6u);
    // Compares addresses, not texts: equal strings in separate blocks would fail. The items were
    // copied into the map by byName, so the sharing has to survive copying a FileItem as well.
    EXPECT_EQ(&m.at("a.txt").kind.get(), &m.at("b.txt").kind.get());
    EXPECT_EQ(&m.at("a.txt").kind.get(), &m.at("c.txt").kind.get());
    EXPECT_EQ(&m.at("sub1").kind.get(), &m.at("sub2").kind.get());
    EXPECT_NE(m.at("a.txt").kind, m.at("d.png").kind);
    EXPECT_FALSE(m.at("d.png").kind.isEmpty());
}

TEST(Lister, TagsSetWithSetfattrAreReadBack) {
    TempDir dir;  // below the build tree: ext4 with user attributes
    writeFile(dir / "tagged.txt", "t");
    writeFile(dir / "plain.txt", "p");
    // Written by an outside tool, so the attribute name and the comma-separated format are tested
    // apart from writeTags. The single quotes keep the shell from splitting the path at spaces.
    std::string cmd = "setfattr -n user.xdg.tags -v 'Red,Work,项目' '" + (dir / "tagged.txt").native() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "setfattr (package attr) must be installed";
    auto m = byName(FileLister::list(dir.bytes(), false));
    EXPECT_EQ(m.at("tagged.txt").tags, QStringList({"Red", "Work", "项目"}));
    EXPECT_TRUE(m.at("plain.txt").tags.isEmpty());
    // The single-item call reads tags too, not just a folder listing.
    EXPECT_EQ(FileLister::item(bytesOf(dir / "tagged.txt")).tags, QStringList({"Red", "Work", "项目"}));
}

TEST(Lister, TagLayerRoundTripAndRefusals) {
    TempDir dir;
    writeFile(dir / "f", "");
    auto w = platform::writeTags(dir / "f", {"Blue", "Green"});
    ASSERT_TRUE(w.ok()) << w.err;
    auto r = platform::readTags(dir / "f");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.tags, (std::vector<std::string>{"Blue", "Green"}));
    // A comma separates tags in the stored value, so "a,b" would come back as two tags. An empty
    // tag would vanish on reading, because parseTags drops empty parts.
    EXPECT_EQ(platform::writeTags(dir / "f", {"a,b"}).err, EINVAL);
    EXPECT_EQ(platform::writeTags(dir / "f", {""}).err, EINVAL);
    EXPECT_EQ(platform::readTags(dir / "f").tags, (std::vector<std::string>{"Blue", "Green"})) << "refusal wrote nothing";
    // An empty list takes the attribute away, so repeating the call meets a file without one.
    ASSERT_TRUE(platform::writeTags(dir / "f", {}).ok());
    EXPECT_TRUE(platform::readTags(dir / "f").tags.empty());
    EXPECT_TRUE(platform::writeTags(dir / "f", {}).ok()) << "removing an absent attribute is no error";
    EXPECT_EQ(platform::parseTags("a,,b,"), (std::vector<std::string>{"a", "b"}));
}

TEST(Lister, UnsupportedTagsAreAPerItemMatter) {
    Fixture f;
    // A reference to the table used by the whole process. The fake stays in force until
    // resetXattrSyscalls(), so the reset comes straight after the call under test and before the
    // checks.
    auto& calls = platform::xattrSyscalls();
    calls.lgetxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
        errno = ENOTSUP;
        return -1;
    };
    DirectoryListing l = FileLister::list(f.dir.bytes(), false);
    platform::resetXattrSyscalls();
    EXPECT_FALSE(l.error);
    // The eight entries without a leading dot: refused tags cost no item and do not fail the
    // listing.
    EXPECT_EQ(l.items.size(), 8);
    for (const auto& it : l.items) EXPECT_TRUE(it.tags.isEmpty());

    calls.lgetxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
        errno = EPERM;
        return -1;
    };
    // A refusal with EPERM counts as unsupported just as ENOTSUP does.
    auto r = platform::readTags(f.dir / "visible.txt");
    platform::resetXattrSyscalls();
    EXPECT_TRUE(r.unsupported());
}

// The tags of a listing made without them, read afterwards, are the tags a
// listing reads itself: for a folder, a link, a name that is not UTF-8, and
// on the threads of a large folder.
TEST(Lister, TagsReadLaterAreTheTagsOfTheListing) {
    // The first round stays with a handful of entries; the second adds twice the parallel
    // threshold, so the same comparison also covers the threaded path.
    for (const int extra : {0, 2 * static_cast<int>(FileLister::kParallelThreshold)}) {
        TempDir dir;  // below the build tree: ext4 with user attributes
        writeFile(dir / "tagged.txt", "t");
        writeFile(dir / "plain.txt", "p");
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_symlink("tagged.txt", dir / "link");
        // The byte e9 is not valid UTF-8 on its own, so turning the name into a QString loses it.
        // Tags must therefore be matched by the raw bytes of the url.
        const std::filesystem::path latin1 = dir / std::string("caf\xe9.txt");
        writeFile(latin1, "c");
        ASSERT_TRUE(platform::writeTags(dir / "tagged.txt", {"Red", "Work"}).ok());
        ASSERT_TRUE(platform::writeTags(dir / "sub", {"Blue"}).ok());
        ASSERT_TRUE(platform::writeTags(latin1, {"项目"}).ok());
        // Counts tagged.txt, sub and the Latin-1 file. The link is not among them, although its
        // target has tags, because a link does not take over the tags of its target.
        int tagged = 3;
        for (int i = 0; i < extra; ++i) {
            writeFile(dir / ("many " + std::to_string(i)), "");
            // Tags entries 7, 507, 1007 and so on, spread over the folder so that different parts
            // of a split listing contain some. Only successful writes are counted.
            if (i % 500 == 7 && platform::writeTags(dir / ("many " + std::to_string(i)), {"Gray"}).ok()) ++tagged;
        }
        const DirectoryListing now = FileLister::list(dir.bytes(), false);
        DirectoryListing later = FileLister::list(dir.bytes(), false, {}, FileLister::TagReading::later);
        EXPECT_FALSE(now.tagsLater);
        ASSERT_TRUE(later.tagsLater);
        ASSERT_EQ(later.items.size(), now.items.size());
        // Until applyTags runs, the items carry no tags; tagsLater is what tells this apart from a
        // folder without tags.
        for (const FileItem& it : later.items) EXPECT_TRUE(it.tags.isEmpty()) << it.url.constData();

        const QHash<QByteArray, QStringList> tags = FileLister::readTags(later.items);
        EXPECT_EQ(tags.size(), tagged) << "only tagged items are named";
        EXPECT_EQ(tags.value(bytesOf(latin1)), QStringList{"项目"});
        FileLister::applyTags(later.items, tags);
        // Keyed by url rather than name, so the Latin-1 file keeps an exact key. Untagged items
        // are compared too, which would show tags put on the wrong item.
        std::map<QByteArray, QStringList> expected, got;
        for (const FileItem& it : now.items) expected[it.url] = it.tags;
        for (const FileItem& it : later.items) got[it.url] = it.tags;
        EXPECT_EQ(got, expected) << extra << " more entries";
    }
}

// Where the file system holds no user attributes the late read finds no
// tags and no error; a file's refusal spares the folder's other files the
// call, but a folder (maybe another volume's mount point) is still asked.
TEST(Lister, TagsReadLaterWhereTheFileSystemHoldsNone) {
    // Runs only when a second volume can be used. The folder is not a TempDir, so it is removed by
    // hand at the end of the block.
    if (auto shm = testfiles::secondVolumeFolder("bx-tags")) {
        writeFile(*shm / "a.txt", "a");
        std::filesystem::create_directory(*shm / "sub");
        DirectoryListing l = FileLister::list(bytesOf(*shm), false, {}, FileLister::TagReading::later);
        EXPECT_FALSE(l.error);
        EXPECT_EQ(l.items.size(), 2);
        EXPECT_TRUE(FileLister::readTags(l.items).isEmpty());
        std::filesystem::remove_all(*shm);
    }

    Fixture f;
    DirectoryListing l = FileLister::list(f.dir.bytes(), false, {}, FileLister::TagReading::later);
    // Static, because a lambda without captures can still reach it, and atomic, because the reads
    // may come from several threads. A static keeps its value when the test is repeated, hence the
    // reset on the next line.
    static std::atomic<int> fileCalls{0};
    fileCalls = 0;
    auto& calls = platform::xattrSyscalls();
    calls.lgetxattr = [](const char* path, const char*, void* value, size_t size) -> ssize_t {
        const std::string p(path);
        // The slash is part of the comparison, so "sub" matches and "link-to-sub" does not. The
        // size check keeps the four bytes inside the caller's buffer.
        if (p.size() > 4 && p.compare(p.size() - 4, 4, "/sub") == 0 && size >= 4) {
            std::memcpy(value, "Blue", 4);
            return 4;
        }
        ++fileCalls;
        errno = ENOTSUP;
        return -1;
    };
    const QHash<QByteArray, QStringList> tags = FileLister::readTags(l.items);
    platform::resetXattrSyscalls();
    EXPECT_EQ(tags, (QHash<QByteArray, QStringList>{{bytesOf(f.dir / "sub"), QStringList{"Blue"}}}));
    // The fixture has seven listed entries besides sub, so asking each of them would give at least
    // seven calls.
    EXPECT_LT(fileCalls.load(), 3) << "the refusing folder's files are not asked one by one";
}

TEST(Lister, Failures) {
    TempDir dir;
    writeFile(dir / "file", "x");
    // A path that is a file rather than a folder is reported as not found, the same as one that
    // does not exist.
    struct Case {
        std::filesystem::path folder;
        DirectoryListError::Kind kind;
    } cases[] = {
        {dir / "missing", DirectoryListError::Kind::notFound},
        {dir / "file", DirectoryListError::Kind::notFound},  // ENOTDIR
    };
    for (const auto& c : cases) {
        DirectoryListing l = FileLister::list(bytesOf(c.folder), true);
        ASSERT_TRUE(l.error) << c.folder;
        EXPECT_EQ(l.error->kind, c.kind) << c.folder;
        EXPECT_TRUE(l.items.isEmpty());
    }
}

// Root passes every permission check, so a child drops to nobody first.
TEST(Lister, UnreadableFolderIsPermissionDenied) {
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    writeFile(dir / "locked" / "secret", "s");
    ::chmod((dir / "locked").c_str(), 0700);
    ::chmod(dir.path().c_str(), 0755);
    // Every folder above has to let others search it. Otherwise the child would be stopped on the
    // way, and the error would say nothing about the locked folder. The walk ends before the root
    // folder.
    for (auto p = dir.path().parent_path(); p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) GTEST_SKIP() << "an ancestor is not searchable";
    }
    std::string folder = (dir / "locked").native();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Status 100 is kept for a failure here.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        platform::DirListOptions o;
        auto out = platform::listDirectory(folder, o, {}, [](std::size_t, const platform::DirEntry&) {});
        // The errno value travels as the exit status, which holds only eight bits; 101 stands for
        // success or a value that does not fit below 100. _exit runs no destructors, so the child
        // leaves the parent's TempDir alone.
        _exit(out.err > 0 && out.err < 100 ? out.err : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    int err = WEXITSTATUS(status);
    ASSERT_NE(err, 100) << "could not drop privileges";
    EXPECT_EQ(err, EACCES);
    // The child returns just the number, so turning it into an error kind is tested here in the
    // parent.
    EXPECT_EQ(DirectoryListError::from(err, QByteArray::fromStdString(folder)).kind,
              DirectoryListError::Kind::permissionDenied);
}

// Folders are opened without touching their access times where that is
// allowed; a user who does not own them still sees their counts.
TEST(Lister, FoldersOfAnotherOwnerAreCountedToo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders another user can read but does not own";
    TempDir dir;
    for (auto p = dir.path().parent_path(); p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) GTEST_SKIP() << "an ancestor is not searchable";
    }
    ::chmod(dir.path().c_str(), 0755);
    for (const char* box : {"one", "two"}) {
        std::filesystem::create_directory(dir / box);
        writeFile(dir / box / "a", "a");
        writeFile(dir / box / "b", "b");
    }
    const QByteArray folder = dir.bytes();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        const DirectoryListing l = FileLister::list(folder, false);
        int counted = 0;
        // Each comparison adds 0 or 1, so the status is the number of folders whose two files were
        // counted. A listing that failed gives 0, and no count can reach 100.
        for (const FileItem& it : l.items) counted += it.childCount == 2;
        _exit(counted);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 2) << "both folders counted";
}

TEST(Lister, Cancellation) {
    TempDir dir;
    // 700 entries are more than two blocks of 256, so a listing that ignored the callback would
    // return clearly more than the cancelled one.
    for (int i = 0; i < 700; ++i) writeFile(dir / ("f" + std::to_string(i)), "");
    // The callback is asked before the first entry is taken. Giving up is no error: the result is
    // just empty.
    DirectoryListing none = FileLister::list(dir.bytes(), false, [] { return true; });
    EXPECT_TRUE(none.items.isEmpty());
    EXPECT_FALSE(none.error);

    std::atomic<int> polls{0};
    // The first poll makes the counter 1 and lets the listing go on; the second makes it 2 and
    // stops it. What was read up to then is kept.
    DirectoryListing part = FileLister::list(dir.bytes(), false, [&] { return ++polls > 1; });
    EXPECT_FALSE(part.error);
    EXPECT_EQ(part.items.size(), 256) << "one block of 256 entries before the second poll";
    EXPECT_EQ(polls.load(), 2);
    // Entries of a cancelled listing are complete items, not blank places.
    for (const auto& it : part.items) EXPECT_FALSE(it.url.isEmpty());
}

TEST(Lister, LargeFolderListsEveryEntryInOrder) {
    TempDir dir;
    const int n = static_cast<int>(FileLister::kParallelThreshold) + 900;
    // Sizes run from 0 to 6 bytes in turn, so neighbours differ, and a result stored in its
    // neighbour's place would show up in the size check.
    for (int i = 0; i < n; ++i) writeFile(dir / ("item" + std::to_string(i) + ".txt"), std::string(i % 7, 'x'));
    std::filesystem::create_symlink("item1.txt", dir / "zlink");
    std::vector<std::string> order;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) order.push_back(e.path().filename().native());
    DirectoryListing l = FileLister::list(dir.bytes(), false);
    ASSERT_FALSE(l.error);
    // The counts must agree before the loop, which indexes the items by positions taken from the
    // other list.
    ASSERT_EQ(l.items.size(), static_cast<qsizetype>(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        const FileItem& it = l.items[static_cast<qsizetype>(i)];
        ASSERT_EQ(it.name.toStdString(), order[i]);
        ASSERT_EQ(it.url, bytesOf(dir / order[i]));
        if (order[i] == "zlink") {
            EXPECT_TRUE(it.isSymlink);
        } else {
            // For "item123.txt" the text from position 4 is "123.txt"; stoi stops at the dot and
            // gives 123, so the expected size is 123 % 7 = 4. The link's name has no number there
            // and would make stoi throw, hence its own branch.
            int idx = std::stoi(order[i].substr(4));
            ASSERT_EQ(it.size, idx % 7) << order[i];
        }
    }
}

TEST(Lister, SingleItemOfAMissingPathHasDefaults) {
    TempDir dir;
    // With nothing on disk, the name and the kind still come from the path text, while dates and
    // size keep their defaults.
    FileItem it = FileLister::item(bytesOf(dir / "gone.qqzz"));
    EXPECT_EQ(it.name, "gone.qqzz");
    EXPECT_EQ(it.size, 0);
    EXPECT_EQ(it.modified, kDistantPast);
    EXPECT_EQ(it.created, kDistantPast);
    EXPECT_EQ(it.added, kDistantPast);
    EXPECT_FALSE(it.isDir);
    EXPECT_FALSE(it.isSymlink);
    EXPECT_EQ(it.kind, QStringLiteral("QQZZ") + q(L(" 文件")));

    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_symlink(dir / "real", dir / "alias");
    FileItem link = FileLister::item(bytesOf(dir / "alias"));
    EXPECT_TRUE(link.isDir);
    EXPECT_TRUE(link.isSymlink);
    ASSERT_TRUE(link.linkTarget());
    EXPECT_EQ(*link.linkTarget(), bytesOf(std::filesystem::canonical(dir / "real")));
    // A trailing slash is not part of the name, but for the root folder the slash is all there is
    // and stays.
    FileItem slash = FileLister::item(bytesOf(dir / "real") + "/");
    EXPECT_EQ(slash.name, "real");
    EXPECT_TRUE(slash.isDir);
    EXPECT_EQ(FileLister::item("/").name, "/");
    EXPECT_TRUE(FileLister::item("/").isDir);
}

TEST(Lister, NearestExistingAncestor) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a" / "b");
    writeFile(dir / "a" / "file.txt", "x");
    // The path itself does not count even when it exists: a file gives its folder, and "a/b/"
    // gives "a". Missing steps are climbed over, so "a/gone/deeper" also ends at "a". The root has
    // nothing above it and gives itself.
    struct Case {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"/", "/"},
        {"/no-such-root-brindlex/x/y", "/"},
        {bytesOf(dir / "a" / "file.txt"), bytesOf(dir / "a")},
        {bytesOf(dir / "a" / "gone" / "deeper"), bytesOf(dir / "a")},
        {bytesOf(dir / "a" / "b" / "." / "c"), bytesOf(dir / "a" / "b")},
        {bytesOf(dir / "a" / "b") + "/", bytesOf(dir / "a")},
    };
    for (const auto& c : cases) EXPECT_EQ(FileLister::nearestExistingAncestor(c.in), c.out) << c.in.toStdString();
}

namespace {

// The Trash view holds what every trash of the user holds, as emptying it
// removes: the home trash and a second volume's $topdir/.Trash-$uid
// (/dev/shm here), each item with its origin and deletion date.
TEST(Lister, TheTrashListsEveryTrashWithOriginsAndDates) {
    TempDir dir;
    ShmScratch shm(dir.path());
    if (!shm.problem.empty()) GTEST_SKIP() << shm.problem;
    const std::filesystem::path away = shm.folder;
    writeFile(dir / "here.txt", "h");
    writeFile(away / "away.txt", "a");
    const platform::TrashResult h = platform::trashItem(dir / "here.txt");
    const platform::TrashResult a = platform::trashItem(away / "away.txt");
    // Noted before the assertion below, which may leave the test; the scratch destructor then
    // still removes the item and its .trashinfo file.
    if (!a.trashed.empty()) shm.trashed.push_back(a.trashed);
    ASSERT_TRUE(h.ok() && a.ok());
    // Different parents show that two trashes are really in play; with one trash the rest would
    // prove nothing about joining them.
    ASSERT_NE(h.trashed.parent_path(), a.trashed.parent_path());

    const DirectoryListing l = FileLister::list(trashPath(), false);
    ASSERT_FALSE(l.error);
    // Keyed by url, since two trashes may hold items of the same name.
    std::map<QByteArray, FileItem> byUrl;
    for (const FileItem& it : l.items) byUrl[it.url] = it;
    const auto now = std::chrono::system_clock::now();
    for (const auto& [trashed, origin] : {std::pair{h.trashed, dir / "here.txt"}, std::pair{a.trashed, away / "away.txt"}}) {
        auto it = byUrl.find(bytesOf(trashed));
        ASSERT_NE(it, byUrl.end()) << trashed;
        EXPECT_EQ(it->second.trashOrigin(), bytesOf(origin));
        // The added date is the deletion date here. The margin covers the whole seconds of
        // .trashinfo dates and a slow run.
        EXPECT_LT(std::chrono::abs(it->second.added - now), std::chrono::minutes(2));
    }
    // Another folder of a trash is listed as it is.
    const DirectoryListing other = FileLister::list(bytesOf(a.trashed.parent_path()), false);
    // Origins belong to the trash view alone: listed by its own path, the same folder gives plain
    // items, although the .trashinfo files are there.
    for (const FileItem& it : other.items) EXPECT_FALSE(it.trashOrigin());
}

}  // namespace
