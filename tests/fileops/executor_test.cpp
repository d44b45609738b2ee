// SPDX-License-Identifier: GPL-3.0-or-later
// The executor's cases: keep both, merge, replace by rename and by copy, a
// refusing Trash, a locked file in a move across volumes, cancellation.
#include <cerrno>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fileops/executor.h"
#include "fileops/placement.h"
#include "fileops/templedger.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using namespace brindlex::FileOps;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Runs executeTransfer on real files in a temporary tree and judges it by two things: what is left
// on disk and what the TransferState has gathered. A test builds a state with a mode and perhaps a
// standing answer for clashes, passes entries to the executor, then reads the completed, skipped,
// actions and failures lists, which grow across calls that share the state. The Trash is a
// function stored in that state, so a test can swap it. Errors and racing writers come in through
// the shared table behind platform::fsSyscalls(), so a replaced entry stays in force for later
// calls until the table is reset.
class ExecutorTest : public TempTree {
protected:
    // The three folders are siblings under one parent, so a move among them can be a plain rename;
    // the tests across volumes need shmFolder() as their other end.
    void SetUp() override {
        TempTree::SetUp();
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "dst");
        fs::create_directories(dir / "trash");
    }
    // A Trash stand-in in the test folder (the real one is tested apart).
    std::function<OpResult<QByteArray>(const QByteArray&)> fakeTrash() {
        // The path is captured by value, so the returned function does not depend on the fixture
        // object.
        QByteArray trash = at("trash");
        return [trash](const QByteArray& item) {
            // The name after the last slash is kept: an item ending in "/dst/doc" goes to
            // "/trash/doc". The new path is also the success value, which tells the executor where
            // the old item went.
            QByteArray to = trash + "/" + item.mid(item.lastIndexOf('/') + 1);
            if (OpStatus s = renameExclusive(item, to); !s) return OpResult<QByteArray>::failure(*s.error);
            return OpResult<QByteArray>::success(to);
        };
    }
    // Without an answer in applyAll a clash is not an error: the incoming item is kept beside the
    // old one under a numbered name, as the first test shows.
    TransferState state(TransferMode mode, std::optional<ConflictChoice> all = std::nullopt) {
        TransferState s(mode);
        s.applyAll = all;
        s.trash = fakeTrash();
        return s;
    }
    // Keeps the order in which the actions were recorded, so one comparison checks their number,
    // their kinds and their sequence.
    static std::vector<UndoKind> kinds(const TransferState& s) {
        std::vector<UndoKind> k;
        for (const auto& a : s.actions) k.push_back(a.kind);
        return k;
    }
};

// Both calls share one state, so completed and actions hold two entries at the end. The first call
// finds "Report.pdf" taken and uses "Report 2.pdf"; the second finds both taken and uses "Report
// 3.pdf". The number goes before the extension.
TEST_F(ExecutorTest, KeepBothNumbersTheName) {
    put(dir / "src" / "Report.pdf", "new");
    put(dir / "dst" / "Report.pdf", "old");
    auto s = state(TransferMode::copy);
    executeTransfer({at("src/Report.pdf"), at("dst/Report.pdf"), false}, s);
    put(dir / "src" / "Report.pdf", "newer");
    executeTransfer({at("src/Report.pdf"), at("dst/Report.pdf"), false}, s);
    ASSERT_EQ(s.completed.size(), 2u);
    EXPECT_EQ(s.completed[0], at("dst/Report 2.pdf"));
    EXPECT_EQ(s.completed[1], at("dst/Report 3.pdf"));
    EXPECT_EQ(slurp(dir / "dst" / "Report.pdf"), "old");
    ASSERT_EQ(s.actions.size(), 2u);
    EXPECT_TRUE(s.actions[0].identity.has_value());
}

// An item whose destination is itself counts as skipped, even with a standing answer to merge.
TEST_F(ExecutorTest, SameFileIsSkippedAndMergeOverAFileKeepsBoth) {
    put(dir / "src" / "x", "x");
    auto s = state(TransferMode::copy, ConflictChoice::merge);
    executeTransfer({at("src/x"), at("src/x"), false}, s);
    EXPECT_EQ(s.skipped, std::vector<QByteArray>{at("src/x")});
    // Merging needs a folder on both sides. Here the destination is a file, so the same standing
    // answer falls back to keeping both, and the folder arrives as "folder 2".
    fs::create_directory(dir / "src" / "folder");
    put(dir / "dst" / "folder", "a file");
    executeTransfer({at("src/folder"), at("dst/folder"), false}, s);
    EXPECT_TRUE(fs::is_directory(dir / "dst" / "folder 2"));
    EXPECT_EQ(slurp(dir / "dst" / "folder"), "a file");
}

