// SPDX-License-Identifier: GPL-3.0-or-later
// Copying trees against `cp -a`, exclusive creation, cancellation, the
// fallbacks of the data copy, and removal that never follows a link.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testfiles.h"

#include "platform/filecopy.h"
#include "platform/fs.h"
#include "platform/xattr.h"
#include "syscallfaults.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::ScopedFsFaults;

namespace {

using testfiles::put;
using testfiles::slurp;

// Output of a shell command run in `dir`.
std::string run(const fs::path& dir, const std::string& command) {
    return testfiles::capture("cd '" + dir.string() + "' && " + command + " 2>&1");
}

bool haveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "brindlex-copy-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = fs::canonical(t);
    }
    void TearDown() override {
        std::system(("chmod -R u+rwx '" + dir.string() + "' 2>/dev/null").c_str());
        fs::remove_all(dir);
    }
    fs::path dir;
};

// What `cp -a` keeps, per item, with names relative to the copy: type, mode,
// owner, size (files and links), mtime in ns, link text; then the user
// attributes and the ACLs.
std::string fingerprint(const fs::path& root) {
    std::string s = run(root, "find . -printf '%p %y %m %U %G %T@ %l\\n' | LC_ALL=C sort");
    s += run(root, "find . -type f -printf '%p %s\\n' | LC_ALL=C sort");
    s += run(root, "getfattr -R -d -h . | grep -v '^$' ");
    s += run(root, "getfacl -R -P . 2>/dev/null");
    return s;
}

