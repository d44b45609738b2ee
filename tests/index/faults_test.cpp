// SPDX-License-Identifier: GPL-3.0-or-later
// The database on a disk that fills and in a folder the user cannot write:
// a full disk refuses the write with an error and leaves the old rows
// readable; a refused folder gives an open error, never a crash.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "indextestdb.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// A 4 MB ext4 file system on a loop device, mounted for the test.
struct SmallDisk {
    fs::path dir = *makeTempFolder("/tmp/index-full-XXXXXX");
    fs::path mount = dir / "mnt";
    bool mounted = false;
    SmallDisk() {
        fs::create_directories(mount);
        const std::string img = (dir / "img").string();
        if (::geteuid() != 0) return;
        const std::string cmd = "dd if=/dev/zero of='" + img + "' bs=1M count=4 2>/dev/null && mkfs.ext4 -q '" + img +
                                "' && mount -o loop '" + img + "' '" + mount.string() + "' 2>/dev/null";
        mounted = std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) std::system(("umount '" + mount.string() + "'").c_str());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::string randomText(std::mt19937& rng, std::size_t n) {
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
    return s;
}

}  // namespace

TEST(IndexFaults, AFullDiskRefusesTheWriteAndKeepsTheOldIndex) {
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << "no loop mount here";
    const fs::path file = disk.mount / "content-index.sqlite";
    ContentIndexDatabase db(file);
    std::mt19937 rng(99);
    int written = 0;
    bool full = false;
    for (int i = 0; i < 2000 && !full; ++i) {
        try {
            db.upsert(makeDoc("/r/f" + std::to_string(i), "first" + std::to_string(i) + " " + randomText(rng, 20000)));
            ++written;
        } catch (const ContentIndexError& e) {
            full = true;
            EXPECT_EQ(e.kind(), ContentIndexError::Kind::query);
            EXPECT_FALSE(e.description().empty());
        }
    }
    ASSERT_TRUE(full);
    ASSERT_GT(written, 10);
    EXPECT_EQ(db.count(), written);
    EXPECT_EQ(db.search("first3", 50).empty(), false);
    EXPECT_TRUE(integrityOk(db, false));  // the pair file on the same disk may lag: searches then scan
    // Emptying still works: the rows go even when VACUUM finds no room.
    EXPECT_NO_THROW(db.reset());
    EXPECT_EQ(db.count(), 0);
    db.upsert(makeDoc("/r/again", "again 季度报告"));
    EXPECT_EQ(db.search("again", 5).size(), 1u);
    // With room again, a pair file that failed is made again by the reset.
    EXPECT_TRUE(integrityOk(db));
    EXPECT_EQ(db.search("度报", 5).size(), 1u);
}

TEST(IndexFaults, AFolderTheUserCannotWriteGivesAnOpenError) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    IndexFolder f;
    fs::permissions(f.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        try {
            ContentIndexDatabase db(f.dir / "sub" / "content-index.sqlite");
            ::_exit(1);
        } catch (const std::filesystem::filesystem_error&) {
        }
        try {
            ContentIndexDatabase db(f.file);
            ::_exit(1);
        } catch (const ContentIndexError& e) {
            ::_exit(e.kind() == ContentIndexError::Kind::open ? 0 : 2);
        }
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
