// SPDX-License-Identifier: GPL-3.0-or-later
// The completion of a batch rename: its summary with the cancel and failure
// parts, the report without a retry, one undo entry named with the count of
// pairs submitted (shown in the language of the moment), and an outcome
// with nothing done that only re-lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "brindlex/loc.h"
#include "fileops/tasks/renametask.h"
#include "support.h"

using namespace ftest;

namespace {

// Hands finishBatchRename an outcome put together by hand, so no rename worker runs, then reads
// the result in two places: what the fake host was told and the newest entry of the journal. The
// files are really renamed on disk first, so the actions match what is there. The last test leaves
// the completion aside and checks only how a stored undo name is turned into the language in
// force.
class BatchRenameCompletion : public TaskTest {
protected:
    // Renames `from` to `to` in the fixture and returns the action the
    // rename worker would have returned.
    FileAction renamed(const std::string& from, const std::string& to) {
        std::filesystem::rename(dir / from, dir / to);
        return FileAction::make(UndoKind::rename, at(from), at(to));
    }
};

TEST_F(BatchRenameCompletion, SummariesOfDoneCancelledAndFailedBatches) {
    struct Case {
        const char* what;
        bool cancelled;
        int failures;
        QString status;
        QString reportTitle;
    };
    const Case cases[] = {
        {"all done", false, 0, QStringLiteral("已改名 2 个（可撤销）"), {}},
        {"cancelled with a failure", true, 1, QStringLiteral("已取消，已改名 2 个（可撤销），失败 1 项"),
         QStringLiteral("改名：成功 2 项，失败 1 项")},
        {"one failure", false, 1, QStringLiteral("已改名 2 个（可撤销），失败 1 项"),
         QStringLiteral("改名：成功 2 项，失败 1 项")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round has its own folder, f1/ to f3/, so the a2 and b2 left by one round are not in
        // the way of the next.
        const std::string f = "f" + std::to_string(++round) + "/";
        put(f + "a", "a");
        put(f + "b", "b");
        host->folder = at(f.substr(0, f.size() - 1));
        // The rounds share one host; without this a report from the round before could pass for
        // this one's.
        host->report.reset();
        FileTaskOutcome outcome;
        outcome.actions = {renamed(f + "a", f + "a2"), renamed(f + "b", f + "b2")};
        outcome.completed = {at(f + "a2"), at(f + "b2")};
        outcome.cancelled = c.cancelled;
        for (int i = 0; i < c.failures; ++i)
            outcome.failures.push_back(FileFailure{at(f + "c"), QStringLiteral("原文件已不在（可能已移动或删除）"), std::nullopt, true});
        // Two items were done but three pairs are passed as submitted, so the status must count 2
        // while the undo name counts 3.
        finishBatchRename(host, outcome, 3);
        EXPECT_EQ(host->status, c.status);
        if (c.reportTitle.isEmpty()) {
            EXPECT_EQ(host->report, nullptr);
        } else {
            ASSERT_TRUE(host->report);
            EXPECT_EQ(host->report->title, c.reportTitle);
            EXPECT_EQ(host->report->failures.size(), size_t(c.failures));
            EXPECT_FALSE(host->report->retry) << "the rows are listed anew; nothing to retry";
        }
        const auto top = journal->peekUndoable();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->name, QStringLiteral("改名（3 个）")) << "counted by the pairs submitted";
        EXPECT_EQ(top->pairs.size(), 2u);
    }
}

TEST_F(BatchRenameCompletion, NothingDoneAndNothingFailedOnlyRelists) {
    // A status set beforehand tells one that was left alone from one that was cleared.
    host->status = QStringLiteral("before");
    FileTaskOutcome outcome;
    outcome.cancelled = true;
    finishBatchRename(host, outcome, 2);
    // Comparing the whole list rules out any other recorded call, not just a missing reload.
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("reload")});
    EXPECT_EQ(host->status, QStringLiteral("before"));
    EXPECT_FALSE(journal->peekUndoable());
}

TEST_F(BatchRenameCompletion, TheCountedUndoNameShowsInTheLanguageOfTheMoment) {
    // The number is already part of the stored text, so showing it in English means matching 12
    // back to the %lld of the key.
    const QString stored = undoNameKey("改名（%lld 个）", 12);
    EXPECT_EQ(stored, QStringLiteral("改名（12 个）"));
    Loc::shared().installForRendering("en", {{"改名（%lld 个）", "Rename (%lld)"}, {"移动", "Move"}});
    EXPECT_EQ(shownUndoName(stored), QStringLiteral("Rename (12)"));
    EXPECT_EQ(shownUndoName(QStringLiteral("移动")), QStringLiteral("Move"));
    EXPECT_EQ(shownUndoName(QStringLiteral("归档 2024")), QStringLiteral("归档 2024")) << "no such key: as stored";
    // Loc is one shared object, so this also takes the English table away from tests that run
    // later and compare Chinese text.
    Loc::shared().installForRendering("zh-Hans");
    EXPECT_EQ(shownUndoName(stored), stored);
}

}  // namespace
