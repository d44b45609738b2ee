// SPDX-License-Identifier: GPL-3.0-or-later
// Copying trees against `cp -a`, exclusive creation, cancellation, the
// fallbacks of the data copy, holes and hard links, owners, trees deeper
// than the descriptor limit, and removal that never follows a link.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testfiles.h"

#include "platform/filecopy.h"
#include "platform/fs.h"
#include "platform/trash.h"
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
    // Error messages are joined to the output, so a command that fails leaves its message in the
    // text that is compared. The folder is put in single quotes and must not contain one itself.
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
        // Tests leave folders without write permission, such as one with mode 0555. Without this
        // step remove_all could not delete what is in them unless the tests run as root.
        std::system(("chmod -R u+rwx '" + dir.string() + "' 2>/dev/null").c_str());
        fs::remove_all(dir);
    }
    fs::path dir;
};

// What `cp -a` keeps, per item, with names relative to the copy: type, mode,
// owner, size (files and links), mtime in ns, link text; then the user
// attributes and the ACLs.
std::string fingerprint(const fs::path& root) {
    // find starts from "." inside the root, so two copies in different places give the same names.
    // Folders return their entries in any order, so the lines are sorted, bytewise whatever the
    // locale.
    std::string s = run(root, "find . -printf '%p %y %m %U %G %T@ %l\\n' | LC_ALL=C sort");
    // Sizes are taken of regular files alone: the size of a folder depends on how it was filled
    // and may differ between two equal copies.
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
    // The times are set after "deep" has been filled, since each new entry would change the
    // folder's own time. With -h the dangling link gets the time itself; otherwise touch would go
    // to its missing target.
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
    // The four regular files are a.txt, .hidden, b.bin and empty. Folders, the two links and the
    // pipe are not counted.
    EXPECT_EQ(doneFiles, 4u);
    ASSERT_EQ(std::system(("cp -a '" + src.string() + "' '" + (dir / "theirs").string() + "'").c_str()), 0);

    EXPECT_EQ(fingerprint(dir / "ours"), fingerprint(dir / "theirs"));
    EXPECT_EQ(slurp(dir / "ours" / "sub" / "deep" / "b.bin"), std::string(300000, 'x'));
    struct stat st;
    // The pipe must be made anew and not read like a file: opening a pipe for reading waits until
    // a writer comes, and the copy would hang.
    ASSERT_EQ(::lstat((dir / "ours" / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileCopyTest, ExistingNameFailsAndStaysByteIdentical) {
    put(dir / "src.txt", "new");
    // A folder in the way is a case of its own: the file must not be put inside it, as cp would
    // do.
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
        // created stays false because the target was there before, so a caller does not take it
        // for something this copy made and may remove.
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
        // Forty blocks of 1 MiB make a file of 40 MiB, large enough that most of it is still to
        // come when the first chunk is reported.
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
        // The file "small" has one byte, so its progress can be at most 1 and is left out. The
        // count goes up only once "big" is partly copied, in whichever order the two files are
        // visited.
        if (n > 1) ++chunks;
    };
    // Answers yes until the first chunk of "big" has been reported. The cancellation thus falls in
    // the middle of a file, with a partial file and its folder to be removed.
    hooks.keepGoing = [&] { return chunks < 1; };
    CopyResult r = copyItemTree(dir / "src", dir / "dst", hooks);
    EXPECT_EQ(r.err, ECANCELED);
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_TRUE(fs::exists(dir / "src" / "big"));
}

TEST_F(FileCopyTest, DataFallbacksGiveTheSameBytes) {
    std::string data;
    // The cast keeps the low byte, so the content changes from byte to byte: i = 37 gives 259,
    // stored as 3. Bytes moved by a few places would be noticed, unlike in a file of one repeated
    // letter.
    for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7);
    put(dir / "src", data);
    struct Case {
        const char* name;
        int cloneErr;
        int rangeErr;
    } cases[] = {{"no reflink", EOPNOTSUPP, 0}, {"no copy_file_range", EXDEV, EXDEV}, {"ENOSYS", ENOTTY, ENOSYS}};
    // Static because the lambda below captures nothing and still has to know the errno of the
    // current case.
    static int rangeErr;
    for (const auto& c : cases) {
        ScopedFsFaults faults;
        faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
            errno = EOPNOTSUPP;
            return -1;
        };
        rangeErr = c.rangeErr;
        // With 0 the real copy_file_range stays in the table, so the first case tests the step
        // after a refused clone and the other two the step after that.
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
    // The clone is refused so that the copy gets as far as copy_file_range, where the full disk is
    // played.
    faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
        errno = EOPNOTSUPP;
        return -1;
    };
    faults.calls().copy_file_range = [](int, long long*, int, long long*, unsigned long, unsigned) -> long {
        // Unlike EXDEV and ENOSYS, this errno is no reason to try another way of copying. It has
        // to end the copy and reach the caller.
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
    // "locked" has mode 0500, which denies its owner any change in it. For anyone but root, the
    // mode has to be changed before "f" can be removed.
    FsResult r = removeTree(dir / "tree", &removed, true);
    ASSERT_TRUE(r.ok()) << r.err;
    // The five are "tree" itself, "locked", "f" and the two links. Each link counts as one item,
    // whatever it points to.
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
    // Refuses one name and hands the others to the real call, so the test can tell an attribute
    // left out from a copy that stops at the first failure.
    xattrSyscalls().fsetxattr = [](int fd, const char* name, const void* v, size_t s, int f) -> int {
        if (std::string(name) == "user.bad") {
            errno = ENOSPC;
            return -1;
        }
        return ::fsetxattr(fd, name, v, s, f);
    };
    CopyResult r = copyItemTree(dir / "src", dir / "dst");
    // Put back before the first assertion on the result: a failed ASSERT_TRUE leaves the test at
    // once, and the fault would stay for the tests that follow.
    resetXattrSyscalls();
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(slurp(dir / "dst"), "data");
    // With no buffer getxattr gives the length of the value, here 1, and a negative number if
    // there is no such attribute.
    EXPECT_EQ(::getxattr((dir / "dst").c_str(), "user.good", nullptr, 0), 1);
    EXPECT_LT(::getxattr((dir / "dst").c_str(), "user.bad", nullptr, 0), 0);
    EXPECT_LT(::getxattr((dir / "dst").c_str(), "trusted.other", nullptr, 0), 0);  // not ours to carry
}

}  // namespace

