// SPDX-License-Identifier: GPL-3.0-or-later
// The single-item primitives: exclusive copies, cancellation, removal
// checks (locked items, permissions and sticky folders at uid 65534),
// renames that never replace, and moving back across volumes.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileops/placement.h"
#include "fileops/primitives.h"
#include "fileops/templedger.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Runs the operations that act on one item (copy, removal check, rename, relocation) against real
// files and looks at both the reported error and what is left on disk. Failures that are hard to
// provoke are injected by replacing entries of platform::fsSyscalls(), often with a stub that
// passes the call on after changing one detail. Renames through a hidden name also involve
// TempLedger, which must list an item exactly while it is parked. Several tests need root, a
// second volume or chattr, and some of them skip when that is not available.
class PrimitivesTest : public TempTree {};

TEST_F(PrimitivesTest, CopyOntoAnExistingNameLeavesItUntouched) {
    put(dir / "src.txt", "new");
    fs::create_directory(dir / "src-folder");
    put(dir / "src-folder" / "n", "n");
    put(dir / "old.txt", "old bytes");
    fs::create_directory(dir / "old-folder");
    put(dir / "old-folder" / "mine", "keep me");
    auto control = FileTaskControl::make();
    // The pairs are file onto file, folder onto folder and file onto folder. The last two must
    // neither merge nor place the source inside the existing folder, hence the count of one entry
    // further down.
    for (auto [from, to] : {std::pair{"src.txt", "old.txt"}, std::pair{"src-folder", "old-folder"},
                            std::pair{"src.txt", "old-folder"}}) {
        OpStatus s = FileOps::copyItem(at(from), at(to), control.get());
        ASSERT_FALSE(s) << from << " -> " << to;
        EXPECT_TRUE(s.error->isPosix(EEXIST)) << from << " -> " << to;
    }
    EXPECT_EQ(slurp(dir / "old.txt"), "old bytes");
    EXPECT_EQ(slurp(dir / "old-folder" / "mine"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "old-folder"), fs::directory_iterator()), 1);
}

TEST_F(PrimitivesTest, CopyReportsBytesAndCancelRemovesThePartialCopy) {
    fs::create_directory(dir / "src");
    put(dir / "src" / "a", std::string(1000, 'a'));
    auto control = FileTaskControl::make();
    // The copy adds to the count already there: 500 from earlier items plus 1000 bytes copied make
    // 1500.
    control->setBytesDone(500);
    ASSERT_TRUE(FileOps::copyItem(at("src"), at("copy"), control.get()));
    EXPECT_EQ(control->bytesDone(), 1500);

    writeLarge(dir / "src" / "big", 24);
    // Cloning a file with FICLONE goes through ioctl. With that refused the data has to be copied
    // by other means, which report bytes on the way and so give the callback a chance to cancel.
    platform::fsSyscalls().ioctl = [](int, unsigned long, unsigned long) -> int {
        errno = EOPNOTSUPP;
        return -1;
    };
    auto cancelling = FileTaskControl::make();
    FileTaskControl* raw = cancelling.get();
    // The callback is stored in the control itself, so it captures a plain pointer; a shared one
    // would make the control keep itself alive. The first report of copied bytes already cancels.
    cancelling->setOnBytesCopied([raw](std::int64_t) { raw->cancel(); });
    OpStatus s = FileOps::copyItem(at("src"), at("dst"), cancelling.get());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error->kind, FileOpError::Kind::cancelled);
    // The whole destination folder must be gone, including any file that was finished before the
    // cancel.
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST_F(PrimitivesTest, LockedFileInsideAFolderIsNamed) {
    fs::create_directories(dir / "box" / "inner");
    put(dir / "box" / "inner" / "locked.txt", "l");
    // The immutable flag stops even root from deleting the file. Setting it needs privileges and
    // support from the file system, so the test skips where that fails.
    if (!chattr(dir / "box" / "inner" / "locked.txt", "+i")) GTEST_SKIP() << "chattr +i not possible here";
    EXPECT_EQ(FileOps::removalProblem(at("box"), nullptr), QStringLiteral("「locked.txt」已上锁"));
    // The flag has to come off again, or the fixture's folder could not be deleted. It also gives
    // the opposite case: the same tree without the lock has no problem.
    chattr(dir / "box" / "inner" / "locked.txt", "-i");
    EXPECT_EQ(FileOps::removalProblem(at("box"), nullptr), std::nullopt);
}

// A read-only volume is named before anything else (statvfs injected: no
// read-only mount is at hand).
TEST_F(PrimitivesTest, ReadOnlyVolumeComesFirst) {
    fs::create_directories(dir / "box");
    put(dir / "box" / "f", "f");
    // The real call fills the structure first and the stub then adds the read-only flag, so the
    // other values stay true.
    platform::fsSyscalls().statvfs = [](const char* path, struct ::statvfs* out) -> int {
        int r = ::statvfs(path, out);
        out->f_flag |= ST_RDONLY;
        return r;
    };
    EXPECT_EQ(FileOps::removalProblem(at("box/f"), nullptr), QStringLiteral("原位置所在的卷是只读的"));
}

