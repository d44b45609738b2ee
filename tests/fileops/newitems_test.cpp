// SPDX-License-Identifier: GPL-3.0-or-later
// New folders and files: the first free untitled name, a racing creator that
// takes the name between the test and the exclusive step, a full disk at
// each step, the templates of the empty documents and the names of pasted
// content.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTimeZone>

#include "fileops/links.h"
#include "fileops/newitems.h"
#include "fileops/placement.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Makes folders, documents and links in a temporary folder and checks the name chosen, the error
// reported and what is left behind. Two hooks drive the hard cases. A callback receives each
// candidate name just before the exclusive step, so a test can take the name first; the shared
// syscall table lets a test make a chosen step fail. This function is the common failure: it sets
// errno and returns -1, as a real call does on a full disk. The table has to be reset after each
// use.
int full() {
    errno = ENOSPC;
    return -1;
}

class NewItems : public TempTree {
protected:
    // Lists the temporaries by their prefix, in the top folder only. rfind with position 0 accepts
    // the prefix only at the start of a name.
    std::vector<std::string> hidden() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".bx-", 0) == 0) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(NewItems, UntitledFolderTakesTheFirstGap) {
    struct Case {
        std::vector<std::string> existing;
        std::string made;
    } cases[] = {
        {{}, "未命名文件夹"},
        {{"未命名文件夹", "未命名文件夹 2"}, "未命名文件夹 3"},
        {{"未命名文件夹", "未命名文件夹 3"}, "未命名文件夹 2"},
    };
    // Each case starts from an emptied folder. In the third one the plain name and number 3 exist,
    // so the gap at 2 is used and not the number after the highest.
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const auto& e : c.existing) fs::create_directory(dir / e);
        OpResult<QByteArray> r = createUntitledFolder(bytes(dir), kEmptyFolderNames, false);
        ASSERT_TRUE(r.ok()) << c.made;
        EXPECT_EQ(r.value, at(c.made));
        EXPECT_TRUE(fs::is_directory(dir / c.made));
    }
    // A dangling link holds its name.
    fs::remove_all(dir);
    fs::create_directory(dir);
    // A test that follows links would call this name free, since the target does not exist. The
    // link itself still occupies the name, so the new folder has to take number 2.
    fs::create_symlink(dir / "nowhere", dir / "新建文件夹");
    EXPECT_EQ(createUntitledFolder(bytes(dir), kSelectionFolderNames, true).value, at("新建文件夹 2"));
}

TEST_F(NewItems, RacingCreatorOfAFolderIsNeverTouched) {
    // Writes only where nothing exists yet, so the rival's file appears exactly at a name that was
    // still free.
    auto racer = [](const QByteArray& candidate) {
        if (!itemExists(candidate)) put(candidate.toStdString(), "theirs");
    };
    // The plain new folder reports the taken name.
    OpResult<QByteArray> plain = createUntitledFolder(bytes(dir), kEmptyFolderNames, false, racer);
    // With false as the third argument a lost race ends the call with EEXIST; with true, as below,
    // the next number is tried.
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(plain.error->isPosix(EEXIST));
    EXPECT_EQ(slurp(dir / "未命名文件夹"), "theirs");
    // The folder for a selection goes on with the next name.
    int calls = 0;
    OpResult<QByteArray> next = createUntitledFolder(bytes(dir), kSelectionFolderNames, true, [&](const QByteArray& c) {
        if (++calls == 1) put(c.toStdString(), "theirs");
    });
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.value, at("新建文件夹 2"));
    EXPECT_EQ(slurp(dir / "新建文件夹"), "theirs");
}

TEST_F(NewItems, ExclusiveFileCreationMovesOnAndLeavesNoHiddenFile) {
    // Runs without and with data, because both have to give the same name and leave no temporary.
    for (const QByteArray& data : {QByteArray(), QByteArray("content")}) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        put(dir / "未命名.txt", "mine");
        int calls = 0;
        OpResult<QByteArray> r = createFileExclusively(bytes(dir), "未命名.txt", data, [&](const QByteArray& c) {
            if (++calls == 1) put(c.toStdString(), "theirs");  // takes "未命名 2.txt" first
        });
        ASSERT_TRUE(r.ok()) << data.size();
        EXPECT_EQ(r.value, at("未命名 3.txt"));
        EXPECT_EQ(slurp(dir / "未命名.txt"), "mine");
        EXPECT_EQ(slurp(dir / "未命名 2.txt"), "theirs");
        EXPECT_EQ(slurp(dir / "未命名 3.txt"), data.toStdString());
        struct ::stat st;
        ASSERT_EQ(::stat(r.value.constData(), &st), 0);
        // Extra mode bits are ignored, but these have to be set. A file left at 0600 would fail:
        // 0600 & 0644 is 0600.
        EXPECT_EQ(st.st_mode & 0644, 0644u);
        EXPECT_TRUE(hidden().empty());
    }
    // Always beaten: it gives up after 50 attempts.
    OpResult<QByteArray> lost = createFileExclusively(bytes(dir), "x", "data", [](const QByteArray& c) {
        // The rival takes each candidate it is shown, so no attempt can succeed and the search has
        // to end by its limit.
        put(c.toStdString(), "theirs");
    });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(errorMessage(*lost.error), QStringLiteral("找不到可用的文件名"));
    EXPECT_TRUE(hidden().empty());
}

