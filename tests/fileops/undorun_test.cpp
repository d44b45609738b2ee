// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing journal entries on a real tree: what each kind reverses, what it
// refuses (nothing is overwritten), the order of the actions, cancellation,
// giving up, and a second journal object (as after a restart) undoing what
// the first recorded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "fileops/filetaskcenter.h"
#include "fileops/undorun.h"
#include "platform/trash.h"
#include "platform/xattr.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

class Undo : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        journal = std::make_unique<UndoJournal>(dir / "base" / "undo-journal.jsonl");
        // The tests' Trash: a folder that records what went there.
        journal->trashAction = [this](const QByteArray& item) -> OpResult<QByteArray> {
            // Noted before the rename is tried, so an empty list later proves the action was not
            // even called, not merely that it failed.
            trashed.push_back(item);
            // The size already includes this item, so the first one becomes trashed-1; the running
            // number keeps two items from landing on one name.
            QByteArray to = at("trashed-" + std::to_string(trashed.size()));
            if (::rename(item.constData(), to.constData()) != 0) return OpResult<QByteArray>::failure(FileOpError::posix(errno));
            return OpResult<QByteArray>::success(to);
        };
    }
    // Carries out the undo on the calling thread without touching the journal: the entry stays on
    // the stack until finishUndo() is given the result. Tests that call run() alone can therefore
    // still see the old entry.
    UndoRunResult run(const UndoableRecord& r) {
        auto control = FileTaskControl::make();
        return performUndo(r, journal->trashAction, *control);
    }
    // ASSERT cannot be used in a function that returns a value, so a missing entry is reported and
    // an empty record returned instead of dereferencing an empty optional.
    UndoableRecord top() {
        auto r = journal->peekUndoable();
        EXPECT_TRUE(r);
        return r ? *r : UndoableRecord{};
    }
    void mkdir(const std::string& rel) { fs::create_directories(dir / rel); }
    std::unique_ptr<UndoJournal> journal;
    std::vector<QByteArray> trashed;
};

TEST_F(Undo, MovedDanglingLinkComesBack) {
    mkdir("a");
    mkdir("b");
    // The target does not exist, so a check that follows links would call this item missing. Undo
    // has to look at the link itself, as is_symlink() does below.
    fs::create_symlink("/nowhere/at/all", dir / "a" / "l");
    fs::rename(dir / "a" / "l", dir / "b" / "l");
    ASSERT_TRUE(journal->record("移动", UndoKind::move, {{at("a/l"), at("b/l")}}, std::nullopt, std::nullopt, {}));
    UndoRunResult r = run(top());
    EXPECT_EQ(r.done, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "a" / "l"));
    EXPECT_FALSE(fs::is_symlink(dir / "b" / "l"));
}

TEST_F(Undo, RefusalsLeaveEverythingWhereItIs) {
    mkdir("a");
    mkdir("b");
    put(dir / "a" / "x", "other");  // the former place is taken
    put(dir / "b" / "x", "moved");
    put(dir / "copy", "replaced");  // a copy later replaced by another file
    put(dir / "doc", "edited!");    // a new document edited afterwards
    struct stat st;
    ::lstat(at("doc").constData(), &st);
    // Each step meets a different obstacle: a/x is occupied, copy does not have identity 1, 1, doc
    // was recorded with 3 bytes but now has 7, and the folder gone does not exist.
    std::vector<UndoStep> steps{
        UndoStep{UndoKind::move, {UndoPair{at("a/x"), at("b/x"), {}, {}, {}, {}, {}}}},
        UndoStep{UndoKind::copy, {UndoPair{at("orig"), at("copy"), FileIdentity{1, 1}, {}, {}, {}, {}}}},
        UndoStep{UndoKind::create, {UndoPair{at("doc"), at("doc"), {}, 3, {}, {}, {}}}},
        UndoStep{UndoKind::move, {UndoPair{at("gone/y"), at("b/y"), {}, {}, {}, {}, {}}}},
    };
    // With b/y in place, the last step can fail only because its former folder is missing, not
    // because the item itself is.
    put(dir / "b" / "y", "y");
    ASSERT_TRUE(journal->record("混合", UndoKind::move, {{at("a/x"), at("b/x")}}, steps, std::nullopt, {}));
    UndoRunResult r = run(top());
    EXPECT_EQ(r.done, 0);
    // Steps are undone last to first, so the reasons arrive in the reverse of the recorded order:
    // gone, doc, copy, x.
    std::vector<QString> expected{
        QStringLiteral("原来所在的文件夹「gone」已不在"), QStringLiteral("「doc」已被修改，没有移到废纸篓"),
        QStringLiteral("「copy」已经换成了别的项目，没有移到废纸篓"), QStringLiteral("原位置已经有「x」")};
    EXPECT_EQ(r.reasons, expected);
    EXPECT_EQ(slurp(dir / "a" / "x"), "other");
    EXPECT_EQ(slurp(dir / "b" / "x"), "moved");
    EXPECT_TRUE(trashed.empty());
}

