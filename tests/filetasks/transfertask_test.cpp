// SPDX-License-Identifier: GPL-3.0-or-later
// The file tasks built against a fake host alone: a paste asks its conflict
// question once by id and goes on at once with the answer; a question left
// unanswered changes nothing; a window that closes while its task runs
// still gets its change recorded, so that the next window's Undo reverses
// it, and its failures reported on another window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QRegularExpression>

#include "fileops/planning.h"
#include "fileops/tasks/newitemtasks.h"
#include "fileops/tasks/renametask.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/tasks/trashtask.h"
#include "fileops/undorun.h"
#include "support.h"

using namespace ftest;
namespace fs = std::filesystem;

namespace {

// Starts real file tasks through a fake host and waits for them on the main thread, then checks
// the files, the calls the host noted and the newest undo entry. A request is planned first and
// handed to transfer, whose finished callback sets the flag the test waits for; the undo is
// started and awaited in the same way. Several tests close the host and add a second one to the
// shared FileTaskCenter, to see what still arrives when the first window is gone. Such a host has
// to be removed again at the end, since the center outlives the test.
class TransferTask : public TaskTest {
protected:
    TransferRequest paste(const std::vector<std::string>& sources, const std::string& into) {
        std::vector<QByteArray> s;
        for (const auto& r : sources) s.push_back(at(r));
        TransferRequest request;
        // The target paths come from the planner, which is told the mode; a test that wants a move
        // has to plan its entries again.
        request.entries = FileOps::planTransfer(s, at(into), TransferMode::copy).entries;
        request.destination = at(into);
        request.undoName = QStringLiteral("粘贴");
        request.reportLabel = request.undoName;
        request.doneMessage = [](long long n) { return QStringLiteral("已粘贴 %1 项").arg(n); };
        return request;
    }
    // True means only that the undo came to an end, not that it put everything back, so callers
    // check the files themselves.
    bool undoNewest() {
        bool done = false;
        startUndo(*journal, [&](const UndoOutcome&, const std::optional<UndoableRecord>&) { done = true; });
        return waitUntil([&] { return done; });
    }
};

TEST_F(TransferTask, AConflictIsAskedOnceAndAnsweredAtOnce) {
    put("src/a", "new a");
    put("src/b", "new b");
    put("dst/a", "old a");
    host->folder = at("dst");
    ConflictResolution replace;
    // One answer for all conflicts. Only dst/a is in the way here, since dst has no b, so exactly
    // one question is expected.
    replace.applyAll = ConflictChoice::replace;
    host->answer = replace;
    bool finished = false;
    TransferRequest request = paste({"src/a", "src/b"}, "dst");
    request.finished = [&](const FileTaskOutcome&) { finished = true; };
    transfer(host, std::move(request));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(host->questions, 1);
    EXPECT_EQ(host->status, QStringLiteral("已粘贴 2 项"));
    EXPECT_EQ(host->selected, (QList<QByteArray>{at("dst/a"), at("dst/b")}));
    std::ifstream in(dir / "dst" / "a");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new a");
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("粘贴"));
    // The ask comes before the first re-listing, the status last.
    const qsizetype ask = host->calls.indexOf(QRegularExpression("ask .*"));
    const qsizetype reload = host->calls.indexOf(QStringLiteral("reload"));
    // indexOf gives -1 for a call that never came, and -1 would pass the comparison below. With
    // ask known to be 0 or more, a missing reload fails there too.
    EXPECT_GE(ask, 0);
    EXPECT_LT(ask, reload);
    EXPECT_TRUE(host->calls.last().startsWith(QStringLiteral("status ")));
    // No intent record is left behind by a task that finished.
    EXPECT_TRUE(!fs::exists(dir / "state" / "undo-intents") || fs::is_empty(dir / "state" / "undo-intents"));
}

TEST_F(TransferTask, AStoppedQuestionChangesNothing) {
    put("src/a", "new");
    put("dst/a", "old");
    bool finished = false;
    TransferRequest request = paste({"src/a"}, "dst");
    // The callback comes even when the question is stopped, so a caller can rely on it as the end
    // of the request. No answer was set on the host, which stands for the question being left.
    request.finished = [&](const FileTaskOutcome& o) {
        EXPECT_TRUE(o.completed.empty());
        finished = true;
    };
    transfer(host, std::move(request));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(host->status, QStringLiteral("已停止，没有改动任何文件"));
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(TransferTask, AWindowThatClosesMidTaskStillGetsItsUndoEntry) {
    // Enough bytes that the copy is still running when the window closes.
    put("src/big", std::string(64 << 20, 'x'));
    put("src/small", "s");
    host->folder = at("dst");
    fs::create_directories(dir / "dst");
    bool finished = false;
    TransferRequest request = paste({"src/big", "src/small"}, "dst");
    request.finished = [&](const FileTaskOutcome&) { finished = true; };
    transfer(host, std::move(request));
    // The window may close only once the task is listed; closing it earlier would test a task that
    // had not begun.
    ASSERT_TRUE(waitUntil([] { return !FileTaskCenter::shared().tasks().isEmpty(); }));
    host->close();
    auto next = std::make_shared<FakeTaskHost>(*journal);  // the window that stays
    FileTaskCenter::shared().addHost(next);
    // Longer than the usual ten seconds, because the large file has to be copied in full.
    ASSERT_TRUE(waitUntil([&] { return finished; }, 60000));
    EXPECT_TRUE(exists("dst/big"));
    EXPECT_TRUE(host->status.isEmpty());  // nothing reached the closed window
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, UndoKind::copy);
    EXPECT_EQ(top->pairs.size(), 2u);
    // The undo of a copy takes the copies away and leaves the sources where they are.
    ASSERT_TRUE(undoNewest());
    EXPECT_FALSE(exists("dst/big"));
    EXPECT_FALSE(exists("dst/small"));
    EXPECT_TRUE(exists("src/big"));
    // The center is shared by all tests, so a host left in it could receive the reports of a later
    // one.
    FileTaskCenter::shared().removeHost(next.get());
}