TEST_F(FileCopyTest, TreeMatchesCpArchive) {
    if (!haveTool("getfattr") || !haveTool("getfacl") || !haveTool("setfacl")) GTEST_SKIP() << "attr/acl tools missing";
    fs::path src = dir / "src";
    fs::create_directories(src / "sub" / "deep");
    put(src / "a.txt", "alpha");
    put(src / ".hidden", "secret");
    put(src / "sub" / "deep" / "b.bin", std::string(300000, 'x'));
    put(src / "empty", "");
    ::chmod((src / "a.txt").c_str(), 0640);
    ::chmod((src / "sub").c_str(), 0750);
    fs::create_symlink("nowhere/at/all", src / "dangling");
    fs::create_symlink("sub", src / "folderlink");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0620), 0);
    if (::setxattr((src / "a.txt").c_str(), "user.xdg.tags", "red,blue", 8, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    ::setxattr((src / "sub").c_str(), "user.note", "x", 1, 0);
    ASSERT_EQ(std::system(("setfacl -m u:65534:r '" + (src / "a.txt").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("setfacl -d -m u:65534:rx '" + (src / "sub").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("touch -h -d '2021-03-04 05:06:07.123456789' '" + (src / "dangling").string() + "' '" +
                           (src / "a.txt").string() + "' '" + (src / "sub" / "deep").string() + "'")
                              .c_str()),
              0);
    // A read-only folder must still be filled.
    ::chmod((src / "sub" / "deep").c_str(), 0555);

    std::uint64_t doneFiles = 0;
    CopyHooks hooks;
    hooks.fileDone = [&](std::uint64_t) { ++doneFiles; };
    CopyResult r = copyItemTree(src, dir / "ours", hooks);
    ASSERT_TRUE(r.ok()) << r.err << " at " << r.failedItem;
    EXPECT_TRUE(r.created);
    EXPECT_EQ(doneFiles, 4u);
    ASSERT_EQ(std::system(("cp -a '" + src.string() + "' '" + (dir / "theirs").string() + "'").c_str()), 0);

    EXPECT_EQ(fingerprint(dir / "ours"), fingerprint(dir / "theirs"));
    EXPECT_EQ(slurp(dir / "ours" / "sub" / "deep" / "b.bin"), std::string(300000, 'x'));
    struct stat st;
    ASSERT_EQ(::lstat((dir / "ours" / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileCopyTest, ExistingNameFailsAndStaysByteIdentical) {
    put(dir / "src.txt", "new");
    for (const char* kind : {"file", "folder"}) {
        fs::path target = dir / (std::string("taken-") + kind);
        if (std::string(kind) == "file") {
            put(target, "old bytes");
        } else {
            fs::create_directory(target);
            put(target / "inside", "keep");
        }
        CopyResult r = copyItemTree(dir / "src.txt", target);
        EXPECT_EQ(r.err, EEXIST) << kind;
        EXPECT_FALSE(r.created) << kind;
        if (std::string(kind) == "file")
            EXPECT_EQ(slurp(target), "old bytes");
        else
            EXPECT_EQ(slurp(target / "inside"), "keep");
    }
}

TEST_F(FileCopyTest, CancelBetweenChunksLeavesNothing) {
    fs::create_directory(dir / "src");
    put(dir / "src" / "small", "s");
    {
        std::ofstream big(dir / "src" / "big", std::ios::binary);
        std::string block(1 << 20, 'b');
        for (int i = 0; i < 40; ++i) big << block;
    }
    // No reflink: the data goes chunk by chunk.
    ScopedFsFaults faults;
    faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
        errno = EOPNOTSUPP;
        return -1;
    };
    int chunks = 0;
    CopyHooks hooks;
    hooks.fileProgress = [&](std::uint64_t n) {
        if (n > 1) ++chunks;
    };
    hooks.keepGoing = [&] { return chunks < 1; };
    CopyResult r = copyItemTree(dir / "src", dir / "dst", hooks);
    EXPECT_EQ(r.err, ECANCELED);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_TRUE(fs::exists(dir / "src" / "big"));
}

TEST_F(FileCopyTest, DataFallbacksGiveTheSameBytes) {
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7);
    put(dir / "src", data);
    struct Case {
        const char* name;
        int cloneErr;
        int rangeErr;
    } cases[] = {{"no reflink", EOPNOTSUPP, 0}, {"no copy_file_range", EXDEV, EXDEV}, {"ENOSYS", ENOTTY, ENOSYS}};
    static int rangeErr;
    for (const auto& c : cases) {
        ScopedFsFaults faults;
        faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
            errno = EOPNOTSUPP;
            return -1;
        };
        rangeErr = c.rangeErr;
        if (rangeErr)
            faults.calls().copy_file_range = [](int, long long*, int, long long*, unsigned long, unsigned) -> long {
                errno = rangeErr;
                return -1;
            };
        fs::path out = dir / (std::string("out-") + c.name);
        CopyResult r = copyItemTree(dir / "src", out);
        ASSERT_TRUE(r.ok()) << c.name << " " << r.err;
        EXPECT_EQ(slurp(out), data) << c.name;
    }
}

TEST_F(FileCopyTest, WriteErrorRemovesThePartialCopyOnly) {
    fs::create_directory(dir / "src");
    put(dir / "src" / "a", "aaaa");
    put(dir / "src" / "b", "bbbb");
    ScopedFsFaults faults;
    faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
        errno = EOPNOTSUPP;
        return -1;
    };
    faults.calls().copy_file_range = [](int, long long*, int, long long*, unsigned long, unsigned) -> long {
        errno = ENOSPC;
        return -1;
    };
    CopyResult r = copyItemTree(dir / "src", dir / "dst");
    EXPECT_EQ(r.err, ENOSPC);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_EQ(slurp(dir / "src" / "a"), "aaaa");
}

TEST_F(FileCopyTest, RemoveTreeNeverFollowsLinks) {
    fs::create_directories(dir / "outside");
    put(dir / "outside" / "precious", "p");
    fs::create_directories(dir / "tree" / "locked");
    put(dir / "tree" / "locked" / "f", "f");
    fs::create_symlink(dir / "outside", dir / "tree" / "link");
    fs::create_symlink(dir / "outside" / "precious", dir / "tree" / "filelink");
    ::chmod((dir / "tree" / "locked").c_str(), 0500);
    std::uint64_t removed = 0;
    FsResult r = removeTree(dir / "tree", &removed, true);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(removed, 5u);
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(slurp(dir / "outside" / "precious"), "p");
}

}  // namespace

namespace {

// An attribute that cannot be written is skipped; the copy and the other
// attributes go through.
TEST_F(FileCopyTest, AnAttributeThatCannotBeCopiedIsSkipped) {
    put(dir / "src", "data");
    if (::setxattr((dir / "src").c_str(), "user.good", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(::setxattr((dir / "src").c_str(), "user.bad", "2", 1, 0), 0);
    ASSERT_EQ(::setxattr((dir / "src").c_str(), "trusted.other", "3", 1, 0), 0);
    xattrSyscalls().fsetxattr = [](int fd, const char* name, const void* v, size_t s, int f) -> int {
        if (std::string(name) == "user.bad") {
            errno = ENOSPC;
            return -1;
        }
        return ::fsetxattr(fd, name, v, s, f);
    };
    CopyResult r = copyItemTree(dir / "src", dir / "dst");
    resetXattrSyscalls();
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(slurp(dir / "dst"), "data");
    EXPECT_EQ(::getxattr((dir / "dst").c_str(), "user.good", nullptr, 0), 1);
    EXPECT_LT(::getxattr((dir / "dst").c_str(), "user.bad", nullptr, 0), 0);
    EXPECT_LT(::getxattr((dir / "dst").c_str(), "trusted.other", nullptr, 0), 0);  // not ours to carry
}

}  // namespace
