// SPDX-License-Identifier: GPL-3.0-or-later
// File-system primitives: exclusive renames and creates, appends, atomic
// replacement and opening beneath a root.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fileinfo.h"
#include "platform/fs.h"
#include "support.h"
#include "syscallfaults.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::put;
using testing_support::ScopedFsFaults;
using testing_support::slurp;

namespace {

// Each test gets an empty folder of its own and calls the platform functions on real files inside
// it, then checks both the returned err and what is left on disk. Failures are brought about by
// swapping single entries of the system call table through a ScopedFsFaults in an inner block, so
// the checks and calls after that block run with the real calls again.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so the path has to be a modifiable
        // string.
        std::string t = (fs::temp_directory_path() / "brindlex-fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        // With links in the temporary path resolved here, RealPathAndIdentity can compare a
        // resolved path with dir directly.
        dir = fs::canonical(t);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Fails as a file system does that cannot take the flag, and renames nothing, so renameExclusive
// has to reach its result by the fallback.
int einvalRename(int, const char*, int, const char*, unsigned) {
    errno = EINVAL;
    return -1;
}

}  // namespace

TEST_F(FsTest, RenameExclusiveNeverReplaces) {
    put(dir / "a", "A");
    put(dir / "b", "B");
    fs::create_directory(dir / "d1");
    fs::create_directory(dir / "d2");
    // With the kernel's RENAME_NOREPLACE and with the fallback for file
    // systems that cannot do it.
    for (bool fallback : {false, true}) {
        {
            ScopedFsFaults faults;
            if (fallback) faults.calls().renameat2 = einvalRename;
            EXPECT_EQ(renameExclusive(dir / "a", dir / "b").err, EEXIST) << fallback;
            EXPECT_EQ(slurp(dir / "a"), "A");
            EXPECT_EQ(slurp(dir / "b"), "B");
            // A plain rename would replace d2, because it is an empty folder, so folders need this
            // check as well as files.
            EXPECT_EQ(renameExclusive(dir / "d1", dir / "d2").err, EEXIST) << fallback;
            // The target c is still free here, so only the absent source can be the reason for the
            // error.
            EXPECT_EQ(renameExclusive(dir / "missing", dir / "c").err, ENOENT) << fallback;
            ASSERT_TRUE(renameExclusive(dir / "a", dir / "c").ok()) << fallback;
            EXPECT_FALSE(fs::exists(dir / "a"));
            EXPECT_EQ(slurp(dir / "c"), "A");
            ASSERT_TRUE(renameExclusive(dir / "d1", dir / "d3").ok()) << fallback;
        }
        // Back for the second round, with the real calls.
        ASSERT_TRUE(renameExclusive(dir / "c", dir / "a").ok());
        // Without these two renames back, the second round would find a and d1 gone and c and d3
        // already taken.
        ASSERT_TRUE(renameExclusive(dir / "d3", dir / "d1").ok());
    }
}

TEST_F(FsTest, ExchangeSwaps) {
    put(dir / "a", "A");
    put(dir / "b", "B");
    ASSERT_TRUE(exchange(dir / "a", dir / "b").ok());
    EXPECT_EQ(slurp(dir / "a"), "B");
    EXPECT_EQ(slurp(dir / "b"), "A");
}

TEST_F(FsTest, CreateExclusive) {
    ASSERT_TRUE(createExclusive(dir / "n", "data", 0600).ok());
    EXPECT_EQ(slurp(dir / "n"), "data");
    EXPECT_EQ(createExclusive(dir / "n", "other").err, EEXIST);
    EXPECT_EQ(slurp(dir / "n"), "data");
    // The link dangles: its target does not exist. An exclusive create must count the link itself
    // as the existing name and not create the file it points to.
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(createExclusive(dir / "link", "x").err, EEXIST);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST_F(FsTest, AppendLineRepairsAMissingLineFeed) {
    const fs::path f = dir / "j.jsonl";
    ASSERT_TRUE(appendLine(f, "one").ok());
    ASSERT_TRUE(appendLine(f, "two\n").ok());
    EXPECT_EQ(slurp(f), "one\ntwo\n");
    // A last line without its line feed is ended first; otherwise "three" would run on from "half"
    // as one line.
    put(f, "half");
    ASSERT_TRUE(appendLine(f, "three").ok());
    EXPECT_EQ(slurp(f), "half\nthree\n");
}

TEST_F(FsTest, AppendLineFailureLeavesNoFragment) {
    const fs::path f = dir / "j.jsonl";
    ASSERT_TRUE(appendLine(f, "kept").ok());
    {
        ScopedFsFaults faults;
        // Only half of the bytes reach the file and the count says so. The lambda captures
        // nothing, which lets it serve as a plain function pointer.
        faults.calls().write = [](int fd, const void* buf, unsigned long n) -> long {
            return ::write(fd, buf, n / 2);  // a short write, as on a full disk
        };
        // The short write sets no errno, so ENOSPC is what appendLine itself makes of a count that
        // is too small.
        EXPECT_EQ(appendLine(f, "a long line that will not fit").err, ENOSPC);
    }
    // The fragment became blank lines, which readers pass over.
    EXPECT_EQ(slurp(f).find_first_not_of('\n', 5), std::string::npos);
    // "kept\n" is 5 bytes long, which is why the search above starts at offset 5: beyond it only
    // line feeds may stand.
    EXPECT_EQ(slurp(f).substr(0, 5), "kept\n");
    ASSERT_TRUE(appendLine(f, "next").ok());
    // The last six bytes are one line feed and the five of "next\n", so the new line does not
    // continue the remains of the failed one.
    EXPECT_EQ(slurp(f).substr(slurp(f).size() - 6), "\nnext\n");
    put(f, "kept\n");
    {
        ScopedFsFaults faults;
        faults.calls().write = [](int, const void*, unsigned long) -> long {
            errno = EIO;
            return -1;
        };
        // When nothing at all was written the file stays byte for byte as it was, without even a
        // blank line.
        EXPECT_EQ(appendLine(f, "x").err, EIO);
    }
    EXPECT_EQ(slurp(f), "kept\n");
}

TEST_F(FsTest, AppendLineShortWriteNeverTouchesALineAppendedAfterIt) {
    // Static, because the fake write must be free of captures and still has to open this file.
    static fs::path file;
    file = dir / "j.jsonl";
    ASSERT_TRUE(appendLine(file, "kept").ok());
    {
        // Half the line lands, then another program appends a whole line.
        ScopedFsFaults faults;
        // The other line goes in before the short count is returned. By the time appendLine learns
        // of the failure its fragment is no longer at the end, and cutting the file back to its
        // old length would take "other" along.
        faults.calls().write = [](int fd, const void* buf, unsigned long n) -> long {
            long got = ::write(fd, buf, n / 2);
            int other = ::open(file.c_str(), O_WRONLY | O_APPEND);
            (void)!::write(other, "other\n", 6);
            ::close(other);
            return got;
        };
        EXPECT_EQ(appendLine(file, "a long line that will not fit").err, ENOSPC);
    }
    // Keeps a line feed only after another character, which drops blank lines: "kept\n\n\nother\n"
    // becomes "kept\nother\n".
    std::string lines;
    for (char c : slurp(file))
        if (c != '\n' || (!lines.empty() && lines.back() != '\n')) lines += c;
    EXPECT_EQ(lines, "kept\nother\n");
}

TEST_F(FsTest, ReplaceAtomically) {
    const fs::path f = dir / "doc.json";
    ASSERT_TRUE(replaceAtomically(f, "v1", 0600).ok());
    ASSERT_TRUE(replaceAtomically(f, "v2").ok());
    EXPECT_EQ(slurp(f), "v2");
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The first save asked for 0600 and the second named no mode, so the result shows that the
    // mode is not carried over from the replaced file.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    {
        // A failed save keeps the old file whole and leaves no temporary behind.
        ScopedFsFaults faults;
        // The sync has to succeed before the new content takes the name; in the other order f
        // would already read "v3" when the error comes back.
        faults.calls().fsync = [](int) {
            errno = ENOSPC;
            return -1;
        };
        EXPECT_EQ(replaceAtomically(f, "v3").err, ENOSPC);
    }
    EXPECT_EQ(slurp(f), "v2");
    size_t entries = 0;
    // The comma expression adds 1 for each entry and uses e only to avoid a warning. A temporary
    // left beside doc.json would make the count 2.
    for (auto& e : fs::directory_iterator(dir)) entries += (void(e), 1);
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(replaceAtomically(dir / "no" / "such", "x").err, ENOENT);
}

TEST_F(FsTest, MkdirsAndReadFile) {
    ASSERT_TRUE(mkdirs(dir / "a" / "b" / "c").ok());
    // Folders that already exist are a success, so callers need not check first.
    ASSERT_TRUE(mkdirs(dir / "a" / "b").ok());
    put(dir / "file", "0123456789");
    EXPECT_EQ(mkdirs(dir / "file" / "x").err, ENOTDIR);
    std::string out;
    ASSERT_TRUE(readFile(dir / "file", out).ok());
    EXPECT_EQ(out, "0123456789");
    // The file has 10 bytes and the limit is 4: a file that is too large is an error, not a
    // shortened text.
    EXPECT_EQ(readFile(dir / "file", out, 4).err, EFBIG);
    EXPECT_EQ(readFile(dir / "nothing", out).err, ENOENT);
    EXPECT_EQ(readFile(dir / "a", out).err, EISDIR);
}

TEST_F(FsTest, OpenBeneathStaysInsideTheRoot) {
    fs::create_directories(dir / "root" / "sub");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "root" / "abs");
    // From root/sub, the two steps up lead to dir, so this relative link ends in dir/outside,
    // beyond the root.
    fs::create_directory_symlink("../../outside", dir / "root" / "sub" / "rel");
    fs::create_directory_symlink("..", dir / "root" / "sub" / "up");  // stays inside
    Fd root = openDirectory(dir / "root");
    ASSERT_TRUE(root.valid());
    struct Case {
        const char* rel;
        bool ok;
    };
    // Where the path ends up decides: "sub/up" comes back to the root itself and opens, while
    // "sub/../.." goes one step above it and is refused.
    const Case cases[] = {{"", true},           {"sub", true},      {"sub/up", true}, {"..", false},
                          {"sub/../..", false}, {"abs", false},     {"sub/rel", false}, {"/etc", false},
                          {"missing", false}};
    for (const auto& c : cases) {
        int err = 0;
        Fd fd = openBeneath(root.get(), c.rel, O_PATH | O_DIRECTORY, &err);
        EXPECT_EQ(fd.valid(), c.ok) << c.rel << " errno " << err;
        if (!c.ok) {
            EXPECT_NE(err, 0) << c.rel;
        }
    }
    int err = 0;
    // The explicit length of 7 keeps the NUL inside the string. Passed on as a C string it would
    // end after "sub" and open that folder, so it must be refused as a whole.
    EXPECT_FALSE(openBeneath(root.get(), std::string("sub\0/..", 7), O_PATH, &err).valid());
    EXPECT_EQ(err, EINVAL);
}