TEST_F(PrimitivesTest, PermissionAndStickyChecksAtAnUnprivilegedUser) {
    // Sticky folder owned by root; an item of a third user.
    fs::create_directory(dir / "sticky");
    ::chmod((dir / "sticky").c_str(), 01777);
    // In a sticky folder an item can be removed by its owner, the folder's owner or root. User
    // 65534 is therefore refused "theirs", which belongs to 1234, but may remove "mine", although
    // the folder's mode lets everyone write.
    put(dir / "sticky" / "theirs", "t");
    ASSERT_EQ(::chown((dir / "sticky" / "theirs").c_str(), 1234, 1234), 0);
    put(dir / "sticky" / "mine", "m");
    ASSERT_EQ(::chown((dir / "sticky" / "mine").c_str(), 65534, 65534), 0);
    // A folder the user cannot write.
    fs::create_directory(dir / "closed");
    put(dir / "closed" / "f", "f");
    ::chmod((dir / "closed").c_str(), 0755);
    // Root may remove the third user's item.
    EXPECT_EQ(FileOps::removalProblem(at("sticky/theirs"), nullptr), std::nullopt);
    QByteArray theirs = at("sticky/theirs"), mine = at("sticky/mine"), closed = at("closed/f");
    // The three answers are joined into one result, and status 0 means that they all matched. For
    // the closed folder the message names the folder and not the file, since the missing write
    // permission is the folder's.
    int status = runAsNobody([&] {
        return FileOps::removalProblem(theirs, nullptr) == QStringLiteral("「theirs」属于其他用户，不能从这里移除") &&
               FileOps::removalProblem(mine, nullptr) == std::nullopt &&
               FileOps::removalProblem(closed, nullptr) == QStringLiteral("没有权限从「closed」里移除项目");
    });
    EXPECT_EQ(status, 0);
}

TEST_F(PrimitivesTest, RenameOutcomes) {
    put(dir / "a.txt", "a");
    put(dir / "b.txt", "b");
    auto r = FileOps::renameItem(at("gone"), "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->kind, RenameFailure::Kind::missing);
    r = FileOps::renameItem(at("a.txt"), "b.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->kind, RenameFailure::Kind::exists);
    // Only the case differs, and no "A.txt" exists yet, so nothing stands in the way and the
    // returned path has the new spelling.
    r = FileOps::renameItem(at("a.txt"), "A.txt");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.url, at("A.txt"));
    EXPECT_EQ(slurp(dir / "A.txt"), "a");
    EXPECT_EQ(slurp(dir / "b.txt"), "b");
}

// Something appears at the new name between the check and the rename: it
// stays, and the rename reports the name as taken.
TEST_F(PrimitivesTest, RenameNeverReplacesAnItemThatAppearedMeanwhile) {
    put(dir / "a.txt", "mine");
    // The hooks are plain function pointers, so their lambdas cannot capture; the path reaches the
    // stub through a static variable.
    static fs::path planted;
    planted = dir / "new.txt";
    // The file is planted at the last moment, when a check made before the call has already found
    // the name free. The flags are passed on unchanged, so the refusal has to come from the
    // kernel.
    platform::fsSyscalls().renameat2 = [](int od, const char* op, int nd, const char* np, unsigned flags) -> int {
        if (!fs::exists(planted)) put(planted, "appeared");
        return ::renameat2(od, op, nd, np, flags);
    };
    // renameat has no flag against replacing and would overwrite the planted file, so merely
    // calling it fails the test.
    platform::fsSyscalls().renameat = [](int, const char*, int, const char*) -> int {
        ADD_FAILURE() << "plain rename used";
        errno = EPERM;
        return -1;
    };
    auto r = FileOps::renameItem(at("a.txt"), "new.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->kind, RenameFailure::Kind::exists);
    EXPECT_EQ(slurp(dir / "new.txt"), "appeared");
    EXPECT_EQ(slurp(dir / "a.txt"), "mine");
}

// A case-only rename goes through a hidden name; when the ledger cannot
// record it, nothing is moved.
TEST_F(PrimitivesTest, TwoStepRenameParksNothingUnrecorded) {
    put(dir / "a", "a");
    // With the hard link both spellings lead to one inode, as on a file system that ignores case.
    // That sends the rename through the hidden name instead of ending it as a plain clash.
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "A").c_str()), 0);  // same file under the other case
    // The ledger entry has to be written before the item is moved, otherwise an interruption could
    // leave it under a hidden name that nothing records. With each write failing, the rename must
    // stop before its first step.
    platform::fsSyscalls().write = [](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    };
    auto r = FileOps::renameItem(at("a"), "A");
    platform::resetFsSyscalls();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->message, QStringLiteral("无法记录暂存位置，没有改名"));
    EXPECT_TRUE(fs::exists(dir / "a"));
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().rfind(".bx-", 0), std::string::npos);
    EXPECT_TRUE(TempLedger::entries().empty());
}

