// SPDX-License-Identifier: GPL-3.0-or-later
// Batch trash and rename: an item gone meanwhile, a cancel between items,
// numbered names within the batch and on disk, and names that would leave
// their folder or replace another item.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "common/loctext.h"
#include "fileops/batch.h"
#include "platform/trash.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

// Each test lays small files in a temporary tree, hands a whole list to trashItems or renameItems,
// then checks the returned FileTaskOutcome against what is really on disk. The outcome separates
// what failed, with a reason, from what completed, and its actions record what an undo would need.
// Every run gets a FileTaskControl of its own, so a cancel in one run cannot leak into the next.
// Tests that cancel do it from the item-finished callback, which ties the cancel to progress
// instead of to time.
class Batch : public TempTree {};

TEST_F(Batch, TrashGoesOnPastAGoneItemAndStopsAtACancel) {
    put(dir / "a", "a");
    put(dir / "c", "c");
    put(dir / "d", "d");
    auto controlPtr = FileTaskControl::make();
    FileTaskControl& control = *controlPtr;
    // b was never created, so the failing item sits between two good ones and shows that the loop
    // neither stops at it nor loses the item after it.
    FileTaskOutcome out = FileOps::trashItems({at("a"), at("b"), at("c")}, control);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "c"));
    // The fatal form is needed here because the next lines index failures[0]; with a wrong size
    // the test ends before reading past the end.
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].url, at("b"));
    EXPECT_EQ(out.failures[0].reason, QStringLiteral("原文件已不在（可能已移动或删除）"));
    EXPECT_TRUE(out.failures[0].retryable);
    ASSERT_EQ(out.actions.size(), 2u);
    EXPECT_EQ(out.actions[0].kind, UndoKind::trash);
    // Completed sources keep the input order and the failed b leaves no gap, so entry 1 is c. The
    // new places are in completed, a separate list.
    EXPECT_EQ(out.completedSources, (std::vector<QByteArray>{at("a"), at("c")}));
    EXPECT_EQ(out.completed.size(), 2u);
    EXPECT_TRUE(platform::isInsideTrash(out.completed[0].toStdString()));

    put(dir / "e", "e");
    auto cancellingPtr = FileTaskControl::make();
    FileTaskControl& cancelling = *cancellingPtr;
    // The cancel arrives when d finishes and before e starts, so d must be reported as done and e
    // must still be in its folder.
    cancelling.setOnItemFinished([&](std::int64_t) { cancelling.cancel(); });
    out = FileOps::trashItems({at("d"), at("e")}, cancelling);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.completedSources, std::vector<QByteArray>{at("d")});
    EXPECT_TRUE(fs::exists(dir / "e"));
}

// An item that is in the Trash already, the trashed item itself or one
// inside a trashed folder, stays where it is: the failure says so in words
// (inside the Trash the command is Delete Immediately) and offers no retry.
TEST_F(Batch, WhatIsInTheTrashAlreadyIsRefusedInWords) {
    fs::create_directories(dir / "folder");
    put(dir / "folder" / "inner.txt", "i");
    put(dir / "doc.txt", "d");
    auto controlPtr = FileTaskControl::make();
    FileTaskOutcome first = FileOps::trashItems({at("folder"), at("doc.txt")}, *controlPtr);
    ASSERT_EQ(first.completed.size(), 2u);
    const QByteArray trashedFolder = first.completed[0], trashedDoc = first.completed[1];
    // Collected as a set because directory order is not fixed; two calls compare equal exactly
    // when no record was added or removed between them.
    const auto infos = [] {
        std::set<fs::path> out;
        for (const auto& e : fs::directory_iterator(platform::homeTrash().info())) out.insert(e.path());
        return out;
    };
    const std::set<fs::path> before = infos();
    // The third case builds its path below the place where the folder landed, so it covers an item
    // that was never trashed itself and is in the Trash only through its parent.
    const struct {
        QByteArray item;
        const char* name;
    } cases[] = {{trashedDoc, "doc.txt"}, {trashedFolder, "folder"}, {trashedFolder + "/inner.txt", "inner.txt"}};
    for (const auto& c : cases) {
        auto againPtr = FileTaskControl::make();
        FileTaskOutcome out = FileOps::trashItems({c.item}, *againPtr);
        ASSERT_EQ(out.failures.size(), 1u) << c.name;
        EXPECT_EQ(out.failures[0].reason,
                  Lq("「%@」已在废纸篓中。要删除它，请使用“立即删除”。", QString::fromUtf8(c.name)));
        EXPECT_FALSE(out.failures[0].retryable) << c.name;
        EXPECT_TRUE(out.completed.empty()) << c.name;
        EXPECT_TRUE(fs::exists(c.item.toStdString())) << c.name;
    }
    // A refusal must leave no trace: no new record, and the old one still gives the original
    // folder as the origin, not a path in the Trash.
    EXPECT_EQ(infos(), before);
    EXPECT_EQ(platform::originOf(trashedDoc.toStdString()), dir / "doc.txt");
}