TEST_F(FsTest, OpenBeneathWithoutOpenat2RefusesEveryLink) {
    fs::create_directories(dir / "root" / "sub" / "deep");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "root" / "abs");
    fs::create_directory_symlink("deep", dir / "root" / "sub" / "inner");
    ScopedFsFaults faults;
    // ENOSYS is the answer of a kernel without openat2, which leaves openBeneath to check the path
    // by other means.
    faults.calls().openat2 = [](int, const char*, void*, unsigned long) -> long {
        errno = ENOSYS;
        return -1;
    };
    Fd root = openDirectory(dir / "root");
    struct Case {
        const char* rel;
        int err;  // 0: opens
    };
    // This way is stricter: "sub/inner" stays inside the root and is still refused as a link, and
    // "sub/.." is refused although it would only lead back to the root.
    const Case cases[] = {{"", 0},           {".", 0},          {"sub", 0},         {"sub/./deep", 0},
                          {"sub/deep/", 0},  {"..", EXDEV},     {"sub/..", EXDEV},  {"abs", ELOOP},
                          {"abs/x", ELOOP},  {"sub/inner", ELOOP}, {"missing/x", ENOENT}};
    for (const auto& c : cases) {
        // Starts at -1 so that the comparison with 0 proves err is also set when the open
        // succeeds.
        int err = -1;
        Fd fd = openBeneath(root.get(), c.rel, O_PATH | O_DIRECTORY, &err);
        EXPECT_EQ(fd.valid(), c.err == 0) << c.rel;
        EXPECT_EQ(err, c.err) << c.rel;
    }
}