// A two-step rename whose second step fails walks the item back from its
// hidden name; only when that fails too does the hidden name stay, named in
// the message and kept in the ledger.
TEST_F(PrimitivesTest, FailedTwoStepRenameWalksBackOrKeepsTheParkedItem) {
    struct Case {
        const char* name;
        bool walkBackFails;
    };
    // In both cases the second step fails with EEXIST, because "A" is a directory entry of its own
    // here. In "back" the return to "a" works; in "parked" it is refused as well.
    for (const Case c : {Case{"back", false}, Case{"parked", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        put(folder / "a", "a");
        // The same file under the other case: the hidden name cannot reach "A".
        ASSERT_EQ(::link((folder / "a").c_str(), (folder / "A").c_str()), 0);
        if (c.walkBackFails)
            platform::fsSyscalls().renameat2 = [](int od, const char* op, int nd, const char* np, unsigned f) -> int {
                // The stub picks out the way back by its source, the hidden name, and its target
                // ending in "/a". The step from "a" to the hidden name and the one from there to
                // "/A" do not match and reach the real call.
                if (std::string_view(op).find("/.bx-rename-") != std::string_view::npos &&
                    std::string_view(np).ends_with("/a")) {
                    errno = EIO;
                    return -1;
                }
                return ::renameat2(od, op, nd, np, f);
            };
        auto r = FileOps::renameItem(bytes(folder / "a"), "A");
        platform::resetFsSyscalls();
        ASSERT_FALSE(r.ok());
        // The reason shown is that of the failed second step, also when the way back fails with
        // EIO.
        const QString reason = errorMessage(FileOpError::posix(EEXIST));
        std::vector<std::string> hidden;
        for (auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(".bx-", 0) == 0) hidden.push_back(e.path().string());
        if (!c.walkBackFails) {
            EXPECT_EQ(r.failure->message, reason);
            EXPECT_EQ(slurp(folder / "a"), "a");
            EXPECT_TRUE(hidden.empty());
            EXPECT_TRUE(TempLedger::entries().empty());
        } else {
            ASSERT_EQ(hidden.size(), 1u);
            EXPECT_EQ(r.failure->message,
                      reason + QStringLiteral("。文件暂存在「") + QString::fromStdString(hidden[0]) + QStringLiteral("」"));
            EXPECT_EQ(slurp(hidden[0]), "a");
            // The entry stays because the item is still parked, and its path must be the hidden
            // name found on disk.
            ASSERT_EQ(TempLedger::entries().size(), 1u);
            EXPECT_EQ(TempLedger::entries()[0].temp, QByteArray::fromStdString(hidden[0]));
        }
        // The ledger outlives the case, so a left entry would spoil the empty check of whatever
        // runs next.
        for (const auto& e : TempLedger::entries()) TempLedger::remove(e.id);
    }
}

TEST_F(PrimitivesTest, RelocateAcrossVolumesWithAnUnremovableSourceLeavesNoCopy) {
    auto shm = shmFolder();
    if (!shm) GTEST_SKIP() << "no second volume";
    fs::create_directories(dir / "src");
    put(dir / "src" / "locked", "l");
    put(dir / "src" / "free", "f");
    if (!chattr(dir / "src" / "locked", "+i")) {
        // The second folder lies outside the fixture's tree and GTEST_SKIP returns at once, so it
        // is removed by hand first.
        fs::remove_all(*shm);
        GTEST_SKIP() << "chattr +i not possible here";
    }
    // A rename cannot cross volumes, so the item has to be copied and its source removed. The
    // locked file prevents the removal, and the result must be all or nothing: no copy on the
    // other volume, and "free" still at the source.
    OpStatus s = FileOps::relocateItem(at("src"), bytes(*shm / "src"), nullptr);
    // Unlocked before the first assertion, which could end the test and leave a file that cannot
    // be deleted.
    chattr(dir / "src" / "locked", "-i");
    ASSERT_FALSE(s);
    EXPECT_EQ(errorMessage(*s.error), QStringLiteral("「locked」已上锁"));
    EXPECT_TRUE(fs::is_empty(*shm));
    EXPECT_TRUE(fs::exists(dir / "src" / "free"));
    // Without the lock the item moves whole.
    EXPECT_TRUE(FileOps::relocateItem(at("src"), bytes(*shm / "src"), nullptr));
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(slurp(*shm / "src" / "locked"), "l");
    fs::remove_all(*shm);
}

TEST_F(PrimitivesTest, Predicates) {
    fs::create_directory(dir / "ds");
    put(dir / "ds" / ".DS_Store", "");
    fs::create_directory(dir / "empty");
    fs::create_symlink(dir / "empty", dir / "link");
    // A folder with just .DS_Store counts as empty. The link to an empty folder is judged as a
    // link and not followed: it is no directory, no empty folder and not the same file as its
    // target.
    EXPECT_TRUE(FileOps::isEmptyFolder(at("ds")));
    EXPECT_TRUE(FileOps::isEmptyFolder(at("empty")));
    EXPECT_FALSE(FileOps::isEmptyFolder(at("link")));
    EXPECT_FALSE(FileOps::isDirectory(at("link")));
    EXPECT_TRUE(FileOps::sameVolume(at("ds"), at("empty")));
    EXPECT_FALSE(FileOps::sameFile(at("link"), at("empty")));
}

}  // namespace
