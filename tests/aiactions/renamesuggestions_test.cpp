// SPDX-License-Identifier: GPL-3.0-or-later
// The batch rename's proposals applied and cleared through the window's
// suggestion actions: one batch rename task, one undo entry that puts every
// name back, taken names never replaced, and clearing that leaves the
// listing without proposals.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "aiactions/batchrenamerules.h"
#include "aiactions/renamesuggestions.h"
#include "fileops/conflictrequest.h"
#include "fileops/filetaskcenter.h"
#include "browserstate/panestate.h"
#include "support.h"

using namespace fwtest;
namespace fs = std::filesystem;

namespace {

// A test lists w, puts proposals on the rows, by a batch rule or by typing them with suggest(),
// and calls applyAcceptedRenames, which turns the ticked rows into one file task. The outcome is
// read from the disk, the undo journal, the status and the task report once the task has ended.
class Suggestions : public WindowTest {
protected:
    bool listed(size_t n) {
        return waitUntil([&] { return size_t(window->activePane()->items().size()) == n; });
    }
    long long proposals() const {
        long long n = 0;
        for (const FileItem& item : window->activePane()->items()) n += item.suggestion().has_value();
        return n;
    }
    RenameSuggestions actions;
};

TEST_F(Suggestions, ApplyRenamesTheTickedProposalsAsOneUndoEntry) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/keep.md", "k");
    show("w");
    ASSERT_TRUE(listed(3));
    // The rule covers all three rows, so keep.md gets a proposal too and has to be unticked below.
    // The extension stays although .txt is the first field: a.txt becomes new-a.txt.
    suggestBatchRename(*window, {QStringLiteral(".txt"), {}, QStringLiteral("new-"), false});
    // Untick one: it keeps its name.
    QList<FileItem> items = window->activePane()->items();
    // The list is a copy, so the change reaches the pane only through setItems.
    for (FileItem& item : items)
        if (item.name == QStringLiteral("keep.md")) item.accept = false;
    window->activePane()->setItems(items);
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(read("w/new-a.txt"), "a");
    EXPECT_EQ(read("w/new-b.txt"), "b");
    EXPECT_EQ(read("w/keep.md"), "k");
    EXPECT_FALSE(fs::exists(dir / "w/a.txt"));
    auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind, UndoKind::rename);
    EXPECT_EQ(top->pairs.size(), 2u) << "one entry for the whole batch";
    // The new listing carries no proposals.
    ASSERT_TRUE(waitUntil([&] { return proposals() == 0 && window->activePane()->items().size() == 3; }));
}

TEST_F(Suggestions, ATakenNameIsNeverReplaced) {
    put("w/a.txt", "a");
    show("w");
    ASSERT_TRUE(listed(1));
    suggestBatchRename(*window, {{}, {}, QStringLiteral("x-"), false});
    // The name is taken only after the proposal was made, so the clash can be noticed no earlier
    // than on applying. The file then becomes "x-a 2.txt", with the number before the extension.
    put("w/x-a.txt", "appeared meanwhile");
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(read("w/x-a.txt"), "appeared meanwhile");
    EXPECT_EQ(read("w/x-a 2.txt"), "a");
}

TEST_F(Suggestions, ClearTakesEveryProposalAndNothingIsRenamed) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    show("w");
    ASSERT_TRUE(listed(2));
    suggestBatchRename(*window, {{}, {}, QStringLiteral("p-"), true});
    ASSERT_EQ(proposals(), 2);
    actions.clearSuggestions(*window);
    EXPECT_EQ(proposals(), 0);
    for (const FileItem& item : window->activePane()->items()) EXPECT_FALSE(item.accept);
    // Nothing left to apply: nothing is renamed, nothing recorded.
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    EXPECT_FALSE(window->status().isEmpty());
    // That nothing happens cannot be waited for, so a wrongly started rename gets a moment to show
    // itself before the disk and the journal are checked.
    QTest::qWait(100);
    EXPECT_EQ(read("w/a.txt"), "a");
    EXPECT_FALSE(journal->peekUndoable());
}

}  // namespace

namespace {

// Stands in for a name typed by the user: it sets and ticks the suggestion directly, without the
// batch rules, so a test can use names such as "../x". An unknown name changes no row.
void suggest(BrowserState& window, const QString& name, const QString& suggestion) {
    QList<FileItem> items = window.activePane()->items();
    for (FileItem& item : items)
        if (item.name == name) {
            item.setSuggestion(suggestion);
            item.accept = true;
        }
    window.activePane()->setItems(items);
}

}  // namespace