TEST_F(NewItems, RefusedWriteLeavesNothing) {
    ::chmod(dir.c_str(), 0555);
    // Permission bits do not stop root, so the attempt runs as an unprivileged user. A true result
    // from the lambda comes back as status 0.
    const int status = runAsNobody([this] {
        OpResult<QByteArray> r = createFileExclusively(bytes(dir), "a.rtf", newFileTemplate(NewFileKind::rtf));
        return !r.ok() && r.error->isPosix(EACCES);
    });
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

// A full disk at each step of making a new item: the error names it, and
// the folder holds nothing afterwards (no empty or partial file, no hidden
// temporary, no link).
TEST_F(NewItems, FullDiskLeavesNothingHalfMade) {
    // Static so that the lambda for the short write, which captures nothing, can reach the working
    // functions. They are copied before any case changes the table.
    static platform::FsSyscalls real;
    real = platform::fsSyscalls();
    struct Case {
        const char* what;
        // Each case pairs the one call to break with an action that depends on it, so the steps
        // are tested one at a time.
        std::function<void(platform::FsSyscalls&)> inject;
        std::function<OpResult<QByteArray>(const QByteArray& folder)> make;
    };
    const Case cases[] = {
        {"new folder: mkdirat", [](auto& t) { t.mkdirat = [](int, const char*, unsigned) { return full(); }; },
         [](const QByteArray& f) { return createUntitledFolder(f, kEmptyFolderNames, true); }},
        {"empty document: openat",
         [](auto& t) { t.openat = [](int, const char*, int, unsigned) { return full(); }; },
         [](const QByteArray& f) { return createFileExclusively(f, "未命名.txt", newFileTemplate(NewFileKind::text)); }},
        {"RTF document: write",
         [](auto& t) { t.write = [](int, const void*, unsigned long) -> long { return full(); }; },
         [](const QByteArray& f) { return createFileExclusively(f, "未命名.rtf", newFileTemplate(NewFileKind::rtf)); }},
        // A part of the document is written before the disk fills.
        {"Word document: short write",
         [](auto& t) {
             t.write = [](int fd, const void* b, unsigned long n) -> long {
                 static int calls = 0;
                 // The first call writes at most 100 bytes and reports that count, so the caller
                 // has to come back for the rest and then meets the full disk. The partial file
                 // must be removed.
                 return calls++ == 0 ? real.write(fd, b, std::min(n, 100ul)) : full();
             };
         },
         [](const QByteArray& f) { return createFileExclusively(f, "未命名.docx", newFileTemplate(NewFileKind::word)); }},
        {"document: the exclusive rename",
         [](auto& t) { t.renameat2 = [](int, const char*, int, const char*, unsigned) { return full(); }; },
         [](const QByteArray& f) { return createFileExclusively(f, "未命名.rtf", newFileTemplate(NewFileKind::rtf)); }},
        {"symbolic link: symlinkat",
         [](auto& t) { t.symlinkat = [](const char*, int, const char*) { return full(); }; },
         [](const QByteArray& f) { return createSymbolicLink(f + "/..", f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.inject(platform::fsSyscalls());
        const OpResult<QByteArray> r = c.make(bytes(dir));
        // Reset before the checks, so that neither an early return nor the next round's
        // preparation works with a broken table.
        platform::resetFsSyscalls();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(errorMessage(*r.error), QStringLiteral("磁盘空间不足"));
        // Hidden entries count too, so a leftover temporary would fail this just as a half-made
        // document would.
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(NewItems, TemplatesAreValidEmptyDocuments) {
    EXPECT_EQ(newFileDefaultName(NewFileKind::word), QStringLiteral("未命名.docx"));
    EXPECT_EQ(newFileDefaultName(NewFileKind::blank), QStringLiteral("未命名文件"));
    for (NewFileKind k : {NewFileKind::text, NewFileKind::markdown, NewFileKind::blank})
        EXPECT_TRUE(newFileTemplate(k).isEmpty());
    const QByteArray rtf = newFileTemplate(NewFileKind::rtf);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.constData();
    // Braces delimit groups in RTF, so unequal counts would mean a group left open or closed
    // twice.
    EXPECT_EQ(rtf.count('{'), rtf.count('}'));

    const QByteArray docx = newFileTemplate(NewFileKind::word);
    put(dir / "a.docx", docx.toStdString());
    QProcess unzip;
    // The -t option reads the whole archive and verifies its checksums without extracting
    // anything. The listing it prints is then searched for two parts of a Word document.
    unzip.start("unzip", {"-t", QString::fromStdString((dir / "a.docx").string())});
    // False after ten seconds, and also when unzip cannot be started, so the test needs that
    // program on the machine.
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const QByteArray out = unzip.readAllStandardOutput();
    EXPECT_EQ(unzip.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[Content_Types].xml")) << out.constData();
    EXPECT_TRUE(out.contains("word/document.xml")) << out.constData();
}

TEST(PastedContentName, DateWithDotsInLocalTime) {
    // Built in the system's own time zone, so the expected digits hold wherever the test runs.
    // Single digits are padded: 9:05:07 becomes "09.05.07".
    const QDateTime at(QDate(2025, 3, 3), QTime(9, 5, 7), QTimeZone::systemTimeZone());
    PastedContent image{PastedContent::Kind::image, "png", {}};
    // Text carries no extension of its own and still gets "txt", while the image uses the one it
    // was given.
    PastedContent text{PastedContent::Kind::text, {}, QStringLiteral("你好")};
    EXPECT_EQ(pastedContentName(image, at), QStringLiteral("粘贴的图片 2025-03-03 09.05.07.png"));
    EXPECT_EQ(pastedContentName(text, at), QStringLiteral("粘贴的文本 2025-03-03 09.05.07.txt"));
    EXPECT_EQ(text.data(), QStringLiteral("你好").toUtf8());
}

}  // namespace
