// SPDX-License-Identifier: GPL-3.0-or-later
// Recording finished operations from a window: the undo entry, the core
// transaction of a move inside a workspace (and the real `bx undo` of it),
// the analyses carried to a renamed file, and the outcome of an app undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QFile>
#include <QProcess>

#include "ai/scenariocache.h"
#include "corejournal.h"
#include "fileops/undojournal.h"
#include "fileops/undorun.h"
#include "support.h"

using namespace bxtest;
namespace fs = std::filesystem;

namespace {

// Records file operations that have already happened and checks what reaches the undo journal, the
// core journal and the analysis cache. SetUp registers a real workspace in a temporary folder and
// gives the window an undo journal. Tests move the files themselves, then call recordUndo() with
// pairs of old and new paths, because recording does not touch the files. Undoing runs either
// through the bx program or through startUndo(), whose result must be passed to undoFinished() to
// update the status text and the transaction.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        // Links in the temporary path are resolved first, so paths built from root agree with
        // resolved ones.
        root = fs::canonical(rig.tmp.path().toStdString());
        ws = root / "ws";
        fs::create_directories(ws / "a");
        fs::create_directories(ws / "b");
        fs::create_directories(root / "outside");
        wsID = addWorkspace(ws.string());
        ASSERT_FALSE(wsID.empty());
        journal = std::make_unique<UndoJournal>(root / "undo-journal.jsonl");
        // The window gets a plain pointer; the fixture keeps ownership of the journal.
        rig.makeWindow().undoJournal = journal.get();
    }
    // The registration is kept outside the temporary folder's lifetime by the fixture, so it is
    // removed by its id.
    void TearDown() override { removeWorkspace(wsID); }
    void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    static QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }
    std::size_t records() const { return journalRecords().size(); }

    Rig rig;
    fs::path root, ws;
    std::string wsID;
    std::unique_ptr<UndoJournal> journal;
};

TEST_F(Recording, MoveInsideAWorkspaceIsJournalledAndBxUndoesIt) {
    put(ws / "a" / "x.txt", "x");
    fs::rename(ws / "a" / "x.txt", ws / "b" / "x.txt");
    // Counted first, because the core journal may already hold records; the tests look at the
    // difference.
    std::size_t before = records();
    ASSERT_TRUE(rig.window->recordUndo("移动", UndoKind::move, {{b(ws / "a" / "x.txt"), b(ws / "b" / "x.txt")}}));
    auto all = journalRecords();
    ASSERT_EQ(all.size(), before + 1);
    // This refers into the list read above, a snapshot that keeps saying "applied"; the undo is
    // checked by reading the record again.
    const TxView& t = all.back();
    EXPECT_EQ(t.status, "applied");
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(t.planID.rfind("tnl-", 0), 0u);
    EXPECT_EQ(t.workspaceID, wsID);
    ASSERT_EQ(t.operations.size(), 1u);
    EXPECT_EQ(t.operations[0].kind, "move");
    // Operations hold paths relative to the workspace folder, not the full paths given to
    // recordUndo().
    EXPECT_EQ(t.operations[0].from, "a/x.txt");
    EXPECT_EQ(t.operations[0].to, "b/x.txt");
    // The undo entry carries the id of the transaction, which links the two journals.
    EXPECT_EQ(journal->peekUndoable()->collabTxID, QString::fromStdString(t.id));

    QProcess bx;
    bx.start(QStringLiteral(BX_PROGRAM), {"undo", QString::fromStdString(t.id), "--json"});
    ASSERT_TRUE(bx.waitForFinished(10000));
    EXPECT_EQ(bx.exitCode(), 0) << bx.readAllStandardOutput().toStdString() << bx.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(ws / "a" / "x.txt"));
    EXPECT_EQ(latestRecord(t.id)->status, "undone");
}

