// SPDX-License-Identifier: GPL-3.0-or-later
// The folder walk: what it counts (FIFOs and devices unopened, links and
// link loops as entries), the mounts it leaves out (tmpfs and a bind mount of
// the same file system), a tree deeper than the descriptor limit, and the way
// back up when ".." cannot be opened.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foldertree.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace platform;
using testing_support::put;

namespace {

// A fresh folder, removed with rm(1) (which walks any depth) after what the
// test mounted inside is unmounted.
struct Tree {
    fs::path root;
    std::vector<fs::path> mounts;
    Tree() {
        root = testfiles::makeTempFolder((fs::temp_directory_path() / "bx-tree-XXXXXX").string()).value();
    }
    ~Tree() {
        resetFsSyscalls();
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        const std::string cmd = "rm -rf '" + root.native() + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
    fs::path operator/(const std::string& rel) const { return root / rel; }
};

struct ChildWalk {
    bool finished = false;  // the child ended by itself within its time
    TreeWalk walk;
};

// The walk in a child process that may have at most `fileLimit` descriptors
// (0: unchanged) and is killed after ten seconds, so a walk that blocks on
// opening a FIFO fails the test instead of hanging it.
ChildWalk walkInChild(const fs::path& folder, rlim_t fileLimit = 0) {
    ChildWalk out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const pid_t pid = ::fork();
    if (pid < 0) return out;
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(10);
        if (fileLimit) {
            const struct rlimit lim{fileLimit, fileLimit};
            if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(100);
        }
        const TreeWalk w = measureTree(folder, Links::refuse);
        _exit(::write(fds[1], &w, sizeof w) == static_cast<ssize_t>(sizeof w) ? 0 : 101);
    }
    ::close(fds[1]);
    const bool read = ::read(fds[0], &out.walk, sizeof out.walk) == static_cast<ssize_t>(sizeof out.walk);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.finished = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace

TEST(FolderTree, CountsEveryEntryOpensNoneButFolders) {
    Tree t;
    fs::create_directories(t / "sub/deeper");
    put(t / "a", std::string(5, 'a'));
    put(t / "sub/deeper/b", std::string(7, 'b'));
    ASSERT_EQ(::mkfifo((t / "sub/fifo").c_str(), 0644), 0);
    // Links are entries of their own size: one to a large folder outside and
    // two that loop back into the tree.
    Tree outside;
    put(outside / "large", std::string(1 << 16, 'L'));
    fs::create_directory_symlink(outside.root, t / "outside");
    fs::create_directory_symlink(".", t / "sub/self");
    fs::create_directory_symlink("..", t / "sub/deeper/up");
    std::int64_t linkBytes = static_cast<std::int64_t>(outside.root.native().size()) + 1 + 2;
    std::int64_t nonFolders = 6;
    // A device node (root may make one): the null device, never opened.
    if (::geteuid() == 0 && ::mknod((t / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) nonFolders += 1;

    const ChildWalk c = walkInChild(t.root);
    ASSERT_TRUE(c.finished) << "the walk blocked or died (did it open the FIFO?)";
    EXPECT_TRUE(c.walk.complete());
    EXPECT_EQ(c.walk.measure.regularBytes, 12);
    EXPECT_EQ(c.walk.measure.logical, 12 + linkBytes);
    EXPECT_EQ(c.walk.measure.nonFolders, nonFolders);
    EXPECT_GT(c.walk.measure.allocated, 0);

    // The folder itself: a link to it is refused, or followed on request;
    // a file is no folder.
    fs::create_directory_symlink(t / "sub", outside / "to-sub");
    EXPECT_EQ(measureTree(outside / "to-sub", Links::refuse).err, ELOOP);
    EXPECT_EQ(measureTree(outside / "to-sub", Links::follow).measure.regularBytes, 7);
    EXPECT_EQ(measureTree(t / "a", Links::follow).err, ENOTDIR);
    EXPECT_EQ(measureTree(t / "missing", Links::follow).err, ENOENT);
}

TEST(FolderTree, MountsInsideAreOneEntryEach) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    Tree other;  // outlives the tree it is bound into
    Tree t;
    put(t / "own", std::string(10, 'o'));
    fs::create_directories(t / "tmpfs");
    fs::create_directories(t / "bind");
    fs::create_directories(t / "sub/loop");
    if (::mount("tmpfs", (t / "tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs mounts here";
    t.mounts.push_back(t / "tmpfs");
    put(t / "tmpfs/inside", std::string(999, 'i'));
    // The same file system bound in: the device number alone would not tell.
    put(other / "elsewhere", std::string(3333, 'e'));
    if (::mount(other.root.c_str(), (t / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not allowed here";
    t.mounts.push_back(t / "bind");
    // An ancestor bound below itself.
    if (::mount(t.root.c_str(), (t / "sub/loop").c_str(), nullptr, MS_BIND, nullptr) == 0)
        t.mounts.push_back(t / "sub/loop");

    const TreeWalk w = measureTree(t.root, Links::refuse);
    EXPECT_TRUE(w.complete());
    EXPECT_EQ(w.measure.regularBytes, 10);
    EXPECT_EQ(w.measure.nonFolders, 1);
}

TEST(FolderTree, DeeperThanTheDescriptorLimit) {
    Tree t;
    constexpr int kDepth = 1500;
    {
        Fd at(::open(t.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < kDepth && at.valid(); ++i) {
            ASSERT_EQ(::mkdirat(at.get(), "d", 0755), 0);
            put("/proc/self/fd/" + std::to_string(at.get()) + "/f", "x");
            at = Fd(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        ASSERT_TRUE(at.valid());
        ASSERT_EQ(::mkdirat(at.get(), "bottom", 0755), 0);
    }
    const ChildWalk c = walkInChild(t.root, 1024);
    ASSERT_TRUE(c.finished);
    EXPECT_TRUE(c.walk.complete()) << c.walk.err;
    EXPECT_EQ(c.walk.measure.regularBytes, kDepth);
    EXPECT_EQ(c.walk.measure.nonFolders, kDepth);

    // With ".." refused the walk goes back up by the names from the top.
    static FsSyscalls real;
    real = fsSyscalls();
    fsSyscalls().openat = [](int dirFd, const char* path, int flags, unsigned mode) {
        if (std::strcmp(path, "..") == 0) {
            errno = EACCES;
            return -1;
        }
        return real.openat(dirFd, path, flags, mode);
    };
    fs::path lower = t.root;
    for (int i = 0; i < kDepth - 100; ++i) lower /= "d";
    const TreeWalk w = measureTree(lower, Links::refuse);
    resetFsSyscalls();
    EXPECT_TRUE(w.complete()) << w.err;
    EXPECT_EQ(w.measure.nonFolders, 100);
}
