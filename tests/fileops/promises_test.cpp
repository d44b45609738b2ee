// SPDX-License-Identifier: GPL-3.0-or-later
// The promise collector's reports and waits, direct children of the staging
// folder, the clean-up after an intake and received moves recorded as
// copies.
#include <gtest/gtest.h>

#include <thread>

#include "fileops/promises.h"
#include "support.h"

using namespace brindlex;
using namespace fileops_test;
namespace fs = std::filesystem;

namespace {

using Promises = TempTree;

TEST_F(Promises, ReportsAreAcceptedOnlyFromTheStagingFolder) {
    fs::create_directories(dir / "staging");
    // An expected count of 0 is raised to 1, so a wait has at least one report to wait for.
    PromiseCollector c(0, at("staging"));
    EXPECT_EQ(c.expected(), 1);
    // Six reports give one URL and five errors, in the order they came. A report with neither path
    // nor error is an error too. None of the reported files exist, so a path is judged by its
    // location alone, and the message shows its last component, which for "staging/a/.." is
    // "staging" once resolved.
    c.accept(at("staging/a"), std::nullopt);
    c.accept(std::nullopt, QStringLiteral("disk full"));
    c.accept(std::nullopt, std::nullopt);
    c.accept(at("elsewhere"), std::nullopt);
    c.accept(at("staging/sub/deeper"), std::nullopt);
    c.accept(at("staging/a/.."), std::nullopt);  // the staging folder itself
    EXPECT_EQ(c.urls(), std::vector<QByteArray>{at("staging/a")});
    EXPECT_EQ(c.errors(), (QStringList{"disk full", "对方没有提供文件", "对方报回的「elsewhere」不在接收位置，没有处理",
                                       "对方报回的「deeper」不在接收位置，没有处理",
                                       "对方报回的「staging」不在接收位置，没有处理"}));
}

TEST_F(Promises, DirectChildThroughLinks) {
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    // Links and dots are resolved on both sides before the parents are compared, and "f" itself
    // need not exist.
    EXPECT_TRUE(isDirectChild(at("alias/f"), at("real")));
    EXPECT_TRUE(isDirectChild(at("real/./f"), at("alias")));
    EXPECT_FALSE(isDirectChild(at("real/x/f"), at("real")));
    EXPECT_FALSE(isDirectChild(at("real"), at("real")));
    // The parent of the root is the root itself, so comparing parents alone would make it its own
    // child.
    EXPECT_FALSE(isDirectChild("/", "/"));
}

TEST_F(Promises, WaitEndsCompleteTimedOutOrCancelled) {
    {
        // Without a staging folder the location is not checked, which is why "/x/a" is accepted
        // here.
        PromiseCollector c(2, std::nullopt);
        auto control = FileTaskControl::make();
        std::thread sender([&c] {
            c.accept(QByteArray("/x/a"), std::nullopt);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            c.accept(std::nullopt, QStringLiteral("failed"));
        });
        // A failure counts towards the expected number like a delivered file, so the wait ends
        // after two reports, long before the 5 seconds are over.
        EXPECT_EQ(c.wait(*control, 5, 0.01), PromiseWait::complete);
        sender.join();
        EXPECT_EQ(control->progress().itemsDone, 2);
        EXPECT_EQ(control->progress().itemsTotal, 2);
    }
    {
        // A slow sender that keeps reporting is not cut off by the idle time-out.
        PromiseCollector c(3, std::nullopt);
        std::thread sender([&c] {
            for (int i = 0; i < 2; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                c.accept(QByteArray("/x/a"), std::nullopt);
            }
        });
        // Reports come after about 100 and 200 ms and the third never does. The half second starts
        // again with each report, so the wait ends at about 0.7 seconds and keeps the two files
        // received.
        EXPECT_EQ(c.wait(*FileTaskControl::make(), 0.5, 0.01), PromiseWait::timedOut);
        // The sender uses the collector by reference, so it is joined before the collector goes
        // out of scope.
        sender.join();
        EXPECT_EQ(c.urls().size(), 2u);
    }
    {
        PromiseCollector c(1, std::nullopt);
        auto control = FileTaskControl::make();
        std::thread canceller([control] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // No report ever arrives, so the cancel alone has to end the wait well before its
            // time-out.
            control->cancel();
        });
        EXPECT_EQ(c.wait(*control, 5, 0.01), PromiseWait::cancelled);
        canceller.join();
    }
}

TEST_F(Promises, CleanUpTrashesWhatStayedAndRemovesAnEmptyStagingFolder) {
    fs::create_directories(dir / "staging");
    for (const char* n : {"moved", "stayed", "failed"}) put(dir / "staging" / n, n);
    fs::rename(dir / "staging/moved", dir / "moved");
    put(dir / "outside", "o");
    // One path for each outcome: "moved" has already left the folder, "stayed" is cleared away,
    // "failed" is kept because it is listed as a failure, and "outside" was never in the staging
    // folder, so it is returned and not touched.
    const std::vector<QByteArray> received{at("staging/moved"), at("staging/stayed"), at("staging/failed"), at("outside")};
    std::vector<QByteArray> left = cleanUpStaging(at("staging"), received, {FileFailure{at("staging/failed"), "x", {}, false}});
    EXPECT_EQ(left, std::vector<QByteArray>{at("outside")});
    EXPECT_FALSE(fs::exists(dir / "staging/stayed"));
    EXPECT_TRUE(fs::exists(dir / "staging/failed"));  // not empty: the folder stays
    EXPECT_TRUE(fs::exists(dir / "moved"));
    // Without the failure entry the last file is cleared as well, which leaves the folder empty
    // and lets it go.
    cleanUpStaging(at("staging"), {at("staging/failed")}, {});
    EXPECT_FALSE(fs::exists(dir / "staging"));
}

TEST(ReceivedActions, MovesBecomeCopies) {
    FileAction move = FileAction::make(UndoKind::move, "/s/a", "/t/a", FileIdentity{1, 2});
    move.size = 5;
    move.mtime = 7;
    FileAction trash = FileAction::make(UndoKind::trash, "/t/b", "/trash/b");
    std::vector<FileAction> out = receivedActions({move, trash});
    ASSERT_EQ(out.size(), 2u);
    // Kind aside, the paths and the identity carry over. The trash action passes through unchanged
    // and the order is kept.
    EXPECT_EQ(out[0], FileAction::make(UndoKind::copy, "/s/a", "/t/a", FileIdentity{1, 2}));
    EXPECT_EQ(out[1], trash);
    EXPECT_TRUE(readPromiseReceivers(nullptr).empty());
    EXPECT_TRUE(promiseDragTypes().isEmpty());
}

}  // namespace