TEST_F(ExecutorTest, MergeCopiesMissingAndFollowsApplyAll) {
    fs::create_directories(dir / "src" / "m" / "deep");
    put(dir / "src" / "m" / "new", "n");
    put(dir / "src" / "m" / "clash", "incoming");
    put(dir / "src" / "m" / ".DS_Store", "theirs");
    put(dir / "src" / "m" / "deep" / "d", "d");
    fs::create_directories(dir / "dst" / "m" / "deep");
    put(dir / "dst" / "m" / "clash", "existing");
    put(dir / "dst" / "m" / ".DS_Store", "mine");
    auto s = state(TransferMode::move, ConflictChoice::replace);
    // A decision keyed by the source path outranks applyAll. So "m" itself is merged, while
    // "clash" inside it has no decision of its own and follows the standing replace.
    s.decisions[at("src/m")] = ConflictChoice::merge;
    executeTransfer({at("src/m"), at("dst/m"), false}, s);
    EXPECT_EQ(slurp(dir / "dst" / "m" / "new"), "n");
    EXPECT_EQ(slurp(dir / "dst" / "m" / "clash"), "incoming");
    // The standing replace does not reach .DS_Store: the destination keeps its own, and the
    // incoming one does not count as content that holds the source folder back.
    EXPECT_EQ(slurp(dir / "dst" / "m" / ".DS_Store"), "mine");
    EXPECT_EQ(slurp(dir / "dst" / "m" / "deep" / "d"), "d");
    EXPECT_EQ(slurp(dir / "trash" / "clash"), "existing");
    // The emptied source folder (but for .DS_Store) went to the Trash.
    EXPECT_FALSE(fs::exists(dir / "src" / "m"));
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(s.actions.empty());
    // The source folder is the last action because it can go only after its children have been
    // moved out.
    EXPECT_EQ(s.actions.back().kind, UndoKind::trash);
    EXPECT_EQ(s.actions.back().from, at("src/m"));
    EXPECT_TRUE(s.failures.empty());
}

TEST_F(ExecutorTest, ReplaceByRenameRecordsTrashThenMoveWithNoCopy) {
    put(dir / "src" / "doc", "incoming");
    put(dir / "dst" / "doc", "existing");
    // A rename within one filesystem keeps the inode number, while a copy gets an inode of its
    // own, so the numbers before and after tell the two apart.
    struct stat before;
    ::lstat((dir / "src" / "doc").c_str(), &before);
    auto s = state(TransferMode::move, ConflictChoice::replace);
    executeTransfer({at("src/doc"), at("dst/doc"), false}, s);
    EXPECT_EQ(kinds(s), (std::vector<UndoKind>{UndoKind::trash, UndoKind::move}));
    struct stat after;
    ::lstat((dir / "dst" / "doc").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
    EXPECT_EQ(slurp(dir / "trash" / "doc"), "existing");
    EXPECT_TRUE(TempLedger::entries().empty());
    // rfind with position 0 matches only at the start of the name: it gives 0 for ".bx-1" and npos
    // for "doc". A result of 0 would mean a temporary was left behind.
    for (auto& e : fs::directory_iterator(dir / "dst")) EXPECT_NE(e.path().filename().string().rfind(".bx-", 0), 0u);
}

TEST_F(ExecutorTest, ReplaceByCopyRecordsTrashThenCopyWithIdentity) {
    put(dir / "src" / "doc", "incoming");
    put(dir / "dst" / "doc", "existing");
    auto s = state(TransferMode::copy, ConflictChoice::replace);
    executeTransfer({at("src/doc"), at("dst/doc"), false}, s);
    EXPECT_EQ(kinds(s), (std::vector<UndoKind>{UndoKind::trash, UndoKind::copy}));
    // The recorded identity belongs to the new file at the destination, not to the source, which
    // still exists after a copy.
    EXPECT_EQ(s.actions[1].identity, fileIdentityOf(at("dst/doc")));
    EXPECT_EQ(slurp(dir / "src" / "doc"), "incoming");
    // A folder is not replaced by one of its own subfolders.
    fs::create_directories(dir / "dst" / "outer" / "outer");
    // Sending dst/outer to the Trash would take the source along, since the source lies inside it.
    // The executor has to refuse before it touches either one. A fresh state keeps the earlier
    // actions out of the count.
    auto r = state(TransferMode::move, ConflictChoice::replace);
    executeTransfer({at("dst/outer/outer"), at("dst/outer"), false}, r);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].reason, QStringLiteral("「outer」在要被替换的文件夹里面，不能替换"));
}

