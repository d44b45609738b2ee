// SPDX-License-Identifier: GPL-3.0-or-later
// The file task centre: when a task shows, how its progress reaches the main
// thread, the idle waiters, the host choice, cancelling, the one-line
// progress text and the launcher badge's text.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "common/apphooks.h"
#include "fileops/dockbadge.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "faketaskhost.h"

using namespace brindlex;
using namespace std::chrono_literals;

namespace {

// Waits on the event loop until `done` holds or 5 s passed.
template <class F>
bool waitFor(F done) {
    // 500 rounds of 10 ms make the 5 s. qWait keeps the event loop running, which a plain sleep
    // would not, so work posted to the main thread can arrive meanwhile.
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    // Asked once more, so a condition that came true during the last wait still counts.
    return done();
}

// Records each list of progress values handed to the badge. It hooks into the shared centre, so a
// test keeps it alive for as long as it wants to observe.
struct BadgeRecorder {
    std::vector<std::vector<FileTaskProgress>> calls;
    BadgeRecorder() {
        FileTaskCenter::shared().badgeUpdater = [this](const std::vector<FileTaskProgress>& p) { calls.push_back(p); };
    }
    // The updater holds a pointer to this recorder, and the shared centre outlives it; without the
    // reset a later task would call into a destroyed object.
    ~BadgeRecorder() { FileTaskCenter::shared().badgeUpdater = nullptr; }
};

// The task takes 300 ms, below the 0.5 s after which a task shows, so it must come and go without
// a visibility signal.
TEST(FileTaskCenter, ShortTaskIsNeverShownAndCompletes) {
    BadgeRecorder badge;
    FileTaskCenter& centre = FileTaskCenter::shared();
    bool completed = false, listedInCompletion = false;
    FileTaskPtr task = centre.run<int>(
        QStringLiteral("短"), [](FileTaskControl&) { std::this_thread::sleep_for(300ms); return 7; },
        [&](int r) {
            completed = r == 7;
            // The completion handler runs while the task is still listed, so code in it sees a
            // size of 1. The list empties only afterwards, which is why the test can wait for that
            // and then read both flags.
            listedInCompletion = centre.tasks().size() == 1;
        });
    QSignalSpy visible(task.get(), &FileTask::visibleChanged);
    EXPECT_EQ(centre.tasks().size(), 1);
    ASSERT_TRUE(waitFor([&] { return centre.tasks().isEmpty(); }));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(listedInCompletion);
    QTest::qWait(300);  // past the 0.5 s mark
    EXPECT_EQ(visible.count(), 0);
    EXPECT_FALSE(task->visible());
    // The badge may be updated for a hidden task, but then with an empty list.
    for (const auto& call : badge.calls) EXPECT_TRUE(call.empty());
}

TEST(FileTaskCenter, LongTaskShowsAfterHalfASecondAndFeedsTheBadge) {
    BadgeRecorder badge;
    FileTaskCenter& centre = FileTaskCenter::shared();
    // The worker reads this flag by reference and runs until it is set, so the test waits for the
    // list to empty before the flag goes out of scope.
    std::atomic<bool> release{false};
    FileTaskPtr task = centre.run<int>(
        QStringLiteral("长"),
        [&](FileTaskControl& c) {
            c.setTotals(1, {100});
            c.setBytesDone(40);
            while (!release) std::this_thread::sleep_for(5ms);
            return 0;
        },
        [](int) {});
    // At 300 ms the task is still hidden; the wait after it covers the rest of the half second.
    QTest::qWait(300);
    EXPECT_FALSE(task->visible());
    ASSERT_TRUE(waitFor([&] { return task->visible(); }));
    ASSERT_FALSE(badge.calls.empty());
    ASSERT_EQ(badge.calls.back().size(), 1u);
    EXPECT_EQ(badge.calls.back()[0].bytesDone, 40);
    release = true;
    ASSERT_TRUE(waitFor([&] { return centre.tasks().isEmpty(); }));
    EXPECT_TRUE(badge.calls.back().empty());  // the last task ended: no badge
}

// Progress setters are merged: the first change is delivered, and the 5000 that follow closely
// give a single further delivery, which must carry the last value and not an intermediate one.
TEST(FileTaskCenter, SetterStormAfterADeliveryGivesOneMoreWithTheLastValues) {
    FileTaskCenter& centre = FileTaskCenter::shared();
    std::atomic<bool> firstSeen{false}, stormDone{false};
    std::atomic<long long> stormMicros{0};
    FileTaskPtr task = centre.run<int>(
        QStringLiteral("风暴"),
        [&](FileTaskControl& c) {
            // Causes the first delivery. The worker then waits until the test has seen it, so that
            // the storm cannot merge into it.
            c.setItemsTotal(1);
            while (!firstSeen) std::this_thread::sleep_for(1ms);
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 1; i <= 5000; ++i) c.setBytesDone(i);
            stormMicros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
            stormDone = true;
            // Keeps the task running after the storm, which leaves time for the held-back delivery
            // to arrive before the task ends.
            std::this_thread::sleep_for(200ms);
            return 0;
        },
        [](int) {});
    QSignalSpy deliveries(task.get(), &FileTask::progressChanged);
    ASSERT_TRUE(waitFor([&] { return deliveries.count() >= 1; }));
    firstSeen = true;
    ASSERT_TRUE(waitFor([&] { return centre.tasks().isEmpty(); }));
    // The count of 2 holds only for a short storm. One stretched beyond 40 ms may rightly be
    // spread over more deliveries, so the test is skipped then.
    if (stormMicros > 40000) GTEST_SKIP() << "the worker was descheduled during the storm";
    EXPECT_EQ(deliveries.count(), 2);
    EXPECT_EQ(task->progress().bytesDone, 5000);
    // The total set before the storm is still there, so a later delivery carries the whole state
    // and not just the field that changed.
    EXPECT_EQ(task->progress().itemsTotal, 1);
}

