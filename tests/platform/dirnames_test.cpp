// SPDX-License-Identifier: GPL-3.0-or-later
// Folder names read as several hash ranges at once must be exactly the names
// of one pass, in the same order, whatever the number of ranges: with many
// ranges most of them hold no name, which is where a name could be doubled
// or lost.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dirnames.h"
#include "platform/fs.h"
#include "syscallfaults.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// Pairs each name with the type byte at the same index, so one comparison of two results checks
// names, types and order together. The names are copied into strings, so the pairs do not depend
// on n afterwards.
std::vector<std::pair<std::string, unsigned char>> listed(const platform::FolderNames& n) {
    std::vector<std::pair<std::string, unsigned char>> out;
    for (std::size_t i = 0; i < n.size(); ++i) out.emplace_back(std::string(n.view(i)), n.types[i]);
    return out;
}

class FolderNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testfiles::makeTempFolder((fs::temp_directory_path() / "dirnames-XXXXXX").string());
        ASSERT_TRUE(made);
        root = *made;
    }
    void TearDown() override {
        // With an error code given, remove_all does not throw, so a failed clean-up does not fail
        // the test.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Long names make the folder span many blocks (a hash-indexed folder on
    // ext4) with few entries.
    void fill(int count) {
        const std::string pad(180, 'x');
        for (int i = 0; i < count; ++i) {
            const fs::path p = root / ("n" + std::to_string(i) + pad);
            // One entry in three is a folder: of 1200 entries 400 are folders and 800 are files. A
            // name paired with its neighbour's type therefore shows up in the comparison. A failed
            // ASSERT_EQ leaves fill alone, not the test that called it.
            if (i % 3 == 0)
                ASSERT_EQ(::mkdir(p.c_str(), 0755), 0);
            else
                testfiles::put(p, "");
        }
    }
    bool onExt4() const {
        struct ::statfs sfs {};
        return ::statfs(root.c_str(), &sfs) == 0 && sfs.f_type == 0xEF53;
    }
    fs::path root;
};

using testing_support::faults::gReal;
// Reads of the listing that are still to fail. It lives at namespace scope because the lambda put
// into the call table captures nothing, and it is atomic so that reads on several threads would
// each take one count.
std::atomic<int> gFailures{0};

}  // namespace

TEST_F(FolderNamesTest, RangesGiveTheNamesOfOnePassInItsOrder) {
    fill(1200);
    for (const char* odd : {".hidden", ".hidden-folder", "caf\xff\xfe not utf-8", "\xe6\xa1\x8c\xe9\x9d\xa2"})
        testfiles::put(root / odd, "");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);

    const bool ext4 = onExt4();
    for (bool skipDots : {false, true}) {
        platform::FolderNames one;
        ASSERT_EQ(platform::readFolderNamesOnePass(root.c_str(), skipDots, one).err, 0);
        // 1200 filled entries, four odd names and the pipe make 1205; leaving out the two names
        // that begin with a dot gives 1203.
        ASSERT_EQ(one.size(), skipDots ? 1203u : 1205u);
        // 4096 ranges for at most 1205 names leave at least 2891 ranges empty.
        for (int ranges : {2, 3, 4, 64, 4096}) {
            platform::FolderNames split;
            const platform::NamesOutcome o = platform::readFolderNamesInRanges(root.c_str(), skipDots, ranges, split);
            ASSERT_EQ(o.err, 0);
            if (ext4) {
                EXPECT_EQ(o.ranges, ranges) << "an indexed ext4 folder is read in ranges";
            }
            EXPECT_EQ(listed(split), listed(one)) << ranges << " ranges, dot-files skipped: " << skipDots;
        }
        platform::FolderNames plain;
        ASSERT_EQ(platform::readFolderNames(root.c_str(), skipDots, plain).err, 0);
        EXPECT_EQ(listed(plain), listed(one));
    }
}

TEST_F(FolderNamesTest, SmallEmptyAndMissingFolders) {
    testfiles::put(root / "only", "");
    // The same object takes the result of each read below, so a read that added to the old content
    // instead of replacing it would show in the size.
    platform::FolderNames n;
    EXPECT_EQ(platform::readFolderNamesInRanges(root.c_str(), false, 16, n).err, 0);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n.view(0), "only");
    EXPECT_EQ(n.types[0], DT_REG);
    ASSERT_EQ(::mkdir((root / "empty").c_str(), 0755), 0);
    EXPECT_EQ(platform::readFolderNames((root / "empty").c_str(), false, n).err, 0);
    EXPECT_EQ(n.size(), 0u);
    struct Case {
        fs::path path;
        int err;
    } cases[] = {{root / "missing", ENOENT}, {root / "only", ENOTDIR}};
    for (const Case& c : cases) {
        n.append("stale", 5, DT_REG);
        EXPECT_EQ(platform::readFolderNames(c.path.c_str(), false, n).err, c.err) << c.path;
        EXPECT_EQ(n.size(), 0u) << "a failed read leaves nothing behind";
    }
}

TEST_F(FolderNamesTest, AFailedRangeLeavesTheFolderToOnePass) {
    fill(600);
    platform::FolderNames one;
    ASSERT_EQ(platform::readFolderNamesOnePass(root.c_str(), false, one).err, 0);
    testing_support::ScopedFsFaults faults;
    // The first read of the listing fails, later ones work.
    gFailures = 1;
    faults.calls().getdents64 = [](int fd, void* buf, unsigned long n) -> long {
        // fetch_sub gives the value before the subtraction: with 1 the first call sees 1 and
        // fails, the next sees 0 and goes to the real call, and later ones see negative values.
        if (gFailures.fetch_sub(1) > 0) {
            errno = EIO;
            return -1;
        }
        return gReal.getdents64(fd, buf, n);
    };
    platform::FolderNames got;
    const platform::NamesOutcome o = platform::readFolderNamesInRanges(root.c_str(), false, 4, got);
    if (onExt4()) {
        EXPECT_EQ(o.err, 0);
        EXPECT_EQ(o.ranges, 1) << "the split was given up";
        EXPECT_EQ(listed(got), listed(one));
    } else {
        EXPECT_EQ(o.err, EIO) << "one pass: its failure is the listing's";
    }
    // Enough failures that the single pass after the abandoned split fails too. Now EIO has to
    // come out, and the stale entry must be gone.
    gFailures = 1 << 30;
    got.append("stale", 5, DT_REG);
    EXPECT_EQ(platform::readFolderNamesInRanges(root.c_str(), false, 4, got).err, EIO);
    EXPECT_EQ(got.size(), 0u);
}
