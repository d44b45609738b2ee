// SPDX-License-Identifier: GPL-3.0-or-later
// Applying and undoing plans.
#include <cerrno>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/loc.h"
#include "brindlex/paths.h"
#include "brindlex/registry.h"
#include "platform/fs.h"
#include "support.h"

using namespace brindlex;
using testing_support::errorText;
using testing_support::readAll;
namespace fs = std::filesystem;

namespace {

BrindlexOperation op(OpKind k, std::optional<std::string> from, std::string to) {
    return BrindlexOperation{newUUID(), k, std::move(from), std::move(to)};
}

class ApplyTest : public testing_support::WorkspaceFixture {
protected:
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A refused plan
    // is therefore reported here, and the caller goes on with an empty Plan.
    Plan planOf(std::vector<BrindlexOperation> ops) {
        auto p = BrindlexCore::plan(PlanRequest{1, id, std::move(ops)});
        EXPECT_TRUE(p.ok()) << errorText(p);
        return p.ok() ? p.value() : Plan{};
    }
};

}  // namespace

TEST_F(ApplyTest, ApplyThenUndoInReverseOrder) {
    Plan q = planOf({op(OpKind::mkdir, std::nullopt, "made")});
    auto tq = BrindlexCore::apply(q.id);
    ASSERT_TRUE(tq.ok()) << errorText(tq);
    EXPECT_TRUE(fs::is_directory(ws / "made"));
    EXPECT_EQ(tq->planID, q.id);
    EXPECT_EQ(tq->workspaceID, id);
    EXPECT_EQ(tq->status, "applied");
    EXPECT_TRUE(isUUID(tq->id));

    // Made by hand rather than by the plan, so undoing this transaction moves two files back and
    // leaves the folder alone.
    folder("ws/new");
    Plan p = planOf({op(OpKind::move, "a.txt", "new/a.txt"), op(OpKind::rename, "b.txt", "c.txt")});
    auto tp = BrindlexCore::apply(p.id);
    ASSERT_TRUE(tp.ok()) << errorText(tp);
    EXPECT_EQ(readAll(ws / "new" / "a.txt"), "A");
    EXPECT_EQ(readAll(ws / "c.txt"), "B");

    auto u = BrindlexCore::undo(tp->id);
    ASSERT_TRUE(u.ok()) << errorText(u);
    EXPECT_EQ(u->status, "undone");
    EXPECT_EQ(u->id, tp->id);
    // The undone record keeps the operations in their applied order and direction; they are not
    // rewritten as the reverse moves.
    EXPECT_EQ(u->operations, tp->operations);
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_EQ(readAll(ws / "b.txt"), "B");

    auto again = BrindlexCore::undo(tp->id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), Error::collab(CollaborationError::alreadyUndone));

    // Each apply first records its intent, then the result.
    EXPECT_EQ(testing_support::journalStatuses(),
              (std::vector<std::string>{"applying", "applied", "applying", "applied", "undone"}));
}

// The order matters here: a.txt has to leave "new" before the mkdir can be reversed, because a
// folder that still holds something is not removed.
TEST_F(ApplyTest, UndoOfFolderThenMoveGoesBackwards) {
    // A transaction as the application or an edited plan would leave it:
    // made "new", then moved a.txt into it.
    folder("ws/new");
    fs::rename(ws / "a.txt", ws / "new" / "a.txt");
    // No plan was stored under this planID, so undo has to work from the operations in the record
    // itself. The time is taken after the workspace was registered, since a record older than the
    // registration is refused.
    Transaction t{newUUID(), "tnl-" + newUUID(), id, "applied", now(),
                  {op(OpKind::mkdir, std::nullopt, "new"), op(OpKind::move, "a.txt", "new/a.txt")}};
    ASSERT_TRUE(BrindlexCore::record(t).ok());
    auto u = BrindlexCore::undo(t.id);
    ASSERT_TRUE(u.ok()) << errorText(u);
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "new"));
}