TEST_F(FsTest, RealPathAndIdentity) {
    fs::create_directory(dir / "d");
    fs::create_directory_symlink(dir / "d", dir / "l");
    EXPECT_EQ(realPath(dir / "l" / ".."), dir);
    int err = 0;
    EXPECT_FALSE(realPath(dir / "missing", &err).has_value());
    EXPECT_EQ(err, ENOENT);
    // The flag says whether a final link is followed: b is then the folder d itself, and c is the
    // link, a different object.
    auto a = identity(dir / "d"), b = identity(dir / "l", true), c = identity(dir / "l", false);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
}

TEST_F(FsTest, FileInfoFromStatx) {
    put(dir / "f", "12345");
    fs::create_symlink("f", dir / "ln");
    auto f = statPath(dir / "f", false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, FileStat::Type::file);
    EXPECT_EQ(f->size, 5);
    EXPECT_GT(f->inode, 0u);
    EXPECT_GT(f->modified.time_since_epoch().count(), 0);
    auto l = statPath(dir / "ln", false);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->isSymlink());
    EXPECT_EQ(statPath(dir / "ln", true)->type, FileStat::Type::file);
    Fd d = openDirectory(dir);
    // The target comes back as stored in the link, relative and unresolved; a name that is no link
    // gives no value.
    EXPECT_EQ(linkTarget(d.get(), "ln"), std::optional<std::string>("f"));
    EXPECT_FALSE(linkTarget(d.get(), "f").has_value());
    int err = 0;
    EXPECT_FALSE(statAt(d.get(), "nope", false, &err));
    EXPECT_EQ(err, ENOENT);
    // An empty name means the folder of the descriptor itself.
    EXPECT_TRUE(statAt(d.get(), "", false)->isDirectory());
    EXPECT_TRUE(isDotHidden(".x"));
    EXPECT_FALSE(isDotHidden("x."));
}