// Large batches run on several workers: equal names from many folders all
// get their own place, and a cancel leaves each item wholly in one place.
TEST_F(Batch, ManyItemsOfOneNameAndACancelAmongWorkers) {
    // Each file holds its own index as text, so after the move its content tells which source it
    // came from although all the names are equal.
    std::vector<QByteArray> items;
    for (int i = 0; i < 200; ++i) {
        fs::create_directories(dir / std::to_string(i));
        put(dir / std::to_string(i) / "same.txt", std::to_string(i));
        items.push_back(at(std::to_string(i) + "/same.txt"));
    }
    auto controlPtr = FileTaskControl::make();
    FileTaskOutcome out = FileOps::trashItems({items.begin(), items.begin() + 100}, *controlPtr);
    ASSERT_TRUE(out.failures.empty()) << out.failures[0].reason.toStdString();
    ASSERT_EQ(out.completedSources, std::vector<QByteArray>(items.begin(), items.begin() + 100));
    // The set drops duplicates, so a size of 100 proves that no two items were given the same
    // place.
    std::set<QByteArray> places(out.completed.begin(), out.completed.end());
    EXPECT_EQ(places.size(), 100u);
    // Results line up with the input however the workers finish: completed[7] must contain "7" and
    // have items[7] as its origin.
    for (std::size_t i = 0; i < out.completed.size(); ++i) {
        EXPECT_EQ(slurp(out.completed[i].toStdString()), std::to_string(i));
        EXPECT_EQ(platform::originOf(out.completed[i].toStdString()), fs::path(items[i].toStdString()));
    }

    auto cancellingPtr = FileTaskControl::make();
    FileTaskControl& cancelling = *cancellingPtr;
    // The condition is "at least 10" and the check below is only "fewer than all", because other
    // workers may still finish items they had begun when the cancel came.
    cancelling.setOnItemFinished([&](std::int64_t done) {
        if (done >= 10) cancelling.cancel();
    });
    std::vector<QByteArray> rest(items.begin() + 100, items.end());
    out = FileOps::trashItems(rest, cancelling);
    EXPECT_TRUE(out.cancelled);
    EXPECT_LT(out.completedSources.size(), rest.size());
    std::set<QByteArray> gone(out.completedSources.begin(), out.completedSources.end());
    // The two sides must differ for each item: still at its source and not reported, or gone and
    // reported. An item that is both present and reported, or missing and unreported, fails.
    for (const QByteArray& item : rest) EXPECT_NE(fs::exists(item.toStdString()), gone.count(item) == 1);
}

TEST_F(Batch, RenamesTakeFreeNamesAndNeverReplace) {
    put(dir / "x.txt", "x");
    put(dir / "y.txt", "y");
    put(dir / "z.txt", "z");
    put(dir / "taken.txt", "keep");
    put(dir / "same.txt", "same");
    auto controlPtr = FileTaskControl::make();
    FileTaskControl& control = *controlPtr;
    // x takes new.txt, y finds that name used by the batch and becomes "new 2.txt", z finds
    // taken.txt on disk and becomes "taken 2.txt", and same.txt keeps its own name without being
    // numbered against itself.
    FileTaskOutcome out = FileOps::renameItems({{at("x.txt"), "new.txt"},
                                                {at("y.txt"), "new.txt"},
                                                {at("z.txt"), "taken.txt"},
                                                {at("same.txt"), "same.txt"}},
                                               control);
    EXPECT_TRUE(out.failures.empty());
    EXPECT_EQ(slurp(dir / "new.txt"), "x");
    EXPECT_EQ(slurp(dir / "new 2.txt"), "y");
    EXPECT_EQ(slurp(dir / "taken 2.txt"), "z");
    EXPECT_EQ(slurp(dir / "taken.txt"), "keep");
    EXPECT_EQ(slurp(dir / "same.txt"), "same");
    // Four items give three actions, since a rename to the same name changes nothing and leaves
    // nothing to undo. Index 1 is therefore y.
    ASSERT_EQ(out.actions.size(), 3u);
    EXPECT_EQ(out.actions[1].kind, UndoKind::rename);
    EXPECT_EQ(out.actions[1].to, at("new 2.txt"));
}

TEST_F(Batch, ANameThatIsNotOneComponentFailsItsItemOnly) {
    fs::create_directories(dir / "sub");
    put(dir / "sub" / "f", "f");
    put(dir / "victim", "victim");
    put(dir / "sub" / "ok", "ok");
    // The explicit length of 8 (3 + 1 + 4) keeps the zero byte and the tail; without it the array
    // would end at "cut" and be an ordinary valid name.
    const QByteArray bad[] = {"../victim", "a/b", "", ".", "..", QByteArray("cut\0tail", 8)};
    std::vector<std::pair<QByteArray, QByteArray>> renames;
    // All the bad names aim at the same file, which works only because each failure leaves sub/f
    // in place for the next one.
    for (const QByteArray& name : bad) renames.push_back({at("sub/f"), name});
    renames.push_back({at("sub/ok"), "fine"});
    auto controlPtr = FileTaskControl::make();
    FileTaskControl& control = *controlPtr;
    FileTaskOutcome out = FileOps::renameItems(renames, control);
    EXPECT_EQ(out.failures.size(), std::size(bad));
    for (const FileFailure& f : out.failures) EXPECT_FALSE(f.retryable);
    EXPECT_EQ(slurp(dir / "sub" / "f"), "f");
    EXPECT_EQ(slurp(dir / "victim"), "victim");
    // A name passed on as a C string would end at its zero byte and create this file.
    EXPECT_FALSE(fs::exists(dir / "sub" / "cut"));
    EXPECT_EQ(slurp(dir / "sub" / "fine"), "ok");
    EXPECT_EQ(out.completed, std::vector<QByteArray>{at("sub/fine")});
}

TEST_F(Batch, RenameOfAGoneItemFails) {
    auto controlPtr = FileTaskControl::make();
    FileTaskControl& control = *controlPtr;
    FileTaskOutcome out = FileOps::renameItems({{at("gone"), "other"}}, control);
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].reason, QStringLiteral("原文件已不在（可能已移动或删除）"));
}

}  // namespace
