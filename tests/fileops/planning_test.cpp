// SPDX-License-Identifier: GPL-3.0-or-later
// Planning: refusals into itself (also through a link), duplicates under
// "副本" names, moves already in place, the conflict scan and the measure
// (which stays on the folder's mount).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include "fileops/planning.h"
#include "support.h"

using namespace brindlex;
using namespace brindlex::FileOps;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Checks what is decided about a transfer before anything is transferred. planTransfer sorts the
// sources into refusals, items already in place and entries with their destination; scanConflicts
// then takes such entries and reports those whose destination is occupied. itemSize supplies the
// byte total and can be cut short through a task control. The tests build small trees and compare
// the returned values.
class PlanningTest : public TempTree {};

TEST_F(PlanningTest, RefusesIntoItselfAlsoThroughALink) {
    fs::create_directories(dir / "top" / "sub");
    fs::create_symlink(dir / "top" / "sub", dir / "via");
    struct Case {
        const char* destination;
        TransferMode mode;
        const char* reason;  // empty: planned
    } cases[] = {
        {"top", TransferMode::copy, "不能把「top」拷贝到它自己或它的子文件夹里"},
        {"top/sub", TransferMode::copy, "不能把「top」拷贝到它自己或它的子文件夹里"},
        {"top/sub", TransferMode::move, "不能把「top」移到它自己或它的子文件夹里"},
        {"via", TransferMode::move, "不能把「top」移到它自己或它的子文件夹里"},
        {"", TransferMode::copy, ""},  // next to itself: a duplicate
    };
    // Each destination is judged by the folder it leads to: "via" is a link to top/sub and is
    // refused like top/sub itself. The empty destination is the parent of "top", where a copy is
    // possible under a new name.
    for (const auto& c : cases) {
        TransferPlan plan = planTransfer({at("top")}, at(c.destination), c.mode);
        if (*c.reason) {
            ASSERT_EQ(plan.refusals.size(), 1u) << c.destination;
            EXPECT_EQ(plan.refusals[0].reason, QString::fromUtf8(c.reason));
            EXPECT_TRUE(plan.refusals[0].retryable);
            EXPECT_TRUE(plan.entries.empty());
        } else {
            EXPECT_TRUE(plan.refusals.empty());
            ASSERT_EQ(plan.entries.size(), 1u);
            EXPECT_EQ(plan.entries[0].destination, at("top 副本"));
        }
    }
}

TEST_F(PlanningTest, DuplicateNames) {
    fs::create_directories(dir / "other");
    put(dir / "a.txt", "");
    put(dir / "a 副本.txt", "");
    put(dir / "other" / "a.txt", "");
    fs::create_directory(dir / "Plan.old");
    // Four sources give three entries, because a.txt is listed twice and planned once. "a 副本.txt"
    // is already on disk, so the duplicate gets the number 2. The folder Plan.old is split at its
    // dot just as a file name would be.
    TransferPlan plan = planTransfer({at("a.txt"), at("other/a.txt"), at("Plan.old"), at("a.txt")}, bytes(dir),
                                     TransferMode::copy);
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].destination, at("a 副本 2.txt"));
    EXPECT_TRUE(plan.entries[0].isDuplicate);
    // The other a.txt comes from another folder: it keeps its name (a
    // conflict), it is no duplicate.
    EXPECT_EQ(plan.entries[1].destination, at("a.txt"));
    EXPECT_FALSE(plan.entries[1].isDuplicate);
    EXPECT_EQ(plan.entries[2].destination, at("Plan 副本.old"));

    // Two duplicates in one batch get distinct names.
    std::set<QByteArray> taken;
    // The set is both read and filled: the first call leaves its name there, which pushes the
    // second to 3 although nothing was created on disk. Without a folder argument the item's own
    // folder is searched for clashes.
    EXPECT_EQ(duplicateName(at("a.txt"), std::nullopt, taken), QByteArray("a 副本 2.txt"));
    EXPECT_EQ(duplicateName(at("a.txt"), std::nullopt, taken), QByteArray("a 副本 3.txt"));
    EXPECT_EQ(duplicateName(at("Makefile"), bytes(dir), taken), QByteArray("Makefile 副本"));
}