// A file does sit at the recorded place in the Trash, but its identity differs from the recorded
// one. It is treated as if the trashed item were gone, so a stranger's file is not brought back
// under the old name.
TEST_F(Undo, TrashedItemWithAnotherIdentityStaysInTheTrash) {
    mkdir("t/files");
    put(dir / "t" / "files" / "x", "someone else's");
    FileIdentity old{12345, 678};
    // The identity is looked up by the destination, the path inside the Trash, and not by the
    // place the item came from.
    ASSERT_TRUE(journal->record("移到废纸篓", UndoKind::trash, {{at("x"), at("t/files/x")}}, std::nullopt, std::nullopt,
                                {{at("t/files/x"), old}}));
    UndoRunResult r = run(top());
    EXPECT_EQ(r.done, 0);
    ASSERT_EQ(r.reasons.size(), 1u);
    EXPECT_EQ(r.reasons[0], QStringLiteral("「x」已不在记录的位置"));
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(Undo, CreatedItemsGoToTheTrashWhenUnchanged) {
    mkdir("new");
    put(dir / "note.txt", "abc");
    // Taken after the file has its final content; together with the size of 3 it lets the undo see
    // that the note was not edited. The folder beside it is recorded without such details.
    auto stamp = modificationStamp(at("note.txt"));
    std::vector<UndoStep> steps{UndoStep{UndoKind::create,
                                         {UndoPair{at("new"), at("new"), {}, {}, {}, {}, {}},
                                          UndoPair{at("note.txt"), at("note.txt"), {}, 3, stamp, {}, {}}}}};
    ASSERT_TRUE(journal->record("新建", UndoKind::create, {{at("new"), at("new")}, {at("note.txt"), at("note.txt")}},
                                steps, std::nullopt, {}));
    UndoRunResult r = run(top());
    EXPECT_EQ(r.done, 2) << (r.reasons.empty() ? "" : r.reasons[0].toStdString());
    EXPECT_EQ(trashed.size(), 2u);
}

TEST_F(Undo, TagChangeIsTakenBackAroundTheUsersLaterChange) {
    // An undo reverses the recorded difference and does not restore the whole old list. Here A
    // became A, B, so B is what was added; taking it from the present A, B, C leaves A, C, and the
    // user's own C survives.
    put(dir / "f", "f");
    // Tags need user extended attributes, which some file systems do not have; the test is then
    // skipped, not failed.
    if (!platform::writeTags(dir / "f", {"A", "B", "C"}).ok()) GTEST_SKIP() << "no user attributes here";
    std::vector<UndoStep> steps{
        UndoStep{UndoKind::tags, {UndoPair{at("f"), at("f"), {}, {}, {}, QStringList{"A"}, QStringList{"A", "B"}}}}};
    ASSERT_TRUE(journal->record("标签", UndoKind::tags, {{at("f"), at("f")}}, steps, std::nullopt, {}));
    EXPECT_EQ(run(top()).done, 1);
    EXPECT_EQ(platform::readTags(dir / "f").tags, (std::vector<std::string>{"A", "C"}));

    ASSERT_TRUE(platform::writeTags(dir / "f", {"A"}).ok());
    // The other direction: A, B became A, so B was removed. The user has since dropped A as well,
    // and the undo puts back B alone, giving B and not A, B.
    steps = {UndoStep{UndoKind::tags, {UndoPair{at("f"), at("f"), {}, {}, {}, QStringList{"A", "B"}, QStringList{"A"}}}}};
    ASSERT_TRUE(platform::writeTags(dir / "f", {}).ok());  // the user removed A afterwards
    // The first entry is still on the stack because run() closes nothing; this newer one lies
    // above it and is what top() returns.
    ASSERT_TRUE(journal->record("标签", UndoKind::tags, {{at("f"), at("f")}}, steps, std::nullopt, {}));
    EXPECT_EQ(run(top()).done, 1);
    EXPECT_EQ(platform::readTags(dir / "f").tags, (std::vector<std::string>{"B"}));
}

TEST_F(Undo, ActionOrderFollowsTheVersion) {
    UndoableRecord v2;
    v2.kind = UndoKind::move;
    v2.pairs = {{"/p1", "/q1"}, {"/p2", "/q2"}, {"/p3", "/q3"}};
    std::vector<QByteArray> order;
    // Without steps, the pairs are handled in the order they were recorded.
    for (const auto& a : undoActions(v2)) order.push_back(a.from);
    EXPECT_EQ(order, (std::vector<QByteArray>{"/p1", "/p2", "/p3"}));
    UndoableRecord v3 = v2;
    // With steps, both levels are reversed: the later step first, and within a step the later pair
    // first, hence c, b, a. The pairs copied from v2 are still in the record, yet none of them
    // shows up among the actions.
    v3.steps = std::vector<UndoableRecord::Step>{{UndoKind::move, {{"/a", "/A"}, {"/b", "/B"}}},
                                                 {UndoKind::rename, {{"/c", "/C"}}}};
    order.clear();
    for (const auto& a : undoActions(v3)) order.push_back(a.from);
    EXPECT_EQ(order, (std::vector<QByteArray>{"/c", "/b", "/a"}));
}

TEST_F(Undo, CancelledAfterThreeOfTenRecordsTheRestAnew) {
    mkdir("a");
    mkdir("b");
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    for (int i = 0; i < 10; ++i) {
        std::string n = std::to_string(i);
        put(dir / "b" / n, n);
        pairs.emplace_back(at("a/" + n), at("b/" + n));
    }
    ASSERT_TRUE(journal->record("移动", UndoKind::move, pairs, std::nullopt, std::nullopt, {}));
    UndoableRecord record = top();
    auto control = FileTaskControl::make();
    // Called with the number of items finished so far. Cancelling at 3 takes effect before the
    // fourth item, so 0, 1 and 2 are back and a/3 heads the remainder.
    control->setOnItemFinished([&](std::int64_t n) {
        if (n == 3) control->cancel();
    });
    UndoRunResult r = performUndo(record, journal->trashAction, *control);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.done, 3);
    ASSERT_EQ(r.remaining.size(), 7u);
    EXPECT_EQ(r.remaining.front().from, at("a/3"));
    // finishUndo() closes the old entry and records the 7 left over as a new one. That is why the
    // id changes and the stack still holds a single entry.
    UndoOutcome o = finishUndo(*journal, record, r);
    EXPECT_EQ(o.reason, QStringLiteral("已取消撤销：撤回了 3 项，其余 7 项可以继续撤销"));
    UndoableRecord next = top();
    EXPECT_NE(next.id, record.id);
    EXPECT_EQ(next.pairs.size(), 7u);
    EXPECT_EQ(journal->undoableStack().size(), 1u);
    // A second journal object reading the file, as after a restart, takes it.
    UndoJournal restarted(journal->file());
    UndoableRecord again = *restarted.peekUndoable();
    EXPECT_EQ(again.id, next.id);
    // The new entry holds just the unfinished pairs, so a full run now counts 7 and not 10.
    EXPECT_EQ(run(again).done, 7);
    EXPECT_TRUE(fs::exists(dir / "a" / "9"));
}

