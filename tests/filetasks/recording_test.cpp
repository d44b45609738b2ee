// SPDX-License-Identifier: GPL-3.0-or-later
// Recording finished operations: the undo entry, the core transaction of a
// move inside a workspace (and the real `bx undo` of it), what the host is
// told of moved items, and an app undo that marks the transaction undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QFile>
#include <QProcess>

#include "corejournal.h"
#include "faketaskhost.h"
#include "fileops/undojournal.h"
#include "fileops/undorecorder.h"
#include "fileops/undorun.h"
#include "support.h"

using namespace bxtest;
using namespace ftest;
namespace fs = std::filesystem;

namespace {

// Each test records a move with recordUndo and then compares two journals: the fixture's own undo
// journal and the core's journal, read through the plain views of corejournal.h. SetUp registers a
// workspace folder with the core beside a folder outside it, because only paths within the
// workspace may reach a core transaction. The undo entry and the transaction are tied by the
// transaction's id, and an undo started from either the program or the app must leave that
// transaction marked undone.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary path may itself run through a symbolic link; resolving it once gives all
        // later paths the same spelling.
        root = fs::canonical(tmp.path().toStdString());
        ws = root / "ws";
        fs::create_directories(ws / "a");
        fs::create_directories(ws / "b");
        fs::create_directories(root / "outside");
        wsID = addWorkspace(ws.string());
        ASSERT_FALSE(wsID.empty());
        journal = std::make_unique<UndoJournal>(root / "undo-journal.jsonl");
        host = std::make_shared<FakeTaskHost>(*journal);
    }
    // The registry is shared and would otherwise keep a workspace whose folder is deleted with
    // tmp.
    void TearDown() override { removeWorkspace(wsID); }
    void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    static QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }
    std::size_t records() const { return journalRecords().size(); }

    QTemporaryDir tmp;
    std::shared_ptr<FakeTaskHost> host;
    fs::path root, ws;
    std::string wsID;
    std::unique_ptr<UndoJournal> journal;
};

TEST_F(Recording, MoveInsideAWorkspaceIsJournalledAndBxUndoesIt) {
    put(ws / "a" / "x.txt", "x");
    fs::rename(ws / "a" / "x.txt", ws / "b" / "x.txt");
    // The core's journal is not emptied between tests, so a new record is recognised by the count
    // growing by one.
    std::size_t before = records();
    // recordUndo moves nothing itself; the rename above has already happened, as it would have
    // when a task ends.
    ASSERT_TRUE(recordUndo(*host, "移动", UndoKind::move, {{b(ws / "a" / "x.txt"), b(ws / "b" / "x.txt")}}));
    auto all = journalRecords();
    ASSERT_EQ(all.size(), before + 1);
    const TxView& t = all.back();
    EXPECT_EQ(t.status, "applied");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(t.planID.rfind("tnl-", 0), 0u);
    EXPECT_EQ(t.workspaceID, wsID);
    ASSERT_EQ(t.operations.size(), 1u);
    EXPECT_EQ(t.operations[0].kind, "move");
    // The transaction holds paths relative to the workspace folder, whereas the pair passed in was
    // absolute.
    EXPECT_EQ(t.operations[0].from, "a/x.txt");
    EXPECT_EQ(t.operations[0].to, "b/x.txt");
    EXPECT_EQ(journal->peekUndoable()->collabTxID, QString::fromStdString(t.id));
    // The host hears of the move, so that what the window knows follows it.
    EXPECT_TRUE(host->calls.contains(QStringLiteral("moved ") + QString::fromStdString((ws / "a" / "x.txt").string() + " " +
                                                                                         (ws / "b" / "x.txt").string())));

    QProcess bx;
    // A separate process does the undo, so it can find the transaction only if it was stored
    // outside this one.
    bx.start(QStringLiteral(BX_PROGRAM), {"undo", QString::fromStdString(t.id), "--json"});
    ASSERT_TRUE(bx.waitForFinished(10000));
    EXPECT_EQ(bx.exitCode(), 0) << bx.readAllStandardOutput().toStdString() << bx.readAllStandardError().toStdString();
    EXPECT_TRUE(fs::exists(ws / "a" / "x.txt"));
    EXPECT_EQ(latestRecord(t.id)->status, "undone");
}

TEST_F(Recording, AppUndoMarksTheTransactionUndone) {
    put(ws / "a" / "y.txt", "y");
    fs::rename(ws / "a" / "y.txt", ws / "b" / "y.txt");
    ASSERT_TRUE(recordUndo(*host, "移动", UndoKind::move, {{b(ws / "a" / "y.txt"), b(ws / "b" / "y.txt")}}));
    std::string id = journalRecords().back().id;
    bool finished = false;
    // The callback writes to a local by reference, so the test has to wait for it before going on.
    startUndo(*journal, [&](const UndoOutcome& o, const std::optional<UndoableRecord>&) {
        EXPECT_EQ(o.kind, UndoOutcome::Kind::full);
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(fs::exists(ws / "a" / "y.txt"));
    EXPECT_EQ(latestRecord(id)->status, "undone");
}

TEST_F(Recording, WhichPairsReachTheTransaction) {
    put(ws / "a" / "p", "p");
    fs::create_directories(root / "d" / "tmp");
    fs::create_symlink(ws, root / "link");
    // The first pair decides whether there is a transaction at all: with it outside, even a second
    // pair inside is not recorded. When only a later pair is outside, that pair alone is dropped.
    // Paths are resolved before they are compared: in d/tmp/../../ws/a/p the two '..' cancel tmp
    // and d, which leaves ws/a/p and so "a/p".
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
        // No row moves anything on disk, so the same a/p can serve them all. The call succeeds
        // even in the rows that expect no transaction.
        ASSERT_TRUE(recordUndo(*host, "移动", UndoKind::move, c.pairs)) << c.what;
        auto all = journalRecords();
        if (c.ops.empty()) {
            EXPECT_EQ(all.size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(all.size(), before + 1) << c.what;
        // Sizes must agree before the loop indexes both lists.
        ASSERT_EQ(all.back().operations.size(), c.ops.size()) << c.what;
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            EXPECT_EQ(all.back().operations[i].from, c.ops[i].first) << c.what;
            EXPECT_EQ(all.back().operations[i].to, c.ops[i].second) << c.what;
        }
    }
}

TEST_F(Recording, NothingToRecordAndPathsThatAreNotTextKeepTheirBytes) {
    // With no pairs and no steps the call still reports success, but it must not leave an empty
    // entry for Undo to offer.
    EXPECT_TRUE(recordUndo(*host, "空", UndoKind::move, {}, std::vector<UndoStep>{}));
    EXPECT_FALSE(journal->peekUndoable());
    // A path that is not UTF-8 is recorded as its bytes.
    QByteArray odd = b(ws / "a") + "/caf\xe9";
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here nothing follows it. A detour
    // through text would replace it, and the path would then name another file.
    ASSERT_TRUE(recordUndo(*host, "移动", UndoKind::move, {{odd, b(ws / "b" / "c")}}));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->pairs.front().first, odd);
}

}  // namespace