namespace {

// A file of `size` bytes with data only at the given offsets (4 KiB each).
void sparseFile(const fs::path& p, long long size, std::initializer_list<long long> data) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so all of the file starts as one hole; the
    // writes below then fill 4096 bytes at each offset.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    std::string block(4096, 'd');
    for (long long at : data) ASSERT_EQ(::pwrite(fd, block.data(), block.size(), at), 4096);
    ::close(fd);
}

struct stat lstatOf(const fs::path& p) {
    // Zeroed first, so a path that cannot be read gives zeros in each field and not leftover
    // memory. A link is described itself, not its target.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

}  // namespace

// A file with holes keeps its holes, on one volume and from a second one
// (tmpfs), as `cp -a --sparse=auto` does; a dense one is unchanged.
TEST_F(FileCopyTest, HolesStayHoles) {
    // The name of the temporary folder is used again here, which keeps test runs at the same time
    // apart.
    fs::path shm = fs::path("/dev/shm") / dir.filename();
    fs::create_directories(shm);
    struct Case {
        const char* name;
        fs::path folder;
    } cases[] = {{"one volume", dir}, {"from tmpfs", shm}};
    for (const auto& c : cases) {
        fs::path src = c.folder / "sparse";
        // 12 KiB of data in 64 MiB: at the start, in the middle and in the last 4096 bytes. The
        // copy thus has to step over two holes and still write a block that ends exactly at the
        // end of the file.
        sparseFile(src, 64ll << 20, {0, 32ll << 20, (64ll << 20) - 4096});
        fs::path out = dir / (std::string("copy-") + c.name);
        CopyResult r = copyItemTree(src, out);
        ASSERT_TRUE(r.ok()) << c.name << " " << r.err;
        EXPECT_EQ(lstatOf(out).st_size, 64ll << 20) << c.name;
        // st_blocks counts units of 512 bytes. The data needs about 24 of them and the limit of 1
        // MiB allows 2048, which leaves room for a file system that allocates in larger pieces; a
        // filled copy would need 131072.
        EXPECT_LE(lstatOf(out).st_blocks * 512, 1ll << 20) << c.name << ": " << lstatOf(out).st_blocks << " blocks";
        // Comparing the bytes shows that the data sits at its old offsets and the holes read as
        // zeros, which size and block count alone do not tell.
        EXPECT_EQ(std::system(("cmp -s '" + src.string() + "' '" + out.string() + "'").c_str()), 0) << c.name;
    }
    fs::remove_all(shm);
    put(dir / "dense", std::string(300000, 'x'));
    ASSERT_TRUE(copyItemTree(dir / "dense", dir / "dense-copy").ok());
    EXPECT_EQ(slurp(dir / "dense-copy"), std::string(300000, 'x'));
    EXPECT_EQ(lstatOf(dir / "dense-copy").st_blocks, lstatOf(dir / "dense").st_blocks);
}