TEST_F(ApplyTest, UndoRefusals) {
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "made"), op(OpKind::move, "a.txt", "moved.txt")});
    auto t = BrindlexCore::apply(p.id);
    ASSERT_TRUE(t.ok()) << errorText(t);

    // The former place of the moved item is taken.
    file("ws/a.txt", "new content");
    auto r1 = BrindlexCore::undo(t->id);
    ASSERT_FALSE(r1.ok());
    // This refusal lacks the "撤销未完成" opening that the next one has; there, a move had already been
    // reversed and had to be performed again.
    EXPECT_EQ(r1.error().description(), "原路径已被占用：a.txt");
    EXPECT_EQ(readAll(ws / "a.txt"), "new content");
    EXPECT_EQ(readAll(ws / "moved.txt"), "A");
    // Frees the old path, so that the next undo gets past the move and reaches the folder.
    fs::remove(ws / "a.txt");

    // A made folder holding only a hidden file is not removed; the move,
    // reversed first, is performed again, so the tree still matches the
    // "applied" record.
    file("ws/made/.hidden");
    auto r2 = BrindlexCore::undo(t->id);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error().description(), "撤销未完成，工作区保持撤销前的状态：目录非空，无法安全回退：made");
    EXPECT_EQ(readAll(ws / "moved.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "a.txt"));
    EXPECT_TRUE(fs::exists(ws / "made" / ".hidden"));
    // The refused undo must leave the status at "applied", otherwise the retry below would have
    // nothing to undo.
    EXPECT_EQ((*BrindlexCore::latestTransaction(t->id))->status, "applied");

    // Once the folder is empty again the undo goes through.
    fs::remove(ws / "made" / ".hidden");
    auto r3 = BrindlexCore::undo(t->id);
    ASSERT_TRUE(r3.ok()) << errorText(r3);
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "made"));

    auto r4 = BrindlexCore::undo("NO-SUCH-ID");
    ASSERT_FALSE(r4.ok());
    EXPECT_EQ(r4.error().description(), "没有可回退的事务：NO-SUCH-ID");
}

TEST_F(ApplyTest, TargetThatAppearsBeforeApplyIsNeverOverwritten) {
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "first"), op(OpKind::move, "a.txt", "late.txt")});
    // Created after planning, so the clash is first met while the plan is being applied.
    file("ws/late.txt", "precious");
    auto r = BrindlexCore::apply(p.id);
    ASSERT_FALSE(r.ok());
    // The counts follow from the order: mkdir "first" succeeds, the move hits late.txt, so 1 of 2
    // operations is reversed.
    EXPECT_EQ(r.error().description(), "执行已停止，已回退完成的 1 项操作（共 2 项），工作区未改变：已存在同名项目：" +
                                           (ws / "late.txt").string());
    EXPECT_EQ(readAll(ws / "late.txt"), "precious");
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "first"));  // the operation already done is reversed
    // A failed apply still closes its intent with "undone", so the journal does not show it as in
    // progress.
    EXPECT_EQ(testing_support::journalStatuses(), (std::vector<std::string>{"applying", "undone"}));

    // A folder that appears is not merged into either.
    Plan q = planOf({op(OpKind::mkdir, std::nullopt, "dir")});
    file("ws/dir/keep.txt", "k");
    auto r2 = BrindlexCore::apply(q.id);
    ASSERT_FALSE(r2.ok());
    // The only operation failed, so nothing had to be reversed and the message says that no
    // operation was performed instead of giving counts.
    EXPECT_EQ(r2.error().description(), "执行已停止，未执行任何操作：已存在同名项目：" + (ws / "dir").string());
    EXPECT_EQ(readAll(ws / "dir" / "keep.txt"), "k");
}

TEST_F(ApplyTest, PlanIdentifierMustBeAUuid) {
    // Both decoys exist, so ENOENT below can't be explained by an absent file: from base/plans,
    // "../../outside" leads to outside.json, and "x" and "../plans/x" lead to x.json.
    file("base/plans/x.json", "{}");
    file("outside.json", "{}");
    // The explicit length of 37 keeps the NUL after the 36 characters of the UUID; without it the
    // string would end there and be well formed.
    const std::vector<std::string> bad = {"../../outside", "x", "", "/etc/passwd", "../plans/x",
                                          std::string("0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F\0", 37)};
    for (const auto& planID : bad) {
        auto r = BrindlexCore::apply(planID);
        ASSERT_FALSE(r.ok()) << planID;
        EXPECT_EQ(r.error().kind, Error::Kind::system) << planID;
        EXPECT_EQ(r.error().code, ENOENT) << planID;
    }
    auto missing = BrindlexCore::apply(newUUID());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    // A plan file that does not decode.
    const std::string broken = newUUID();
    // The name is a proper UUID, so the identifier check passes and the failure comes from the
    // content, where id is a number instead of a string.
    file("base/plans/" + broken + ".json", "{\"id\":1}");
    EXPECT_EQ(BrindlexCore::apply(broken).error().kind, Error::Kind::decode);
}

