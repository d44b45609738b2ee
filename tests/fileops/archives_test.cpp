// SPDX-License-Identifier: GPL-3.0-or-later
// Running tools for file tasks and the archives made and unpacked with the
// real zip, bsdtar and gzip: archive names, the results' names, refusals,
// member names that try to leave the unpacking folder, foreign owners,
// cancelling, and that no hidden item is ever left behind.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileops/archives.h"
#include "fileops/runtool.h"
#include "fileops/templedger.h"
#include "common/loctext.h"
#include "platform/spawn.h"
#include "support.h"

using namespace brindlex;
using namespace brindlex::FileOps;
using namespace fileops_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a shell script in `folder` (fixtures only); its standard output.
std::string shell(const fs::path& folder, const std::string& script) {
    platform::RunOptions o;
    o.workingDirectory = folder;
    // A failing script marks the test as failed but does not stop it, and the output is returned
    // all the same. Callers can therefore use this both for building fixtures and for comparing
    // what a listing tool prints.
    const auto r = platform::runProcess("/bin/sh", {"-c", script}, o);
    EXPECT_TRUE(r.succeeded()) << script << ": " << r.lastErrorLine;
    return r.output;
}

// A file with its missing folders.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    put(p, text);
}

// The names in the folder, hidden ones too.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    // directory_iterator yields dot files but not "." and "..", and does not enter subfolders, so
    // the set can be compared with an exact list of names.
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Looks for the ".bx-" prefix of the staging items, directly in the folder only. The tests call it
// after successes, failures and cancels alike.
bool anyHiddenTemporary(const fs::path& folder) {
    for (const auto& n : namesIn(folder))
        if (n.rfind(".bx-", 0) == 0) return true;
    return false;
}

// A success gives an empty string, so a test that expects a refusal text fails on the comparison
// instead of dereferencing an empty optional.
QString reason(const std::optional<FileOpError>& e) { return e ? errorMessage(*e) : QString(); }