TEST_F(Recording, AppUndoMarksTheTransactionUndone) {
    put(ws / "a" / "y.txt", "y");
    fs::rename(ws / "a" / "y.txt", ws / "b" / "y.txt");
    ASSERT_TRUE(rig.window->recordUndo("移动", UndoKind::move, {{b(ws / "a" / "y.txt"), b(ws / "b" / "y.txt")}}));
    std::string id = journalRecords().back().id;
    bool finished = false;
    startUndo(*journal, [&](const UndoOutcome& o, const std::optional<UndoableRecord>& r) {
        // The file is moved back by the undo run; this call then reports it to the window. Both
        // happen before finished is set, so the checks below see the end state.
        rig.window->undoFinished(o, r);
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(rig.window->status(), QStringLiteral("已撤销：移动"));
    EXPECT_TRUE(fs::exists(ws / "a" / "y.txt"));
    EXPECT_EQ(latestRecord(id)->status, "undone");
}

TEST_F(Recording, WhichPairsReachTheTransaction) {
    put(ws / "a" / "p", "p");
    fs::create_directories(root / "d" / "tmp");
    fs::create_symlink(ws, root / "link");
    // The first pair chooses the workspace: if it lies outside, no transaction is written even
    // when a later pair is inside. After that, pairs that leave the workspace are dropped one by
    // one. Paths are resolved before they are compared, so d/tmp/../../ws/a/p and link/a/p both
    // become a/p. Moving the workspace folder itself writes none.
    struct Case {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> pairs;
        std::vector<std::pair<std::string, std::string>> ops;  // empty: no transaction
    } cases[] = {
        {"first pair outside", {{b(root / "outside" / "q"), b(ws / "a" / "q")}, {b(ws / "a" / "p"), b(ws / "b" / "p")}}, {}},
        {"second pair outside", {{b(ws / "a" / "p"), b(ws / "b" / "p")}, {b(ws / "a" / "r"), b(root / "outside" / "r")}},
         {{"a/p", "b/p"}}},
        {"a '..' source", {{b(root / "d" / "tmp" / ".." / ".." / "ws" / "a" / "p"), b(ws / "b" / "p")}}, {{"a/p", "b/p"}}},
        {"through a link to the workspace", {{b(root / "link" / "a" / "p"), b(root / "link" / "b" / "p")}}, {{"a/p", "b/p"}}},
        {"the workspace folder itself", {{b(ws), b(root / "outside" / "ws")}}, {}},
    };
    for (const Case& c : cases) {
        std::size_t before = records();
        // The result is true in every case, since a missing transaction does not make the
        // recording fail.
        ASSERT_TRUE(rig.window->recordUndo("移动", UndoKind::move, c.pairs)) << c.what;
        auto all = journalRecords();
        if (c.ops.empty()) {
            EXPECT_EQ(all.size(), before) << c.what;
            continue;
        }
        // Checked before back() is used; without a new record it would return the one from an
        // earlier case.
        ASSERT_EQ(all.size(), before + 1) << c.what;
        ASSERT_EQ(all.back().operations.size(), c.ops.size()) << c.what;
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            EXPECT_EQ(all.back().operations[i].from, c.ops[i].first) << c.what;
            EXPECT_EQ(all.back().operations[i].to, c.ops[i].second) << c.what;
        }
    }
}

TEST_F(Recording, NothingToRecordAndPathsThatAreNotText) {
    // No pairs and no steps count as success, yet leave no undo entry behind.
    EXPECT_TRUE(rig.window->recordUndo("空", UndoKind::move, {}, std::vector<UndoStep>{}));
    EXPECT_FALSE(journal->peekUndoable());
    // The single byte e9 at the end is not valid UTF-8. Such a path is refused as a whole: neither
    // journal gains a record.
    QByteArray odd = b(ws / "a") + "/caf\xe9";
    std::size_t before = records();
    EXPECT_FALSE(rig.window->recordUndo("移动", UndoKind::move, {{odd, b(ws / "b" / "c")}}));
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(Recording, RenameCarriesTheAnalysisWhenTheFileIsUnchanged) {
    put(ws / "a" / "doc.txt", "doc");
    // Read before the rename. Renaming leaves the content alone, so the stamp still fits the file
    // under its new name.
    auto stamp = FileStamp::read((ws / "a" / "doc.txt").string());
    ASSERT_TRUE(stamp);
    ScenarioCache& cache = *rig.window->scenarioStore;
    // The carried entry counts as newly used: the clock goes from 5 to 6 and lastUse from 1 to 6.
    cache.clock = 5;
    cache.entries[(ws / "a" / "doc.txt").string()] = ScenarioCache::Entry{*stamp, {}, {"text", "local", false}, 1, false};
    fs::rename(ws / "a" / "doc.txt", ws / "a" / "new.txt");
    ASSERT_TRUE(rig.window->recordUndo("重命名", UndoKind::rename, {{b(ws / "a" / "doc.txt"), b(ws / "a" / "new.txt")}}));
    EXPECT_FALSE(cache.entries.count((ws / "a" / "doc.txt").string()));
    ASSERT_TRUE(cache.entries.count((ws / "a" / "new.txt").string()));
    EXPECT_EQ(cache.entries[(ws / "a" / "new.txt").string()].lastUse, 6);
    // Changed afterwards: dropped.
    put(ws / "a" / "new.txt", "changed content");
    ASSERT_TRUE(rig.window->recordUndo("重命名", UndoKind::rename, {{b(ws / "a" / "new.txt"), b(ws / "a" / "new.txt")}}));
    EXPECT_TRUE(cache.entries.count((ws / "a" / "new.txt").string()));  // same path: left alone
    // The file now holds other text than when it was stamped, so the entry is removed from the old
    // name and not added under the new one.
    fs::rename(ws / "a" / "new.txt", ws / "a" / "n2.txt");
    ASSERT_TRUE(rig.window->recordUndo("重命名", UndoKind::rename, {{b(ws / "a" / "new.txt"), b(ws / "a" / "n2.txt")}}));
    EXPECT_TRUE(cache.entries.empty());
}

TEST_F(Recording, UndoOutcomeTexts) {
    UndoableRecord r;
    r.name = QStringLiteral("粘贴");
    rig.window->undoFinished(UndoOutcome::full(2), r);
    EXPECT_EQ(rig.window->status(), QStringLiteral("已撤销：粘贴"));
    // Two items undone and one skipped: the text gives the counts and leaves out the operation's
    // name.
    rig.window->undoFinished(UndoOutcome::partial(2, 1, std::nullopt), r);
    EXPECT_EQ(rig.window->status(), QStringLiteral("已撤销 2 项，1 项跳过（文件已被移动或原位置被占用）"));
    // With nothing undone there is no record, and the reason is shown as it was given.
    rig.window->undoFinished(UndoOutcome::none(QStringLiteral("没有可撤销的操作")), std::nullopt);
    EXPECT_EQ(rig.window->status(), QStringLiteral("没有可撤销的操作"));
}

}  // namespace