TEST_F(ExecutorTest, RefusingTrashPutsTheSourceBackAndLeavesNoLedgerEntry) {
    put(dir / "src" / "doc", "incoming");
    put(dir / "dst" / "doc", "existing");
    auto s = state(TransferMode::move, ConflictChoice::replace);
    // This Trash refuses everything with EACCES. The replace has to be undone from there: the
    // incoming file returns to src and the old one keeps its name in dst.
    s.trash = [](const QByteArray&) { return OpResult<QByteArray>::failure(FileOpError::posix(EACCES)); };
    executeTransfer({at("src/doc"), at("dst/doc"), false}, s);
    EXPECT_EQ(slurp(dir / "src" / "doc"), "incoming");
    EXPECT_EQ(slurp(dir / "dst" / "doc"), "existing");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].reason, QStringLiteral("无法把原有的「doc」移到废纸篓：没有权限"));
    EXPECT_TRUE(TempLedger::entries().empty());
    // Counts the entries of dst, hidden ones included. Exactly one means that no staging name
    // stayed beside "doc".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dst"), fs::directory_iterator()), 1);
}

// When the ledger cannot record the staging name, nothing is staged.
TEST_F(ExecutorTest, LedgerWriteFailureParksNothing) {
    // Both files are written before the table is changed, so the failing write can affect only the
    // transfer.
    put(dir / "src" / "doc", "incoming");
    put(dir / "dst" / "doc", "existing");
    platform::fsSyscalls().write = [](int, const void*, unsigned long) -> long {
        errno = ENOSPC;
        return -1;
    };
    auto s = state(TransferMode::move, ConflictChoice::replace);
    executeTransfer({at("src/doc"), at("dst/doc"), false}, s);
    // Reset before the checks, because a failing ASSERT leaves the body at once and would leave
    // the broken write in the shared table.
    platform::resetFsSyscalls();
    EXPECT_EQ(slurp(dir / "src" / "doc"), "incoming");
    EXPECT_EQ(slurp(dir / "dst" / "doc"), "existing");
    ASSERT_EQ(s.failures.size(), 1u);
    // No action also means that the old "doc" was not sent to the Trash: the ledger record comes
    // before any change to either file.
    EXPECT_TRUE(s.actions.empty());
}

TEST_F(ExecutorTest, CrossVolumeMoveWithALockedFileIsRefusedBeforeAnyCopy) {
    auto shm = shmFolder();
    if (!shm) GTEST_SKIP() << "no second volume";
    fs::create_directories(dir / "src" / "tree" / "in");
    put(dir / "src" / "tree" / "a", "a");
    put(dir / "src" / "tree" / "in" / "locked.txt", "l");
    // The immutable flag needs privileges and a filesystem that supports it, so a refusal skips
    // the test. The folder on the second volume is removed first because the skip returns from the
    // body.
    if (!chattr(dir / "src" / "tree" / "in" / "locked.txt", "+i")) {
        fs::remove_all(*shm);
        GTEST_SKIP() << "chattr +i not possible here";
    }
    auto s = state(TransferMode::move);
    executeTransfer({at("src/tree"), bytes(*shm / "tree"), false}, s);
    // Unlocked before any ASSERT can end the test, since an immutable file cannot be deleted by
    // the later move or by a clean-up.
    chattr(dir / "src" / "tree" / "in" / "locked.txt", "-i");
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].reason, QStringLiteral("无法移动「tree」：「locked.txt」已上锁。原位置没有改动，可以改用拷贝"));
    EXPECT_TRUE(fs::is_empty(*shm));
    EXPECT_TRUE(s.actions.empty());

    // Without the lock: copied, placed, source removed.
    auto t = state(TransferMode::move);
    executeTransfer({at("src/tree"), bytes(*shm / "tree"), false}, t);
    EXPECT_TRUE(t.failures.empty());
    // Copying and then removing the source is recorded as one move, not as a copy followed by a
    // trash.
    EXPECT_EQ(kinds(t), std::vector<UndoKind>{UndoKind::move});
    EXPECT_FALSE(fs::exists(dir / "src" / "tree"));
    EXPECT_EQ(slurp(*shm / "tree" / "in" / "locked.txt"), "l");
    fs::remove_all(*shm);
}