TEST_F(Suggestions, ASecondApplyWhileOneRunsStartsNoTask) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    show("w");
    ASSERT_TRUE(listed(2));
    suggestBatchRename(*window, {{}, {}, QStringLiteral("n-"), false});
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    EXPECT_TRUE(window->applying());
    // This call has to come before any wait, while the first batch still counts as applying. A
    // second batch would look for a.txt and b.txt after they had been renamed and report both as
    // failed.
    actions.applyAcceptedRenames(*window);
    EXPECT_LE(FileTaskCenter::shared().tasks().size(), 1) << "one batch at a time";
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(waitUntil([&] { return !window->applying(); }));
    EXPECT_EQ(read("w/n-a.txt"), "a");
    EXPECT_EQ(read("w/n-b.txt"), "b");
    EXPECT_EQ(window->taskReport(), nullptr) << "no second batch reported every file gone";
    EXPECT_EQ(journal->peekUndoable()->pairs.size(), 2u);
}

TEST_F(Suggestions, TypedNamesThatLeaveTheFolderFailAloneWhileTheRestAreDone) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/c.txt", "c");
    show("w");
    ASSERT_TRUE(listed(3));
    // One name asks for a subfolder, the next would land beside w as x, and the third is ordinary.
    // The report must hold the first two as failures while c.txt is still renamed.
    suggest(*window, QStringLiteral("a.txt"), QStringLiteral("a/b"));
    suggest(*window, QStringLiteral("b.txt"), QStringLiteral("../x"));
    suggest(*window, QStringLiteral("c.txt"), QStringLiteral("c2.txt"));
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(waitUntil([&] { return !window->applying(); }));
    EXPECT_EQ(read("w/c2.txt"), "c");
    EXPECT_EQ(read("w/a.txt"), "a");
    EXPECT_EQ(read("w/b.txt"), "b");
    EXPECT_FALSE(fs::exists(dir / "x"));
    ASSERT_TRUE(window->taskReport());
    ASSERT_EQ(window->taskReport()->failures.size(), 2u);
    for (const auto& failure : window->taskReport()->failures) EXPECT_FALSE(failure.reason.isEmpty());
}

TEST_F(Suggestions, ARowWhoseSuggestionIsItsNameIsNotSubmitted) {
    put("w/a.txt", "a");
    put("w/b.txt", "b");
    put("w/c.txt", "c");
    show("w");
    ASSERT_TRUE(listed(3));
    suggest(*window, QStringLiteral("a.txt"), QStringLiteral("a1.txt"));
    // This row is ticked, but its suggestion equals its name. Both the status and the name of the
    // undo entry must therefore count two files, not three.
    suggest(*window, QStringLiteral("b.txt"), QStringLiteral("b.txt"));
    suggest(*window, QStringLiteral("c.txt"), QStringLiteral("c1.txt"));
    window->setStatus({});
    actions.applyAcceptedRenames(*window);
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(waitUntil([&] { return !window->applying(); }));
    EXPECT_EQ(window->status(), QStringLiteral("已改名 2 个（可撤销）"));
    const auto top = journal->peekUndoable();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("改名（2 个）"));
    EXPECT_EQ(read("w/b.txt"), "b");
}

TEST_F(Suggestions, ClearingEndsTheReadingMarkAndEmptyPanesStayAsTheyAre) {
    put("w/a.txt", "a");
    show("w");
    ASSERT_TRUE(listed(1));
    QList<FileItem> items = window->activePane()->items();
    // No run is active in this test, so the mark is set by hand to show that clearing removes it
    // even from a row without a suggestion.
    items[0].organizing = true;
    window->activePane()->setItems(items);
    actions.clearSuggestions(*window);
    const FileItem& row = window->activePane()->items().front();
    EXPECT_FALSE(row.organizing);
    EXPECT_EQ(row.conf(), QStringLiteral("—"));

    put("empty/.keep", "");
    // Writing a file creates its folder; removing the file again leaves a folder that exists and
    // lists no rows.
    fs::remove(dir / "empty/.keep");
    show("empty");
    ASSERT_TRUE(listed(0));
    window->setStatus(QStringLiteral("before"));
    // The spy is attached after the listing has settled, so a signal it counts comes from clearing
    // and not from loading the folder.
    QSignalSpy changes(window->activePane(), &PaneState::itemsChanged);
    actions.clearSuggestions(*window);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(window->status(), QStringLiteral("before"));
}