TEST_F(ApplyTest, RevokedWorkspaces) {
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "m1")});
    auto& reg = WorkspaceRegistry::shared();

    // Removed and added again for the same folder: same id and path, accepted.
    ASSERT_TRUE(reg.remove(id).ok());
    auto gone = BrindlexCore::apply(p.id);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), Error::collab(CollaborationError::workspaceRevoked));
    ASSERT_TRUE(reg.add(ws).ok());
    auto t = BrindlexCore::apply(p.id);
    ASSERT_TRUE(t.ok()) << errorText(t);

    // The folder moved and was added again: refused, nothing done.
    Plan q = planOf({op(OpKind::mkdir, std::nullopt, "m2")});
    // Removing the entry frees the id "ws" for another folder. The plan's workspace id then
    // resolves again, but to a different path, which is what must be refused.
    ASSERT_TRUE(reg.remove(id).ok());
    fs::rename(ws, tmp / "moved");
    ASSERT_TRUE(reg.add(folder("elsewhere/ws")).ok());  // takes the same id "ws"
    auto r = BrindlexCore::apply(q.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "工作区授权已失效或路径已变更，操作未执行");
    // The new folder has no m2, so comparing the id alone would have let the mkdir succeed here.
    EXPECT_FALSE(fs::exists(tmp / "elsewhere" / "ws" / "m2"));
}

TEST_F(ApplyTest, UndoRefusesAWorkspaceAuthorisedAfterTheTransaction) {
    // Dating the record an hour back puts it clearly before the registration made below, without
    // any waiting.
    Transaction t{newUUID(), "P", id, "applied", now() - std::chrono::hours(1),
                  {op(OpKind::mkdir, std::nullopt, "made")}};
    folder("ws/made");
    ASSERT_TRUE(BrindlexCore::record(t).ok());
    // Re-authorised since: the registry entry is newer than the record.
    auto& reg = WorkspaceRegistry::shared();
    ASSERT_TRUE(reg.remove(id).ok());
    ASSERT_TRUE(reg.add(ws).ok());
    auto r = BrindlexCore::undo(t.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::collab(CollaborationError::workspaceRevoked));
    // The folder is empty and could have been removed, so its survival shows that the refusal came
    // before any change.
    EXPECT_TRUE(fs::exists(ws / "made"));

    // An unregistered workspace reports itself as not found.
    ASSERT_TRUE(reg.remove(id).ok());
    // With no registry entry there is no registration time to compare, so undo names the missing
    // workspace. Apply reports workspaceRevoked in the same situation.
    EXPECT_EQ(BrindlexCore::undo(t.id).error().description(), "未找到工作区：" + id);
}

TEST_F(ApplyTest, CrossDeviceMoveFailsCleanly) {
    Plan p = planOf({op(OpKind::move, "a.txt", "far.txt")});
    const auto r = [&] {
        // The fault lasts for the apply; the checks below read with the real calls.
        testing_support::ScopedFsFaults scoped;
        // The table holds plain function pointers, so the lambda can't capture anything. Every
        // renameat2 fails with EXDEV, and the move must then stop rather than fall back to copying
        // the file.
        scoped.calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
            errno = EXDEV;
            return -1;
        };
        return BrindlexCore::apply(p.id);
    }();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "执行已停止，未执行任何操作：无法跨磁盘移动：" + (ws / "a.txt").string());
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "far.txt"));
    EXPECT_EQ(testing_support::journalStatuses(), (std::vector<std::string>{"applying", "undone"}));
}

TEST_F(ApplyTest, SamePlanTwiceGivesTwoTransactions) {
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "once")});
    auto t1 = BrindlexCore::apply(p.id);
    ASSERT_TRUE(t1.ok());
    // Without this the second apply would stop at the existing folder. The plan stays usable after
    // its first run, and each apply creates a transaction id of its own.
    fs::remove(ws / "once");
    auto t2 = BrindlexCore::apply(p.id);
    ASSERT_TRUE(t2.ok());
    EXPECT_NE(t1->id, t2->id);
    EXPECT_EQ(testing_support::journalStatuses(),
              (std::vector<std::string>{"applying", "applied", "applying", "applied"}));
}

