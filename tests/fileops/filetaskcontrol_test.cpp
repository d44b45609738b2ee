// SPDX-License-Identifier: GPL-3.0-or-later
// The task control's coalesced progress: a burst of changes from a worker
// reaches the main thread as few snapshots, the last one carrying the
// newest values.
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "fileops/filetaskcontrol.h"

using namespace brindlex;

namespace {

TEST(FileTaskControl, BurstFromAWorkerIsCoalesced) {
    auto control = FileTaskControl::make();
    std::vector<FileTaskProgress> seen;
    std::thread::id mainThread = std::this_thread::get_id();
    bool offMain = false;
    control->setOnProgress([&](const FileTaskProgress& p) {
        offMain = offMain || std::this_thread::get_id() != mainThread;
        seen.push_back(p);
    });
    std::thread worker([&] {
        control->setTotals(3, {10, 20, 30});
        for (int i = 1; i <= 1000; ++i) control->setBytesDone(i);
        control->setCurrentName("/some/folder/名字.txt", 60);
        control->finishItem();
    });
    worker.join();
    QTest::qWait(200);
    EXPECT_FALSE(offMain);
    // One delivery normally; a worker descheduled for more than 0.05 s
    // mid-burst may see another, never one per change.
    ASSERT_GE(seen.size(), 1u);
    EXPECT_LE(seen.size(), 3u);
    EXPECT_EQ(seen.back(), (FileTaskProgress{1, 3, 60, 60, QStringLiteral("名字.txt")}));
    // A later change schedules the next delivery.
    size_t before = seen.size();
    control->finishItem();
    QTest::qWait(200);
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().itemsDone, 2);
}

}  // namespace