// The copy is in place across volumes, but the source cannot be removed
// (at all, or only partly): the full copy stays and the report says where.
TEST_F(ExecutorTest, CrossVolumeMoveWhoseSourceCannotBeRemoved) {
    auto shm = shmFolder();
    if (!shm) GTEST_SKIP() << "no second volume";
    // The replacement lambda captures nothing, so the counter it shares with the loop has to be
    // static.
    static int allowed;
    struct Case {
        int unlinksAllowed;
        UndoKind kind;
        // With no unlink allowed the source is still whole, so the result is recorded as a copy.
        // With one allowed, either "a" or "b" is already gone and the destination holds the only
        // full set, so it is recorded as a move.
        const char* reasonStart;
    } cases[] = {{0, UndoKind::copy, "已拷贝到「"}, {1, UndoKind::move, "原位置已部分移除，完整的内容在「"}};
    for (const auto& c : cases) {
        fs::create_directories(dir / "src" / "t");
        put(dir / "src" / "t" / "a", "a");
        put(dir / "src" / "t" / "b", "b");
        allowed = c.unlinksAllowed;
        platform::fsSyscalls().unlinkat = [](int fd, const char* name, int flags) -> int {
            // The counter is tested before it is lowered. Starting at 1, the first call passes (1
            // <= 0 is false) and the second fails with EIO; starting at 0, the first call already
            // fails.
            if (allowed-- <= 0) {
                errno = EIO;
                return -1;
            }
            return ::unlinkat(fd, name, flags);
        };
        auto s = state(TransferMode::move);
        executeTransfer({at("src/t"), bytes(*shm / "t"), false}, s);
        platform::resetFsSyscalls();
        EXPECT_EQ(kinds(s), std::vector<UndoKind>{c.kind});
        ASSERT_EQ(s.failures.size(), 1u);
        EXPECT_TRUE(s.failures[0].reason.startsWith(QString::fromUtf8(c.reasonStart))) << s.failures[0].reason.toStdString();
        EXPECT_FALSE(s.failures[0].retryable);
        EXPECT_EQ(slurp(*shm / "t" / "a"), "a");
        EXPECT_EQ(slurp(*shm / "t" / "b"), "b");
        // Both trees are cleared so that the next case meets neither a clash at the destination
        // nor leftovers in the source.
        fs::remove_all(*shm / "t");
        fs::remove_all(dir / "src" / "t");
    }
    fs::remove_all(*shm);
}