TEST(FileTaskCenter, IdleWaitersRunOnceAfterTheLastOfTwoTasks) {
    FileTaskCenter& centre = FileTaskCenter::shared();
    int calls = 0;
    centre.addIdleWaiter([&] { ++calls; });  // nothing runs: it waits for the next end
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);
    std::atomic<bool> releaseFirst{false}, releaseSecond{false};
    // Builds a job that runs until its flag is set. The job keeps a reference, so both flags must
    // live until both tasks have ended.
    auto wait = [](std::atomic<bool>& flag) {
        return [&flag](FileTaskControl&) {
            while (!flag) std::this_thread::sleep_for(2ms);
            return 0;
        };
    };
    centre.run<int>(QStringLiteral("一"), wait(releaseFirst), [](int) {});
    centre.run<int>(QStringLiteral("二"), wait(releaseSecond), [](int) {});
    releaseFirst = true;
    ASSERT_TRUE(waitFor([&] { return centre.tasks().size() == 1; }));
    // One task has ended but the other still runs, so the centre is not idle and the waiter stays
    // queued.
    EXPECT_EQ(calls, 0);
    releaseSecond = true;
    ASSERT_TRUE(waitFor([&] { return centre.tasks().isEmpty(); }));
    EXPECT_EQ(calls, 1);
    // A waiter is dropped once it has run; it would have to be added again for the next idle
    // moment.
    EXPECT_EQ(centre.idleWaiterCount(), 0u);
}

TEST(FileTaskCenter, CancelNotifiesOnceAndRaisesTheFlag) {
    FileTaskCenter& centre = FileTaskCenter::shared();
    FileTaskPtr task = centre.run<bool>(
        QStringLiteral("取消"),
        [](FileTaskControl& c) {
            while (!c.isCancelled()) std::this_thread::sleep_for(2ms);
            return true;
        },
        [](bool) {});
    QSignalSpy cancelling(task.get(), &FileTask::cancellingChanged);
    task->cancel();
    // A second cancel changes nothing and must not signal again.
    task->cancel();
    EXPECT_EQ(cancelling.count(), 1);
    ASSERT_TRUE(waitFor([&] { return centre.tasks().isEmpty(); }));
    // The test's own pointer keeps the task and its control readable after the centre has dropped
    // it from the list.
    EXPECT_TRUE(task->control()->isCancelled());
}