TEST(ArchiveKind, BySuffixInOrder) {
    // The longer suffix is tried first: "Backup.TAR.GZ" gives "tar.gz", not "gz", with the suffix
    // in lower case and the base name as written. A suffix counts only if something stands before
    // it, so ".tar.gz" falls through to "gz" with the base ".tar", and ".zip" matches nothing.
    struct Case {
        const char* name;
        std::optional<ArchiveKind> kind;
        const char* base;
        const char* suffix;
    } cases[] = {
        {"Photos.zip", ArchiveKind::zip, "Photos", "zip"},
        {"Backup.TAR.GZ", ArchiveKind::tar, "Backup", "tar.gz"},
        {"a.tar.bz2", ArchiveKind::tar, "a", "tar.bz2"},
        {"a.tar.xz", ArchiveKind::tar, "a", "tar.xz"},
        {"a.tgz", ArchiveKind::tar, "a", "tgz"},
        {"a.tbz2", ArchiveKind::tar, "a", "tbz2"},
        {"a.tbz", ArchiveKind::tar, "a", "tbz"},
        {"a.txz", ArchiveKind::tar, "a", "txz"},
        {"a.tar", ArchiveKind::tar, "a", "tar"},
        {"notes.txt.gz", ArchiveKind::gzipFile, "notes.txt", "gz"},
        {"a.gz", ArchiveKind::gzipFile, "a", "gz"},
        {".tar.gz", ArchiveKind::gzipFile, ".tar", "gz"},
        {".zip", std::nullopt, "", ""},
        {"x.rar", std::nullopt, "", ""},
        {"zip", std::nullopt, "", ""},
        {"a.zip.txt", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const auto k = archiveKind(QByteArray("/f/") + c.name);
        // Compared with ASSERT because the lines below dereference both optionals. Rows that
        // expect no kind end at the `continue`.
        ASSERT_EQ(k.has_value(), c.kind.has_value()) << c.name;
        if (!k) continue;
        EXPECT_EQ(k->kind, *c.kind) << c.name;
        EXPECT_EQ(k->baseName, QByteArray(c.base)) << c.name;
        EXPECT_EQ(k->suffix, QByteArray(c.suffix)) << c.name;
    }
}

TEST(ToolError, Table) {
    // The cancelled flag outranks everything else, even status 0 with a message. Without it the
    // tool's message is used with the exit code appended, or the code alone when there is no
    // message.
    EXPECT_EQ(toolError(0, QStringLiteral("x"), true), FileOpError::cancelled());
    EXPECT_EQ(toolError(9, QString(), true), FileOpError::cancelled());
    EXPECT_EQ(toolError(2, QStringLiteral("bad member"), false), FileOpError::failed(QStringLiteral("bad member（退出码 2）")));
    EXPECT_EQ(toolError(12, QString(), false), FileOpError::failed(QStringLiteral("工具退出码 12")));
    EXPECT_EQ(toolError(-1, QStringLiteral("gone"), false), FileOpError::failed(QStringLiteral("gone（退出码 -1）")));
}

TEST(RunTool, StatusMessageAndFailedStart) {
    // The message is the last line of standard error, so "one" is dropped and "last" is kept, next
    // to the exit status 4.
    const auto r = runTool("/bin/sh", {"-c", "echo one >&2; echo last >&2; exit 4"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.message, QStringLiteral("last"));
    EXPECT_FALSE(r.cancelled);
    const auto killed = runTool("/bin/sh", {"-c", "kill -9 $$"});
    // A tool ended by a signal is reported the way a shell does it, as 128 plus the signal number:
    // 137 for signal 9.
    EXPECT_EQ(killed.status, 128 + 9);
    const auto missing = runTool("/no/such/tool", {});
    // A tool that cannot be started gives status -1 with an explanation, not an exception, and is
    // not mistaken for a cancelled one.
    EXPECT_EQ(missing.status, -1);
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_FALSE(missing.cancelled);
    // The working folder and the locale the tools run in.
    EXPECT_EQ(runTool("/bin/sh", {"-c", "pwd >&2"}, "/usr").message, QStringLiteral("/usr"));
    EXPECT_EQ(runTool("/bin/sh", {"-c", "echo $LC_ALL >&2"}).message, QStringLiteral("C.UTF-8"));
}

TEST(RunTool, TheControlCancelsEvenAToolThatThenExitsWell) {
    auto control = FileTaskControl::make();
    std::thread canceller([control] {
        std::this_thread::sleep_for(200ms);
        control->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    // The sleep runs in the background because a shell handles a trap only after its foreground
    // command has ended, while `wait` is interrupted at once. The script thus answers TERM with
    // exit 0 shortly after the cancel.
    const auto r = runTool("/bin/sh", {"-c", "trap 'exit 0' TERM; sleep 30 & wait"}, {}, -1, control.get());
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    // Status 0 alone would look like success; only the flag tells that the task was cancelled,
    // which is why toolError() has to look at it first.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(toolError(r), FileOpError::cancelled());
    // The cancel comes after 200 ms and the sleep would last 30 s, so staying under 2 s shows that
    // the run did not wait for the sleep to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

class Archives : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        // Checked before each test, so a missing tool is reported by name instead of as a puzzling
        // failure later. It also lets a test dereference findExecutable("unzip") directly.
        for (const char* tool : {"zip", "unzip", "bsdtar", "tar", "gzip"})
            ASSERT_TRUE(platform::findExecutable(tool)) << tool << " is missing (scripts/install-deps.sh)";
        // Archives and results live in work, while sources and outside folders are its siblings in
        // `dir`. Listing work therefore shows just what a test put there and what the code under
        // test left.
        fs::create_directories(dir / "work");
    }
    fs::path work() const { return dir / "work"; }
    QByteArray w(const std::string& name) const { return bytes(work() / name); }
};

TEST_F(Archives, ThreeFilesGiveArchiveZipWithTheThreeNames) {
    for (const char* n : {"a.txt", "b.txt", "-c"}) write(work() / n, n);
    // "-c" would be read as an option if it reached the tool bare, and a.txt is passed twice but
    // may be stored only once.
    const auto r = compressItems({w("a.txt"), w("b.txt"), w("-c"), w("a.txt")}, nullptr);
    ASSERT_TRUE(r.ok()) << reason(r.error).toStdString();
    EXPECT_EQ(r.value, w("归档.zip"));
    EXPECT_EQ(shell(work(), "unzip -Z1 归档.zip | sort"), "-c\na.txt\nb.txt\n");
    EXPECT_FALSE(anyHiddenTemporary(work()));
    // Taken: the next free name.
    const auto again = compressItems({w("a.txt"), w("b.txt")}, nullptr);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value, w("归档 2.zip"));
}

TEST_F(Archives, OneFolderBesideItsZipGivesTheNextName) {
    write(work() / "Photos" / "one.jpg", "1");
    fs::create_symlink("one.jpg", work() / "Photos" / "link");
    write(work() / "Photos.zip", "older");
    const auto r = compressItems({w("Photos")}, nullptr);
    ASSERT_TRUE(r.ok()) << reason(r.error).toStdString();
    // A single item gives the archive its name. Photos.zip is taken, so the number goes before the
    // suffix, and the older file must keep its content.
    EXPECT_EQ(r.value, w("Photos 2.zip"));
    EXPECT_EQ(slurp(work() / "Photos.zip"), "older");
    // The folder is the top entry; the link is stored as a link.
    EXPECT_EQ(shell(work(), "unzip -Z1 'Photos 2.zip' | sort"), "Photos/\nPhotos/link\nPhotos/one.jpg\n");
    // In the long listing a line starting with "l" marks a symbolic link. Had zip followed the
    // link, the entry would be a regular file and the count 0.
    EXPECT_EQ(shell(work(), "unzip -Zl 'Photos 2.zip' Photos/link | grep -c '^l'"), "1\n");
    write(work() / "report.pdf", "%PDF");
    // For a single file the archive name replaces the extension: report.pdf becomes report.zip,
    // not report.pdf.zip.
    EXPECT_EQ(compressItems({w("report.pdf")}, nullptr).value, w("report.zip"));
}

TEST_F(Archives, CompressRefusals) {
    write(work() / "a", "a");
    write(dir / "other" / "b", "b");
    fs::create_directory_symlink(work(), dir / "alias");
    // The same folder by another path is the same folder.
    const auto same = compressItems({w("a"), bytes(dir / "alias" / "a2")}, nullptr);
    // The complaint is about the missing a2, not about different folders, so the alias was
    // recognised as the same folder. Once a2 exists, the same call succeeds.
    EXPECT_EQ(reason(same.error), QStringLiteral("找不到：a2"));
    write(work() / "a2", "a2");
    EXPECT_TRUE(compressItems({w("a"), bytes(dir / "alias" / "a2")}, nullptr).ok());

    EXPECT_EQ(reason(compressItems({}, nullptr).error), QStringLiteral("没有要压缩的项目"));
    // All missing items are gathered into one message; the run does not stop at the first.
    EXPECT_EQ(reason(compressItems({w("a"), w("gone1"), w("gone2")}, nullptr).error), QStringLiteral("找不到：gone1、gone2"));
    write(dir / "other" / "a", "a");
    for (const char* second : {"b", "a"})  // the same name in another folder is another item
        EXPECT_EQ(reason(compressItems({w("a"), bytes(dir / "other" / second)}, nullptr).error),
                  QStringLiteral("所选项目不在同一个文件夹里"))
            << second;
    // zip has nothing to store from a FIFO alone: the tool's failure, and no archive.
    ASSERT_EQ(::mkfifo((work() / "pipe").c_str(), 0644), 0);
    const auto fifo = compressItems({w("pipe")}, nullptr);
    ASSERT_FALSE(fifo.ok());
    // The exit code in the text shows that the tool ran and failed, unlike the refusals above,
    // which are made before any tool starts.
    EXPECT_TRUE(reason(fifo.error).contains(QStringLiteral("退出码"))) << reason(fifo.error).toStdString();
    EXPECT_FALSE(fs::exists(work() / "pipe.zip"));
    EXPECT_FALSE(anyHiddenTemporary(work()));
}

TEST_F(Archives, NamesThatAreNotUtf8AndChineseRoundTrip) {
    // The byte 0xff cannot occur in valid UTF-8, so the name survives only if paths are handled as
    // raw bytes all the way to zip and back.
    const std::string odd = "bad\xff" "name";
    write(work() / "发票.txt", "invoice");
    write(work() / odd, "odd");
    const auto zipped = compressItems({w("发票.txt"), w(odd)}, nullptr);
    ASSERT_TRUE(zipped.ok()) << reason(zipped.error).toStdString();
    fs::remove(work() / "发票.txt");
    fs::remove(work() / odd);
    const auto out = extractArchive(zipped.value, nullptr);
    ASSERT_TRUE(out.ok()) << reason(out.error).toStdString();
    EXPECT_EQ(out.value, w("归档"));
    EXPECT_EQ(slurp(work() / "归档" / "发票.txt"), "invoice");
    EXPECT_EQ(slurp(work() / "归档" / odd), "odd");
}

TEST_F(Archives, ExtractTarGzipAndRefusals) {
    write(dir / "src" / "Backup" / "notes.txt", "notes");
    // The mixed-case suffix must still be recognised. gzip reads from a pipe here and stores no
    // original name, so the result's name "a" can only come from the archive's own file name.
    shell(dir / "src", "tar -czf ../work/Backup.TAR.GZ Backup && printf 'plain' | gzip -c > ../work/a.gz");
    const auto tar = extractArchive(w("Backup.TAR.GZ"), nullptr);
    ASSERT_TRUE(tar.ok()) << reason(tar.error).toStdString();
    EXPECT_EQ(tar.value, w("Backup"));
    // The archive always gets a new folder of its own, even when it holds a single top folder;
    // hence Backup inside Backup. A lone .gz becomes a plain file instead, as checked below.
    EXPECT_EQ(slurp(work() / "Backup" / "Backup" / "notes.txt"), "notes");
    // Taken: "Backup 2".
    EXPECT_EQ(extractArchive(w("Backup.TAR.GZ"), nullptr).value, w("Backup 2"));
    const auto gz = extractArchive(w("a.gz"), nullptr);
    ASSERT_TRUE(gz.ok()) << reason(gz.error).toStdString();
    EXPECT_EQ(gz.value, w("a"));
    EXPECT_EQ(slurp(work() / "a"), "plain");

    write(work() / "x.rar", "Rar!");
    write(work() / ".zip", "PK");
    ASSERT_EQ(::mkfifo((work() / "stream.gz").c_str(), 0644), 0);
    write(work() / "broken.zip", "not a zip at all");
    write(work() / "broken.gz", "not gzip");
    struct Case {
        const char* name;
        QString text;  // empty: the tool's own failure
    } cases[] = {
        {"x.rar", QStringLiteral("不支持的压缩格式")},
        {".zip", QStringLiteral("不支持的压缩格式")},
        {"gone.zip", QStringLiteral("原文件已不在（可能已移动或删除）")},
        {"stream.gz", QStringLiteral("只能解压普通文件")},
        {"broken.zip", {}},
        {"broken.gz", {}},
    };
    for (const Case& c : cases) {
        // stream.gz is a FIFO without a writer, and opening one for reading blocks, so it has to
        // be refused by its type. The two broken files have a known suffix and fail only inside
        // the tool.
        const auto r = extractArchive(w(c.name), nullptr);
        ASSERT_FALSE(r.ok()) << c.name;
        if (c.text.isEmpty()) {
            EXPECT_TRUE(reason(r.error).contains(QStringLiteral("退出码"))) << c.name;
        } else {
            EXPECT_EQ(reason(r.error), c.text) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(work() / "broken"));
    EXPECT_FALSE(anyHiddenTemporary(work()));
}

TEST_F(Archives, DuplicateEntriesNeitherHangTheToolNorTheUnpacking) {
    write(dir / "src" / "a", "first");
    write(dir / "src" / "b", "second");
    // The -s rule renames b to a while the archive is written, which gives a zip with two entries
    // of the same name; grep counts them to prove that the fixture is right.
    EXPECT_EQ(shell(dir / "src", "bsdtar --format zip -cf ../work/dup.zip -s ',^b$,a,' a b && "
                                 "unzip -Z1 ../work/dup.zip | grep -c '^a$'"),
              "2\n");
    // unzip would ask whether to replace; its standard input is /dev/null.
    fs::create_directories(dir / "unzipped");
    auto control = FileTaskControl::make();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // Allows 200 rounds of 50 ms, about 10 s, before it cancels. When `done` is set first, the
        // late cancel has no effect, since runTool() has already returned.
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(50ms);
        control->cancel();
    });
    const auto r = runTool(*platform::findExecutable("unzip"), {bytes(work() / "dup.zip").toStdString()},
                           dir / "unzipped", -1, control.get());
    done = true;
    watchdog.join();
    // A set flag means that the watchdog ended the tool. The exit status is left unchecked,
    // because only the hanging matters here.
    EXPECT_FALSE(r.cancelled) << "unzip waited for an answer";
    const auto out = extractArchive(w("dup.zip"), nullptr);
    ASSERT_TRUE(out.ok()) << reason(out.error).toStdString();
    EXPECT_EQ(namesIn(work() / "dup"), (std::set<std::string>{"a"}));
}

// Member names that lead out of the unpacking folder, in zip and tar: the
// run fails or keeps everything inside, and nothing appears outside.
TEST_F(Archives, MembersThatTryToLeaveStayInsideOrAreRefused) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    write(dir / "src" / "evil", "evil");
    fs::create_directory_symlink(outside, dir / "src" / "link");
    // Needed only while the archives are made, so that link/through can be read. It is removed
    // before unpacking, so any file in the outside folder after that was put there by an
    // extraction.
    write(outside / "through", "planted");
    const std::string abs = (outside / "abs-evil").string();
    // -P keeps ".." and leading slashes in member names, which bsdtar would otherwise strip or
    // refuse, and -s rewrites evil to the wanted path. In the link archives the link comes before
    // link/through, so unpacking in order would write through the link just made.
    shell(dir / "src",
          "bsdtar -cPf ../work/dotdot.tar -s ',^evil$,../evil,' evil && "
          "bsdtar --format zip -cPf ../work/dotdot.zip -s ',^evil$,../evil,' evil && "
          "bsdtar -cPf ../work/abs.tar -s ',^evil$," + abs + ",' evil && "
          "bsdtar --format zip -cPf ../work/abs.zip -s ',^evil$," + abs + ",' evil && "
          "tar -cf ../work/link.tar link link/through && zip -q -y ../work/link.zip link link/through");
    fs::remove(outside / "through");
    ASSERT_EQ(shell(work(), "unzip -Z1 link.zip"), "link\nlink/through\n");
    for (const char* archive : {"dotdot.tar", "dotdot.zip", "abs.tar", "abs.zip", "link.tar", "link.zip"}) {
        const auto r = extractArchive(w(archive), nullptr);
        EXPECT_TRUE(namesIn(outside).empty()) << archive;
        // The staging folder lies directly in work, so "../evil" would land in work itself. The
        // next check covers a member that climbs one level further.
        EXPECT_FALSE(fs::exists(work() / "evil")) << archive;
        EXPECT_FALSE(fs::exists(dir / "evil")) << archive;
        EXPECT_FALSE(anyHiddenTemporary(work())) << archive;
        if (std::string(archive).rfind("abs", 0) == 0) {  // kept inside, the path made relative
            ASSERT_TRUE(r.ok()) << archive << ": " << reason(r.error).toStdString();
            // The leading slash is cut off because joining an absolute path with "/" would discard
            // the left side. For a member "/t/x" the file is expected at t/x below the result
            // folder.
            EXPECT_TRUE(fs::exists(fs::path(r.value.toStdString()) / abs.substr(1))) << archive;
        } else {
            EXPECT_FALSE(r.ok()) << archive << " was not refused";
            // In our words, naming the member, not the tool's closing line.
            const std::string member = std::string(archive).rfind("link", 0) == 0 ? "link/through" : "../evil";
            EXPECT_EQ(reason(r.error),
                      Lq("压缩包里的“%@”指向解压文件夹以外的位置，为安全起见没有解压", QString::fromStdString(member)))
                << archive;
        }
        // abs.tar and abs.zip share the base name "abs"; removing the first result lets the next
        // archive start from a free name.
        if (r.ok()) fs::remove_all(r.value.toStdString());
    }
}