// A folder moved across volumes while something writes into it: only what the
// copy took and is unchanged leaves the source; a file that appeared, or was
// changed, during the copy stays there and the report names it. (The top
// folder is listed before the first byte is copied, so what appears in it
// is never taken.)
TEST_F(ExecutorTest, CrossVolumeMoveKeepsWhatAppearedDuringTheCopy) {
    auto shm = shmFolder();
    if (!shm) GTEST_SKIP() << "no second volume";
    static std::filesystem::path source;
    static bool written;
    struct Case {
        const char* name;
        void (*during)();
        const char* left;
    } cases[] = {
        {"new file", [] { put(source / "late.txt", "written during the copy"); }, "late.txt"},
        {"new folder", [] {
             fs::create_directory(source / "late");
             put(source / "late" / "late.txt", "written during the copy");
         }, "late"},
    };
    for (const auto& c : cases) {
        // The direction is reversed here: the source lies on the second volume and the destination
        // in the test folder.
        source = *shm / "tree";
        fs::create_directories(source / "in");
        put(source / "a", "a");
        put(source / "in" / "b", "b");
        written = false;
        static void (*during)();
        during = c.during;
        // The first data chunk of the copy is where the writer gets in.
        static auto real = platform::fsSyscalls().copy_file_range;
        // The entry is read in each round before it is replaced, so the replacement can pass every
        // chunk on to the function that was there.
        real = platform::fsSyscalls().copy_file_range;
        platform::fsSyscalls().copy_file_range = [](int in, long long* inOff, int out, long long* outOff,
                                                    unsigned long len, unsigned flags) -> long {
            // The flag is set on the first chunk, so the writer gets in once per round and later
            // chunks pass straight through.
            if (!written) {
                written = true;
                during();
            }
            return real(in, inOff, out, outOff, len, flags);
        };
        auto s = state(TransferMode::move);
        executeTransfer({bytes(source), at("moved"), false}, s);
        platform::resetFsSyscalls();
        // If the copy had not gone through copy_file_range, nothing would have been written in the
        // middle and the checks below would prove nothing.
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(slurp(fs::is_directory(source / c.left) ? source / c.left / "late.txt" : source / c.left),
                  "written during the copy")
            << c.name;
        EXPECT_EQ(slurp(dir / "moved" / "a"), "a") << c.name;
        EXPECT_EQ(slurp(dir / "moved" / "in" / "b"), "b") << c.name;
        EXPECT_FALSE(fs::exists(source / "a")) << c.name;
        EXPECT_FALSE(fs::exists(source / "in" / "b")) << c.name;
        ASSERT_EQ(s.failures.size(), 1u) << c.name;
        EXPECT_TRUE(s.failures[0].reason.contains(QString::fromUtf8(c.left))) << s.failures[0].reason.toStdString();
        EXPECT_TRUE(s.failures[0].reason.startsWith(QStringLiteral("「tree」里有项目在拷贝开始后才出现或有改动")))
            << s.failures[0].reason.toStdString();
        // The leftover does not change the kind: what was taken has left the source, so the task
        // is still recorded as a move.
        EXPECT_EQ(kinds(s), std::vector<UndoKind>{UndoKind::move}) << c.name;
        fs::remove_all(source);
        fs::remove_all(dir / "moved");
    }
    fs::remove_all(*shm);
}

TEST_F(ExecutorTest, CancelDuringACopyRecordsNoFailureAndLeavesNoTemporary) {
    writeLarge(dir / "src" / "big", 24);
    // With ioctl refused as unsupported the file cannot be cloned in one call, so its bytes are
    // copied in steps and the callback gets a chance to cancel.
    platform::fsSyscalls().ioctl = [](int, unsigned long, unsigned long) -> int {
        errno = EOPNOTSUPP;
        return -1;
    };
    {
        auto s = state(TransferMode::copy);
        // The callback is stored in the control itself, so it holds a plain pointer; a shared
        // owning one would keep the control alive through its own callback.
        FileTaskControl* raw = s.control.get();
        s.control->setOnBytesCopied([raw](std::int64_t) { raw->cancel(); });
        executeTransfer({at("src/big"), at("dst/big"), false}, s);
        EXPECT_TRUE(s.cancelled);
        EXPECT_TRUE(s.failures.empty());
    }
    // The task's working folder goes with the task.
    EXPECT_TRUE(fs::is_empty(dir / "dst"));
    EXPECT_TRUE(TempLedger::entries().empty());
}

// A folder copied into itself (the plan refuses it; the executor alone does
// not) holds neither its copy nor a working folder in that copy.
TEST_F(ExecutorTest, AFolderCopiedIntoItselfHoldsOnlyWhatWasThere) {
    fs::create_directories(dir / "src" / "f" / "in");
    put(dir / "src" / "f" / "a", "a");
    {
        auto s = state(TransferMode::copy);
        executeTransfer({at("src/f"), at("src/f/copy"), false}, s);
        EXPECT_TRUE(s.failures.empty());
    }
    // "in" is empty, so a correct copy has exactly two names. A nested "copy" or a hidden working
    // folder would show up as a third.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir / "src" / "f" / "copy"))
        names.insert(fs::relative(e.path(), dir / "src" / "f" / "copy").string());
    EXPECT_EQ(names, (std::set<std::string>{"a", "in"}));
}

TEST_F(ExecutorTest, VanishedSourceFails) {
    auto s = state(TransferMode::copy);
    executeTransfer({at("src/gone"), at("dst/gone"), false}, s);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].reason, QStringLiteral("原文件已不在（可能已移动或删除）"));
    // retryInto names the folder that was to receive the item, without the item's own name.
    EXPECT_EQ(s.failures[0].retryInto, at("dst"));
}

}  // namespace