// The order of choice is the asking window if it is registered and open, then the active host,
// then another registered one. With no host registered the asking one is handed back as it is.
TEST(FileTaskCenter, HostPrefersTheAskingWindowThenTheActiveOne) {
    FileTaskCenter& centre = FileTaskCenter::shared();
    UndoJournal journal(std::filesystem::temp_directory_path() / "unused-undo-journal.jsonl");
    auto make = [&] { return std::make_shared<testsupport::FakeTaskHost>(journal); };
    auto asking = make(), active = make(), other = make();
    EXPECT_EQ(centre.host(asking), asking);  // none registered
    centre.addHost(other);
    // Asking is not registered yet, so being passed in does not win against a registered host.
    EXPECT_EQ(centre.host(asking), other);
    centre.addHost(active);
    active->active = true;
    EXPECT_EQ(centre.host(asking), active);
    centre.addHost(asking);
    EXPECT_EQ(centre.host(asking), asking);
    {
        auto gone = make();
        // The centre must not own its hosts: this one is freed at the end of the block without a
        // removeHost call, and the choices below must still work.
        centre.addHost(gone);
    }  // a freed host drops out by itself
    asking->close();  // a closed window is passed over, though still registered
    EXPECT_EQ(centre.host(asking), active);
    centre.removeHost(asking.get());
    centre.removeHost(active.get());
    EXPECT_EQ(centre.host(asking), other);
    centre.removeHost(other.get());
    // With the list empty again the argument comes back, here null.
    EXPECT_EQ(centre.host(nullptr), nullptr);
}

// The values are items done, items total, bytes done, bytes total. The count names the item in
// progress, so 3 of 10 done reads 4 / 10, but stops at the total. The percentage uses bytes when
// their total is known and items otherwise; it is capped at 100 and rounded down, so 999 of 1000
// gives 99%. A single item shows no count, and no total at all leaves the bare title.
TEST(FileTaskProgressText, Table) {
    const QString t = QStringLiteral("正在拷贝");
    struct Case {
        FileTaskProgress p;
        QString text;
    } cases[] = {
        {{0, 0, 0, 0, {}}, t},
        {{0, 1, 0, 0, {}}, t + QStringLiteral(" · 0%")},
        {{10, 10, 0, 0, {}}, t + QStringLiteral(" 10 / 10 · 100%")},
        {{3, 10, 0, 0, {}}, t + QStringLiteral(" 4 / 10 · 30%")},
        {{0, 1, 150, 100, {}}, t + QStringLiteral(" · 100%")},
        {{1, 4, 999, 1000, {}}, t + QStringLiteral(" 2 / 4 · 99%")},
    };
    for (const Case& c : cases) EXPECT_EQ(progressText(t, c.p), c.text) << c.text.toStdString();
}

// Tasks with a byte total take precedence: 500 of 1000 bytes beside 9 of 10 items gives 50%. With
// items only, the tasks' fractions are averaged, so 1/4 and 2/2 give 62.5, cut to 62%. Each
// fraction is capped at 1 first, so 5/2 and 0/2 give 50%. Without a usable total there is no
// badge.
TEST(DockBadgeText, Table) {
    auto items = [](long long done, long long total) { return FileTaskProgress{done, total, 0, 0, {}}; };
    auto bytes = [](long long done, long long total) { return FileTaskProgress{0, 1, done, total, {}}; };
    struct Case {
        std::vector<FileTaskProgress> shown;
        std::optional<QString> text;
    } cases[] = {
        {{}, std::nullopt},
        {{bytes(500, 1000), items(9, 10)}, QStringLiteral("50%")},
        {{items(1, 4), items(2, 2)}, QStringLiteral("62%")},
        {{items(0, 0)}, std::nullopt},
        {{bytes(2000, 1000)}, QStringLiteral("100%")},
        {{items(5, 2), items(0, 2)}, QStringLiteral("50%")},
    };
    for (const Case& c : cases) EXPECT_EQ(dockBadgeText(c.shown), c.text);
}

}  // namespace

namespace {

TEST(LauncherBadge, UpdateGoesOutOnlyWhenThePercentageChanges) {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("dbus-monitor").isEmpty())
        GTEST_SKIP() << "no D-Bus tools";
    QProcess run;
    // The probe runs on a session bus of its own, so the desktop's bus is not involved and the
    // counts cover this run alone.
    run.start(QStringLiteral("dbus-run-session"), {"--", QStringLiteral(BADGE_PROBE), "monitor"});
    ASSERT_TRUE(run.waitForFinished(20000));
    QByteArray out = run.readAllStandardOutput();
    EXPECT_TRUE(out.contains("updates=3")) << out.toStdString() << run.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("sent=3")) << out.toStdString();
}

TEST(LauncherBadge, WithoutABusNothingHappens) {
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is kept; only the bus address points to a socket that does not
    // exist. The probe must still exit normally, with nothing sent.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(BADGE_PROBE), {});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("sent=0"));
}

}  // namespace