TEST_F(PlanningTest, MoveIntoItsOwnFolderIsAlreadyInPlace) {
    put(dir / "a", "");
    // "a" and "./a" are two spellings of one item, so it is reported once, under the path without
    // the dot.
    TransferPlan plan = planTransfer({at("a"), at("./a")}, bytes(dir), TransferMode::move);
    EXPECT_TRUE(plan.entries.empty());
    ASSERT_EQ(plan.alreadyInPlace.size(), 1u);
    EXPECT_EQ(plan.alreadyInPlace[0], at("a"));
}

TEST_F(PlanningTest, ConflictScanAndSizes) {
    fs::create_directories(dir / "src" / "folder" / ".hidden");
    put(dir / "src" / "folder" / ".hidden" / "h", std::string(10, 'h'));
    put(dir / "src" / "folder" / "f", std::string(5, 'f'));
    fs::create_symlink("f", dir / "src" / "folder" / "link");
    put(dir / "dst-folder", "a file");
    put(dir / "same", "s");
    // Of the four entries just the first is a conflict. The second has the same source and
    // destination, the third goes to a free name, and the fourth is marked as a duplicate, which
    // keeps it out of the scan although its destination exists.
    std::vector<TransferEntry> entries = {
        {at("src/folder"), at("dst-folder"), false},
        {at("same"), at("same"), false},
        {at("src/folder"), at("free"), false},
        {at("same"), at("dst-folder"), true},
    };
    auto conflicts = scanConflicts(entries);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_TRUE(conflicts[0].sourceIsDir);
    EXPECT_FALSE(conflicts[0].destinationIsDir);
    EXPECT_EQ(conflicts[0].destinationSize, 6);
    // The hidden file counts: 10 + 5 = 15. The link adds nothing to the folder's total, but
    // measured alone it gives 1, the length of its target text "f" and not the 5 bytes of the file
    // it points to.
    EXPECT_EQ(itemSize(at("src/folder"), nullptr), 15);
    EXPECT_EQ(itemSize(at("src/folder/link"), nullptr), 1);
    auto control = FileTaskControl::make();
    control->cancel();
    // A control that is already cancelled gives 0, not an error.
    EXPECT_EQ(itemSize(at("src/folder"), control.get()), 0);
}

// The progress total walks as the size column does: a file system mounted
// inside the folder, or a folder bound into it, is not counted.
TEST_F(PlanningTest, SizeLeavesOutTheMountsInside) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    fs::create_directories(dir / "src" / "tmpfs");
    fs::create_directories(dir / "src" / "bound");
    fs::create_directories(dir / "elsewhere");
    put(dir / "src" / "own", std::string(10, 'o'));
    put(dir / "elsewhere" / "big", std::string(5000, 'b'));
    std::vector<fs::path> mounted;
    // Root inside a container may still be refused a mount, so each result is checked. The 999
    // bytes are written only after a successful mount; otherwise they would land in the folder
    // itself and rightly be counted.
    if (::mount("tmpfs", (dir / "src" / "tmpfs").c_str(), "tmpfs", 0, "size=1m") == 0) {
        mounted.push_back(dir / "src" / "tmpfs");
        put(dir / "src" / "tmpfs" / "inside", std::string(999, 'i'));
    }
    // A bind mount from the same file system has the same device number as the folder around it,
    // so comparing device numbers would not notice it.
    if (::mount((dir / "elsewhere").c_str(), (dir / "src" / "bound").c_str(), nullptr, MS_BIND, nullptr) == 0)
        mounted.push_back(dir / "src" / "bound");
    // The size is taken while the mounts are in place. They are detached before any check or skip
    // can end the test, so that the fixture's folder is not left with mounts inside.
    const std::int64_t size = itemSize(at("src"), nullptr);
    for (const fs::path& m : mounted) ::umount2(m.c_str(), MNT_DETACH);
    if (mounted.empty()) GTEST_SKIP() << "no mounts allowed here";
    EXPECT_EQ(size, 10);
}

}  // namespace