// Hard links of one tree stay links of one another in the copy; a link whose
// other name is outside the tree is copied as a file of its own.
TEST_F(FileCopyTest, HardLinksInsideTheTreeStayLinks) {
    fs::create_directories(dir / "src" / "sub");
    put(dir / "src" / "a", "shared");
    ASSERT_EQ(::link((dir / "src" / "a").c_str(), (dir / "src" / "sub" / "b").c_str()), 0);
    put(dir / "src" / "c", "outside too");
    ASSERT_EQ(::link((dir / "src" / "c").c_str(), (dir / "outside").c_str()), 0);
    ASSERT_TRUE(copyItemTree(dir / "src", dir / "dst").ok());
    // Two names with one inode number on one file system are one file. The number must also differ
    // from the source's, or the copy would be a further link to the original.
    EXPECT_EQ(lstatOf(dir / "dst" / "a").st_ino, lstatOf(dir / "dst" / "sub" / "b").st_ino);
    EXPECT_EQ(lstatOf(dir / "dst" / "a").st_nlink, 2u);
    EXPECT_NE(lstatOf(dir / "dst" / "a").st_ino, lstatOf(dir / "src" / "a").st_ino);
    // In the source "c" has two names, but the second is outside the tree and is not copied, so
    // the copy has a count of 1.
    EXPECT_EQ(lstatOf(dir / "dst" / "c").st_nlink, 1u);
    EXPECT_EQ(slurp(dir / "dst" / "sub" / "b"), "shared");
}

// Owners and groups come along whatever group a new file gets in the folder
// the copy goes to (a set-group-ID folder gives its own), in a tree and for
// a file copied alone.
TEST_F(FileCopyTest, OwnersSurviveAnyTargetFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    fs::create_directories(dir / "src");
    // The four rows combine user 0 and 65534 with group 0 and 65534, so a swap of the two numbers
    // or the loss of one shows.
    struct Owner {
        const char* name;
        uid_t uid;
        gid_t gid;
    } owners[] = {{"root", 0, 0}, {"nobody", 65534, 65534}, {"root-nogroup", 0, 65534}, {"nobody-root", 65534, 0}};
    for (const auto& o : owners) {
        put(dir / "src" / o.name, o.name);
        ASSERT_EQ(::lchown((dir / "src" / o.name).c_str(), o.uid, o.gid), 0);
    }
    // In the second folder new entries get group 65534. The copy of "root", with group 0, is right
    // there only if its group is set explicitly.
    struct Target {
        const char* name;
        mode_t mode;
        gid_t gid;
    } targets[] = {{"plain", 0755, 0}, {"setgid", 02775, 65534}};
    for (const auto& t : targets) {
        const fs::path into = dir / t.name;
        fs::create_directory(into);
        ASSERT_EQ(::chown(into.c_str(), 0, t.gid), 0);
        ASSERT_EQ(::chmod(into.c_str(), t.mode), 0);
        ASSERT_TRUE(copyItemTree(dir / "src", into / "copy").ok()) << t.name;
        for (const auto& o : owners) {
            EXPECT_EQ(lstatOf(into / "copy" / o.name).st_uid, o.uid) << t.name << " " << o.name;
            EXPECT_EQ(lstatOf(into / "copy" / o.name).st_gid, o.gid) << t.name << " " << o.name;
            EXPECT_EQ(slurp(into / "copy" / o.name), o.name);
        }
        ASSERT_TRUE(copyItemTree(dir / "src" / "root", into / "alone").ok()) << t.name;
        EXPECT_EQ(lstatOf(into / "alone").st_gid, 0u) << t.name;
    }
}