TEST_F(Archives, AFullDiskIsToldAsSuch) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
    const fs::path small = dir / "small";
    fs::create_directories(small);
    // 2 MB hold the three small archives but not the 16 MB each unpacks to. The archives lie on
    // this volume because the result is made beside its archive.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "no tmpfs: " << errno;
    // 16 MB of zeros pack into a few kilobytes.
    shell(dir, "head -c 16M /dev/zero > zeros && tar -czf small/zeros.tar.gz zeros && "
               "bsdtar --format zip -cf small/zeros.zip zeros && gzip -c zeros > small/zeros.gz");
    for (const char* archive : {"zeros.tar.gz", "zeros.zip", "zeros.gz"}) {
        const auto r = extractArchive(bytes(small / archive), nullptr);
        ASSERT_FALSE(r.ok()) << archive;
        // Expects the text for ENOSPC itself, so the full disk has to be recognised behind the
        // tool's failure instead of passing on its exit code.
        EXPECT_EQ(reason(r.error), errorMessage(FileOpError::posix(ENOSPC))) << archive;
        EXPECT_FALSE(anyHiddenTemporary(small)) << archive;
    }
    ::umount2(small.c_str(), MNT_DETACH);
}

// A run killed while it unpacked leaves its hidden folder; the next start
// removes it, and nothing it did not record, however alike.
TEST_F(Archives, TheNextStartSweepsAStagingFolderLeftByAKilledRun) {
    const fs::path left = work() / ".bx-extract-0F4A1C2E-7D59-4B7B-9C34-2E9A3B2F6D11";
    const fs::path lookAlike = work() / ".bx-extract-9E0C3D1A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
    const fs::path notHidden = work() / "Documents";
    for (const fs::path& p : {left, lookAlike, notHidden}) write(p / "member.bin", "kept?");
    // What the killed run had recorded (another process's entries), one of
    // them a record that does not name one of our hidden items.
    fs::create_directories(TempLedger::file().parent_path());
    // Two of the three folders are recorded: `left`, and `notHidden`, whose name lacks the hidden
    // prefix. lookAlike has the right form of name but no record, so each condition is tested
    // without the other.
    put(TempLedger::file(),
        "[{\"id\":\"A\",\"temp\":\"" + left.string() + "\",\"original\":\"\",\"ts\":\"2026-01-01T00:00:00Z\"},"
        "{\"id\":\"B\",\"temp\":\"" + notHidden.string() + "\",\"original\":\"\",\"ts\":\"2026-01-01T00:00:00Z\"}]");
    // Confirms that the handwritten entries can be read; with an unreadable file the later checks
    // that folders were kept would prove nothing.
    ASSERT_EQ(TempLedger::entries().size(), 2u);
    EXPECT_TRUE(TempLedger::prepareRecovery().empty());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(lookAlike / "member.bin"));
    EXPECT_TRUE(fs::exists(notHidden / "member.bin"));
    // Both records are gone, including the one whose folder was left alone, so a record that
    // cannot be acted on does not return at the next start.
    EXPECT_TRUE(TempLedger::entries().empty());
    // A running unpacking's record is its own, and goes with it.
    write(dir / "src" / "a", "a");
    shell(dir / "src", "tar -cf ../work/a.tar a");
    ASSERT_TRUE(extractArchive(w("a.tar"), nullptr).ok());
    EXPECT_TRUE(TempLedger::entries().empty());
}