TEST_F(TransferTask, FailuresOfAClosedWindowAreReportedOnAnother) {
    put("f/a", "a");
    host->close();
    auto next = std::make_shared<FakeTaskHost>(*journal);
    FileTaskCenter::shared().addHost(next);
    renameTask(host, at("f/missing"), QStringLiteral("b"), false);  // fails: no status anywhere
    trashItemsTask(host, {at("f/missing")});
    // The rename fails as well, but only the trash task's failure is waited for and expected: one
    // row in the report.
    ASSERT_TRUE(waitUntil([&] { return next->report != nullptr; }));
    EXPECT_EQ(next->report->failures.size(), 1u);
    EXPECT_TRUE(host->calls.isEmpty());
    FileTaskCenter::shared().removeHost(next.get());
}

TEST_F(TransferTask, NewFolderSelectsItForRenameOnlyWhereThePaneStillIs) {
    fs::create_directories(dir / "f");
    struct Case {
        const char* shown;
        bool selects;
    } cases[] = {{"f", true}, {"elsewhere", false}};
    for (const Case& c : cases) {
        // Emptied for each round, or the reload of the first would end the wait of the second at
        // once.
        host->calls.clear();
        host->status.clear();
        // Only the path the pane claims to show matters, so "elsewhere" need not exist on disk.
        host->folder = at(c.shown);
        newFolderTask(host, at("f"));
        ASSERT_TRUE(waitUntil([&] { return host->calls.contains(QStringLiteral("reload")); }));
        ASSERT_TRUE(waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }));
        EXPECT_EQ(host->calls.filter(QRegularExpression("^select .* rename$")).size(), c.selects ? 1 : 0) << c.shown;
    }
    // Both rounds create in f, so the second finds the plain name taken and gets the suffix 2.
    EXPECT_TRUE(exists("f/未命名文件夹"));
    EXPECT_TRUE(exists("f/未命名文件夹 2"));
}

// Names that are not UTF-8, and names so long that no suffix fits beside
// them: a move and a move that replaces the item of the same name (the old
// one goes to the Trash) succeed and are undone, each back to its bytes.
TEST_F(TransferTask, MovesAndReplacesOfOddAndLongNamesAreUndone) {
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += "报";
    // 251 letters and ".txt" make 255 bytes, the longest name common Linux file systems accept.
    // The 83 characters take three bytes each, 249 in all, which leaves six for any suffix.
    const std::string names[] = {"caf\xe9.txt", "na\xefve", std::string(251, 'l') + ".txt", cjk};
    for (const bool replacing : {false, true}) {
        for (const std::string& name : names) {
            // The trace gives the length and not the name, as some of the names are not valid
            // text.
            SCOPED_TRACE(std::string(replacing ? "replace " : "move ") + std::to_string(name.size()));
            // Both folders start empty, so an item left by the round before cannot cause a
            // conflict in a plain move.
            fs::remove_all(dir / "src");
            fs::remove_all(dir / "dst");
            put("src/" + name, "new");
            fs::create_directories(dir / "dst");
            if (replacing) put("dst/" + name, "old");
            host->folder = at("dst");
            host->status.clear();
            ConflictResolution replace;
            replace.applyAll = ConflictChoice::replace;
            host->answer = replace;
            TransferRequest request = paste({"src/" + name}, "dst");
            request.mode = TransferMode::move;
            // paste planned these entries for a copy; they are planned again so that they agree
            // with the mode set above.
            request.entries = FileOps::planTransfer({at("src/" + name)}, at("dst"), TransferMode::move).entries;
            request.undoName = QStringLiteral("移动");
            FileTaskOutcome outcome;
            bool finished = false;
            request.finished = [&](const FileTaskOutcome& o) {
                // Copied, because the reference belongs to the caller and the checks come after
                // the callback has returned.
                outcome = o;
                finished = true;
            };
            transfer(host, std::move(request));
            ASSERT_TRUE(waitUntil([&] { return finished; }));
            // The message is built only when the check fails, so front() is never called on an
            // empty list.
            ASSERT_TRUE(outcome.failures.empty()) << outcome.failures.front().reason.toStdString();
            EXPECT_FALSE(exists("src/" + name));
            std::ifstream moved(dir / "dst" / name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "new");
            auto top = journal->peekUndoable();
            ASSERT_TRUE(top);
            EXPECT_EQ(top->name, QStringLiteral("移动"));
            ASSERT_TRUE(undoNewest());
            std::ifstream back(dir / "src" / name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "new");
            // After a replace, the undo has two things to put back: the moved item to src and the
            // old one from the Trash to dst.
            if (replacing) {
                std::ifstream old(dir / "dst" / name);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
            } else {
                EXPECT_FALSE(exists("dst/" + name));
            }
        }
    }
}

}  // namespace