TEST_F(Undo, TwoFailedAttemptsInARowGiveTheEntryUp) {
    // None of these files exists, so any attempt to undo the entries must fail; the older one is
    // there to show what comes up once the newer is given up.
    ASSERT_TRUE(journal->record("更早", UndoKind::move, {{at("e1"), at("e2")}}, std::nullopt, std::nullopt, {}));
    ASSERT_TRUE(journal->record("坏的", UndoKind::move, {{at("m1"), at("m2")}}, std::nullopt, std::nullopt, {}));
    UndoableRecord bad = top();
    // A first failure is only remembered in the journal object, with no line written, so the entry
    // stays on top and the user gets a warning.
    UndoOutcome first = finishUndo(*journal, bad, run(bad));
    EXPECT_EQ(first.reason, QStringLiteral("无法撤销「坏的」：「m2」已不在记录的位置（再按一次撤销会放弃这一条）"));
    EXPECT_EQ(top().id, bad.id);  // nothing written
    // The second failure of the same entry in a row closes it, so one hopeless entry cannot block
    // the older ones for good.
    UndoOutcome second = finishUndo(*journal, bad, run(top()));
    EXPECT_EQ(second.reason, QStringLiteral("已放弃无法撤销的「坏的」，再撤销会撤更早的操作"));
    EXPECT_EQ(top().name, QStringLiteral("更早"));
    auto all = journal->readAllEntries();
    // Giving up is stored as an ordinary "undone" line, with the path left behind listed under
    // skipped.
    ASSERT_EQ(all.back().event, QStringLiteral("undone"));
    EXPECT_EQ(all.back().skipped, (std::vector<QByteArray>{at("m2")}));
}

