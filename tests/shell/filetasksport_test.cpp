// SPDX-License-Identifier: GPL-3.0-or-later
// The quit flow's port over the real task centre: it counts and cancels the
// running tasks, waits for the last one, and hands out the failures of the
// tasks that ended while it collected them.
#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "fileops/filetaskcenter.h"
#include "shell/filetasksport.h"

using namespace brindlex;

namespace {
bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
}  // namespace

TEST(FileTasksPort, CountsCancelsAndWaitsForTheRealTasks) {
    FileTasksPort port;
    bool idle = false;
    port.addIdleWaiter([&] { idle = true; });
    EXPECT_TRUE(idle) << "no task: the waiter runs at once";

    port.beginCollectingFailures();
    std::atomic<bool> started{false};
    auto& center = FileTaskCenter::shared();
    center.run<int>(
        "wait for cancel",
        std::function<int(FileTaskControl&)>([&](FileTaskControl& c) {
            started = true;
            while (!c.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 0;
        }),
        std::function<void(int)>([&](int) {
            center.noteFailures({FileFailure{"/tmp/f.txt", "磁盘已满", std::nullopt, false}});
        }));
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    EXPECT_EQ(port.taskCount(), 1);

    idle = false;
    port.addIdleWaiter([&] { idle = true; });
    EXPECT_FALSE(idle);
    port.cancelAll();
    ASSERT_TRUE(spinUntil([&] { return idle; })) << "the waiter runs when the cancelled task ends";
    EXPECT_EQ(port.taskCount(), 0);

    const QList<ShellFailure> failures = port.takeFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].path, QByteArray("/tmp/f.txt"));
    EXPECT_EQ(failures[0].reason, QString("磁盘已满"));
    EXPECT_TRUE(port.takeFailures().isEmpty()) << "collecting stopped";
}