TEST_F(Archives, UnpackedItemsNeverKeepAForeignOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can be given another's files";
    write(dir / "src" / "f", "f");
    fs::create_directories(dir / "src" / "d");
    ASSERT_EQ(::chown((dir / "src" / "f").c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chown((dir / "src" / "d").c_str(), 12345, 12345), 0);
    // Set after the chown, because Linux clears the set-user-ID bit of an executable file when its
    // owner changes, even for root.
    ASSERT_EQ(::chmod((dir / "src" / "f").c_str(), 04755), 0);
    // grep ends with an error when nothing matches, so shell() fails the test if the archive did
    // not record the foreign owner and there was nothing to reset.
    shell(dir / "src", "tar -cf ../work/owned.tar f d && zip -q -r ../work/owned.zip f d && tar -tvf ../work/owned.tar | grep -c 12345");
    for (const char* archive : {"owned.tar", "owned.zip"}) {
        const auto r = extractArchive(w(archive), nullptr);
        ASSERT_TRUE(r.ok()) << archive << ": " << reason(r.error).toStdString();
        for (const auto& e : fs::recursive_directory_iterator(r.value.toStdString())) {
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << e.path();
            EXPECT_EQ(st.st_gid, 0u) << e.path();
            if (S_ISREG(st.st_mode)) {
                // 06000 covers the set-user-ID and set-group-ID bits; the source's 04755 would
                // leave 04000 here. Folders are left out of this check.
                EXPECT_EQ(st.st_mode & 06000, 0u) << e.path();
            }
        }
    }
}

TEST_F(Archives, CancelRemovesTheHiddenItem) {
    // Random bytes keep zip busy for about a second; the cancel comes as
    // soon as the hidden folder is there.
    shell(work(), "head -c 32M /dev/urandom > big.bin");
    auto control = FileTaskControl::make();
    std::atomic<bool> stop{false};
    // Waits for the staging item so that the cancel hits a running zip. `stop` ends the wait if
    // compressing is over before the item was seen, and the control ends up cancelled either way,
    // which the second half of the test relies on.
    std::thread canceller([&] {
        while (!stop && !anyHiddenTemporary(work())) std::this_thread::sleep_for(1ms);
        control->cancel();
    });
    const auto r = compressItems({w("big.bin")}, control.get());
    stop = true;
    canceller.join();
    EXPECT_EQ(r.error, FileOpError::cancelled());
    EXPECT_FALSE(anyHiddenTemporary(work()));
    // A task cancelled before its tool started: the staging item goes too.
    shell(work(), "tar -cf big.tar big.bin && printf x | gzip > x.gz");
    for (const char* archive : {"big.tar", "x.gz"})
        EXPECT_EQ(extractArchive(w(archive), control.get()).error, FileOpError::cancelled()) << archive;
    // Comparing the whole folder also rules out a half-written big.zip or an unpacked result under
    // its final name.
    EXPECT_EQ(namesIn(work()), (std::set<std::string>{"big.bin", "big.tar", "x.gz"}));
}

TEST_F(Archives, ToolsComeFromPath) {
    write(work() / "a", "a");
    // A zip that claims success without writing anything.
    write(dir / "fake" / "zip", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "fake" / "zip", fs::perms::owner_all);
    // Copied into a string before the first setenv, because the pointer from getenv may no longer
    // be valid once the variable changes. PATH is restored before the results are checked.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir / "empty").c_str(), 1);
    const auto missing = compressItems({w("a")}, nullptr);
    const auto problem = archiveToolProblem(true);
    ::setenv("PATH", (dir / "fake").c_str(), 1);
    const auto silent = compressItems({w("a")}, nullptr);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(reason(missing.error), QStringLiteral("找不到程序 zip，请安装软件包 zip（退出码 -1）"));
    EXPECT_EQ(problem, QStringLiteral("找不到程序 bsdtar，请安装软件包 libarchive-tools"));
    // An exit code of 0 is not enough: compressing also requires that the archive exists, so the
    // silent zip is reported as a failure with code 0.
    EXPECT_EQ(reason(silent.error), QStringLiteral("工具退出码 0"));
    EXPECT_FALSE(archiveToolProblem(false));
    EXPECT_EQ(namesIn(work()), (std::set<std::string>{"a"}));
}

}  // namespace