// Both refusals call back before startUndo() returns, so no event loop has to run before the
// answer is checked.
TEST_F(Undo, StartingAnswersAtOnceWhenNothingCanRun) {
    std::optional<UndoOutcome> seen;
    startUndo(*journal, [&](const UndoOutcome& o, const std::optional<UndoableRecord>& r) {
        seen = o;
        EXPECT_FALSE(r);
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->reason, QStringLiteral("没有可撤销的操作"));
    // The journal is still empty, yet the answer is now the one about a running undo: that check
    // comes before the search for an entry.
    journal->isUndoing = true;
    startUndo(*journal, [&](const UndoOutcome& o, const std::optional<UndoableRecord>&) { seen = o; });
    EXPECT_EQ(seen->reason, QStringLiteral("撤销正在进行中"));
    journal->isUndoing = false;
}

TEST_F(Undo, RunsAsAFileTask) {
    mkdir("a");
    mkdir("b");
    put(dir / "b" / "x", "x");
    ASSERT_TRUE(journal->record("移动", UndoKind::move, {{at("a/x"), at("b/x")}}, std::nullopt, std::nullopt, {}));
    std::optional<UndoOutcome> seen;
    startUndo(*journal, [&](const UndoOutcome& o, const std::optional<UndoableRecord>&) { seen = o; });
    // The work has been handed to a task by now; the flag stays set until the outcome is delivered
    // and is what turns away a second undo meanwhile.
    EXPECT_TRUE(journal->isUndoing);
    ASSERT_EQ(FileTaskCenter::shared().tasks().size(), 1);
    EXPECT_EQ(FileTaskCenter::shared().tasks()[0]->title(), QStringLiteral("正在撤销"));
    // qWait() runs the event loop so that the outcome can arrive, for at most 300 rounds of 10 ms,
    // about 3 seconds.
    for (int i = 0; i < 300 && !seen; ++i) QTest::qWait(10);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, UndoOutcome::Kind::full);
    EXPECT_FALSE(journal->isUndoing);
    EXPECT_TRUE(fs::exists(dir / "a" / "x"));
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(Undo, TrashActionComesBackThroughTheTrash) {
    // A destructor puts the variable back even when an ASSERT leaves the test early.
    struct Restore {
        QByteArray saved = qgetenv("XDG_DATA_HOME");
        ~Restore() { qputenv("XDG_DATA_HOME", saved); }
    } restore;
    // Moves the home Trash into the temporary tree; it has to be set before trashItem() looks for
    // the folder.
    qputenv("XDG_DATA_HOME", bytes(dir / "data"));
    put(dir / "item", "i");
    // The platform's real trash code is used here, not the fixture's action, so a matching
    // .trashinfo file is written too.
    platform::TrashResult t = platform::trashItem(dir / "item");
    ASSERT_TRUE(t.ok()) << t.err;
    QByteArray in = bytes(t.trashed);
    ASSERT_TRUE(journal->record("移到废纸篓", UndoKind::trash, {{at("item"), in}}, std::nullopt, std::nullopt, {}));
    // What another desktop program lists in the Trash (through gvfs on a
    // private session bus).
    const bool gio = !QStandardPaths::findExecutable("gio").isEmpty() &&
                     !QStandardPaths::findExecutable("dbus-run-session").isEmpty() &&
                     QFile::exists("/usr/libexec/gvfsd-trash");
    auto gioTrashList = [] {
        QProcess p;
        p.start(QStringLiteral("dbus-run-session"), {"--", "gio", "trash", "--list"});
        p.waitForFinished(20000);
        return p.readAllStandardOutput();
    };
    // Seeing the item listed before the undo is what gives its absence afterwards a meaning.
    if (gio) {
        EXPECT_TRUE(gioTrashList().contains("item")) << "the Trash as gio lists it";
    }
    EXPECT_EQ(run(top()).done, 1);
    EXPECT_TRUE(fs::exists(dir / "item"));
    if (gio) {
        EXPECT_FALSE(gioTrashList().contains("item"));
    }
    // Restoring must remove the information file as well, or the Trash would keep a record of an
    // item it no longer has.
    EXPECT_FALSE(fs::exists(platform::homeTrash().info() / "item.trashinfo"));
}

}  // namespace