// A file whose size says nothing of its data (a /proc file has size 0) is
// copied to the end of its data; attribute lists and values larger than a
// first small read still come along whole.
TEST_F(FileCopyTest, SizesThatSayLittleStillCopyWhole) {
    // Makes sure of what the test rests on: a copy that trusted this size would stop at 0 bytes.
    ASSERT_EQ(lstatOf("/proc/self/cmdline").st_size, 0);
    ASSERT_TRUE(copyItemTree("/proc/self/cmdline", dir / "cmdline").ok());
    EXPECT_FALSE(slurp(dir / "cmdline").empty());
    EXPECT_EQ(slurp(dir / "cmdline"), slurp("/proc/self/cmdline"));

    put(dir / "tagged", "data");
    const std::string big(1500, 'v');
    if (::setxattr((dir / "tagged").c_str(), "user.big", big.data(), big.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    std::vector<std::string> names;
    // Counting from 100 keeps each number at three digits. A name takes 37 bytes and its closing
    // zero, so 30 of them make 1140 bytes, which puts the list above the 1024 asserted below.
    for (int i = 0; i < 30; ++i) {
        names.push_back("user.a-long-attribute-name-number-" + std::to_string(100 + i));
        ASSERT_EQ(::setxattr((dir / "tagged").c_str(), names.back().c_str(), "1", 1, 0), 0) << i;
    }
    ASSERT_GT(::listxattr((dir / "tagged").c_str(), nullptr, 0), 1024);
    ASSERT_TRUE(copyItemTree(dir / "tagged", dir / "tagged-copy").ok());
    // The buffer is larger than the 1500 bytes expected, so a value that came out too long would
    // be seen as well; resize then cuts it to the length reported.
    std::string value(2000, '\0');
    const ssize_t n = ::getxattr((dir / "tagged-copy").c_str(), "user.big", value.data(), value.size());
    ASSERT_GE(n, 0);
    value.resize(static_cast<size_t>(n));
    EXPECT_EQ(value, big);
    for (const auto& name : names) EXPECT_EQ(::getxattr((dir / "tagged-copy").c_str(), name.c_str(), nullptr, 0), 1) << name;
}

// A target that cannot clone at all is asked once per walk; a clone refused
// for one file only (EINVAL) is tried again for the next.
TEST_F(FileCopyTest, ACloneRefusedForGoodIsNotAskedAgain) {
    fs::create_directories(dir / "src" / "sub");
    put(dir / "src" / "a", "alpha");
    put(dir / "src" / "b", "beta");
    put(dir / "src" / "sub" / "c", "gamma");
    // Static, as the lambda captures nothing: cloneErr tells it what to fail with and asked counts
    // its calls. Both are set again for each case.
    static int cloneErr, asked;
    struct Case {
        const char* name;
        int err;
        // Three files are copied. EOPNOTSUPP and EXDEV hold for the whole target, so one question
        // is enough; EINVAL says something of one file, so each of the three is asked for.
        int asked;
    } cases[] = {{"not supported", EOPNOTSUPP, 1}, {"other volume", EXDEV, 1}, {"refused for one file", EINVAL, 3}};
    for (const auto& c : cases) {
        ScopedFsFaults faults;
        cloneErr = c.err;
        asked = 0;
        faults.calls().ioctl = [](int, unsigned long, unsigned long) -> int {
            ++asked;
            errno = cloneErr;
            return -1;
        };
        const fs::path out = dir / (std::string("out-") + c.name);
        ASSERT_TRUE(copyItemTree(dir / "src", out).ok()) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(slurp(out / "sub" / "c"), "gamma") << c.name;
    }
}

// A tree 1500 levels deep is copied, removed and emptied from a Trash with
// 1024 open files allowed: no walk keeps a descriptor per level.
TEST_F(FileCopyTest, DeepTreeUnderTheUsualDescriptorLimit) {
    constexpr int kDepth = 1500;
    // On tmpfs where there is one: thousands of folders are slow on a busy disk.
    fs::path dir = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / this->dir.filename() : this->dir;
    // From here on dir is the local path, which hides the member of the fixture; that one is still
    // reached as this->dir.
    fs::create_directories(dir);
    fs::create_directories(dir / "T" / "files");
    fs::create_directories(dir / "T" / "info");
    {
        int at = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::mkdirat(at, "deep", 0755), 0);
        int cur = ::openat(at, "deep", O_RDONLY | O_DIRECTORY);
        ::close(at);
        // Each folder is made and opened relative to its parent, which is then closed. At most two
        // descriptors are open at a time, so building the tree needs no raised limit either.
        for (int i = 0; i < kDepth; ++i) {
            ASSERT_EQ(::mkdirat(cur, "d", 0755), 0);
            int next = ::openat(cur, "d", O_RDONLY | O_DIRECTORY);
            ::close(cur);
            cur = next;
        }
        int f = ::openat(cur, "leaf", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(f, "x", 1), 1);
        ::close(f);
        ::close(cur);
    }
    // The limit is lowered in a child process because it holds for the whole process and, once the
    // hard limit is down, an ordinary user cannot raise it again.
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit lim {1024, 1024};
        // The child leaves through _exit, so it runs no exit handlers and no TearDown, which would
        // delete the folder under the parent. The exit code names the step that failed.
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(9);
        if (!copyItemTree(dir / "deep", dir / "copy").ok()) ::_exit(1);
        if (!copyItemTree(dir / "copy", dir / "T" / "files" / "deep").ok()) ::_exit(2);
        if (!removeTree(dir / "copy").ok()) ::_exit(3);
        // The folder was copied straight into "files" with nothing put in "info", so emptying has
        // to remove an item without a record too.
        if (!emptyTrash(TrashFolder{dir / "T", dir}).ok()) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal, for instance when recursion over 1500 levels uses up the stack,
    // has no exit code and is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 copy, 2 copy into the Trash, 3 removal, 4 emptying the Trash";
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_TRUE(fs::is_empty(dir / "T" / "files"));
    EXPECT_TRUE(removeTree(dir / "deep").ok());
    // On tmpfs the folder is outside the one that TearDown removes, so it is deleted here.
    if (dir != this->dir) fs::remove_all(dir);
}