TEST_F(ApplyTest, UndoOfAnInterruptedApplyReversesWhatWasDone) {
    // What a run killed after its first two operations leaves: the
    // "applying" record, two operations done, the third not.
    const std::vector<BrindlexOperation> ops = {op(OpKind::mkdir, std::nullopt, "d"), op(OpKind::move, "a.txt", "d/a.txt"),
                                                op(OpKind::rename, "b.txt", "c.txt")};
    struct Case {
        const char* name;
        // How many of the three operations the killed run had completed, counted from the front.
        size_t done;
    } cases[] = {{"killed before the first operation", 0}, {"killed part-way", 2}, {"killed before the record", 3}};
    for (const auto& c : cases) {
        // Each round records a new transaction over the same operations, which works only because
        // the previous undo put the tree back as it was.
        Transaction t{newUUID(), newUUID(), id, "applying", now(), ops};
        ASSERT_TRUE(BrindlexCore::record(t).ok());
        // The thresholds build up the tree in operation order: with done = 2 the folder is made
        // and a.txt moved, while b.txt keeps its name.
        if (c.done > 0) fs::create_directory(ws / "d");
        if (c.done > 1) fs::rename(ws / "a.txt", ws / "d" / "a.txt");
        if (c.done > 2) fs::rename(ws / "b.txt", ws / "c.txt");

        auto h = BrindlexCore::history();
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(h->back().status, "applying") << c.name;
        // The "applying" record does not say how far the run came, so undo has to tell from the
        // tree. With done = 2 it leaves b.txt alone, moves a.txt back and then removes "d"; with
        // done = 0 there is nothing to reverse.
        auto u = BrindlexCore::undo(t.id);
        ASSERT_TRUE(u.ok()) << c.name << ": " << errorText(u);
        EXPECT_EQ(u->status, "undone");
        EXPECT_EQ(readAll(ws / "a.txt"), "A") << c.name;
        EXPECT_EQ(readAll(ws / "b.txt"), "B") << c.name;
        EXPECT_FALSE(fs::exists(ws / "d")) << c.name;
        EXPECT_FALSE(fs::exists(ws / "c.txt")) << c.name;
        EXPECT_EQ(BrindlexCore::undo(t.id).error(), Error::collab(CollaborationError::alreadyUndone));
    }
}

TEST_F(ApplyTest, UndoRetryAfterTheTreeWasRestoredOnlyRecords) {
    // An undo that restored the tree and was killed (or could not write)
    // before its "undone" record: the retry moves nothing and records it.
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "made"), op(OpKind::move, "a.txt", "moved.txt")});
    auto t = BrindlexCore::apply(p.id);
    ASSERT_TRUE(t.ok()) << errorText(t);
    // Reverses the two operations by hand in undo order, while the journal still says "applied".
    fs::rename(ws / "moved.txt", ws / "a.txt");
    fs::remove(ws / "made");
    // A bystander that is in none of the operations, to show that the retry leaves other files as
    // they are.
    file("ws/unrelated.txt", "U");
    auto u = BrindlexCore::undo(t->id);
    ASSERT_TRUE(u.ok()) << errorText(u);
    EXPECT_EQ((*BrindlexCore::latestTransaction(t->id))->status, "undone");
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_EQ(readAll(ws / "unrelated.txt"), "U");
}

TEST_F(ApplyTest, AFailedAppliedRecordReversesEverything) {
    Plan p = planOf({op(OpKind::mkdir, std::nullopt, "made"), op(OpKind::move, "a.txt", "moved.txt")});
    // The second append (the "applied" record) fails with a full disk.
    static int writes;
    // Static, because a lambda without captures has to reach it, so it is reset for repeated runs
    // in one process. The plan is made before the fault is installed, so its writes are not
    // counted.
    writes = 0;
    const auto r = [&] {
        testing_support::ScopedFsFaults scoped;
        scoped.calls().write = [](int fd, const void* buf, unsigned long n) -> long {
            // Write 1 is the "applying" record, write 2 the "applied" record that fails. Later
            // writes go through, which lets the closing "undone" record reach the journal.
            if (++writes == 2) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, buf, n);
        };
        return BrindlexCore::apply(p.id);
    }();
    ASSERT_FALSE(r.ok());
    // Comparing rfind at position 0 with 0 is a prefix test, so the detail after the disk-full
    // text is left open. Both operations had finished when the record failed, hence 2 of 2.
    EXPECT_EQ(r.error().description().rfind("执行已停止，已回退完成的 2 项操作（共 2 项），工作区未改变：磁盘空间不足：", 0), 0u)
        << r.error().description();
    EXPECT_EQ(readAll(ws / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(ws / "made"));
    EXPECT_EQ(testing_support::journalStatuses(), (std::vector<std::string>{"applying", "undone"}));
}
