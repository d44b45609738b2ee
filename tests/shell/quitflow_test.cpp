// SPDX-License-Identifier: GPL-3.0-or-later
// The quit flow against fake file tasks: the alerts are answered by the test
// as a user would, by clicking their buttons.
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "shell/quitflow.h"

using namespace brindlex;

namespace {

class FakeTasks : public ShellTasks {
public:
    explicit FakeTasks(int running) : running_(running) {}
    int taskCount() const override { return running_; }
    void cancelAll() override {
        cancelled = true;
        // The workers notice the flag and wind down a moment later.
        QTimer::singleShot(20, [this] {
            while (running_ > 0) finishOne();
        });
    }
    void addIdleWaiter(std::function<void()> done) override {
        if (running_ == 0) done();
        else waiters_.push_back(std::move(done));
    }
    void beginCollectingFailures() override {
        collecting_ = true;
        failures_.clear();
    }
    QList<ShellFailure> takeFailures() override {
        collecting_ = false;
        return std::exchange(failures_, {});
    }
    void finishOne(QList<ShellFailure> failed = {}) {
        if (running_ == 0) return;
        --running_;
        if (collecting_) failures_ += failed;
        if (running_ == 0)
            for (auto& w : std::exchange(waiters_, {})) w();
    }
    bool cancelled = false;

private:
    int running_;
    bool collecting_ = false;
    QList<ShellFailure> failures_;
    std::vector<std::function<void()>> waiters_;
};

// Alerts seen, by their object names and texts, and the steps the test
// takes in them. Steps act in the order they were scheduled, each as soon as
// an alert it can act on is showing, so a slow machine changes nothing; the
// pollers belong to `owner` and end with the test.
struct Seen {
    QStringList names, texts, details;
    int scheduled = 0;
    int done = 0;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

// Schedules one step: `act` runs on the first modal alert for which `ready`
// holds, after every earlier step ran. An alert that never comes within ten
// seconds fails the test, and the alert then showing is closed so nothing
// waits for ever.
void onAlert(Seen& seen, std::function<bool(QMessageBox*)> ready, std::function<void(QMessageBox*)> act) {
    const int turn = seen.scheduled++;
    auto* poll = new QTimer(seen.owner.get());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [&seen, turn, ready, act, poll, clock] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (seen.done == turn && box && ready(box)) {
            poll->stop();
            ++seen.done;
            act(box);
            return;
        }
        if (clock->elapsed() > 10000) {
            poll->stop();
            ADD_FAILURE() << "step " << turn << " found no alert to act on";
            if (box) box->reject();
        }
    });
    poll->start(5);
}

// Answers an alert with the button titled `button` after `before` ran (when
// given); `seen` records the alert.
void answer(Seen& seen, const QString& button, std::function<void()> before = {}) {
    auto hasButton = [button](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) return true;
        return false;
    };
    onAlert(seen, hasButton, [&seen, button, before](QMessageBox* box) {
        seen.names << box->objectName();
        seen.texts << box->text();
        seen.details << box->informativeText();
        if (before) before();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) return b->click();
    });
}

// Runs `fn` while the alert named `name` is showing, without answering it.
void whileShowing(Seen& seen, const QString& name, std::function<void(QMessageBox*)> fn) {
    onAlert(seen, [name](QMessageBox* box) { return box->objectName() == name; }, std::move(fn));
}

QList<ShellFailure> failures(int n) {
    QList<ShellFailure> out;
    for (int i = 1; i <= n; ++i) out.append({QByteArray("/tmp/f") + QByteArray::number(i) + ".txt", "磁盘已满"});
    return out;
}

}  // namespace

TEST(QuitFlow, NoTaskQuitsAtOnce) {
    FakeTasks tasks(0);
    EXPECT_TRUE(QuitFlow(tasks).confirm());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QuitFlow, WaitsForBothTasksThenQuits) {
    FakeTasks tasks(2);
    Seen seen;
    answer(seen, "等待完成后退出");
    // In the waiting alert, the tasks end by themselves.
    whileShowing(seen, "quitWait", [&](QMessageBox* box) {
        seen.texts << box->text();
        tasks.finishOne();
        tasks.finishOne();
    });
    EXPECT_TRUE(QuitFlow(tasks).confirm());
    EXPECT_EQ(seen.texts, (QStringList{"还有 2 个文件任务没完成", "正在等待 2 个文件任务结束…"}));
}

TEST(QuitFlow, ListsFailuresOfTasksThatEnded) {
    FakeTasks tasks(2);
    Seen seen;
    answer(seen, "等待完成后退出");
    whileShowing(seen, "quitWait", [&](QMessageBox*) {
        tasks.finishOne(failures(1));
        tasks.finishOne();
    });
    answer(seen, "仍然退出");
    EXPECT_TRUE(QuitFlow(tasks).confirm());
    ASSERT_EQ(seen.names.size(), 2);
    EXPECT_EQ(seen.names[1], "quitUnfinished");
    EXPECT_EQ(seen.texts[1], "有 1 项没有完成");
    EXPECT_EQ(seen.details[1], "f1.txt：磁盘已满");
}

TEST(QuitFlow, TenFailuresShowEightLinesAndTheRest) {
    const QString text = QuitFlow::unfinishedText(failures(10));
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[7], "f8.txt：磁盘已满");
    EXPECT_EQ(lines[8], "……另有 2 项");
    EXPECT_EQ(QuitFlow::unfinishedText(failures(8)).split('\n').size(), 8);
}

TEST(QuitFlow, GivingUpKeepsTasksRunning) {
    FakeTasks tasks(2);
    Seen seen;
    answer(seen, "等待完成后退出");
    answer(seen, "放弃退出");
    EXPECT_FALSE(QuitFlow(tasks).confirm());
    EXPECT_EQ(tasks.taskCount(), 2);
    EXPECT_FALSE(tasks.cancelled);
    // A task ending later quits nothing: the waiter is void.
    tasks.finishOne();
    tasks.finishOne();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QuitFlow, StayingAndCancelling) {
    {
        FakeTasks tasks(1);
        Seen seen;
        answer(seen, "不退出");
        EXPECT_FALSE(QuitFlow(tasks).confirm());
        EXPECT_FALSE(tasks.cancelled);
    }
    {
        FakeTasks tasks(3);
        Seen seen;
        answer(seen, "取消任务并退出");
        EXPECT_TRUE(QuitFlow(tasks).confirm());
        EXPECT_TRUE(tasks.cancelled);
        EXPECT_EQ(tasks.taskCount(), 0);
    }
}

TEST(QuitFlow, LastTaskEndingUnderTheFirstAlertSkipsTheWait) {
    FakeTasks tasks(1);
    Seen seen;
    answer(seen, "等待完成后退出", [&] { tasks.finishOne(); });
    EXPECT_TRUE(QuitFlow(tasks).confirm());
    EXPECT_EQ(seen.names, QStringList{"quitConfirm"});
}

TEST(QuitFlow, TerminationGivesTasksAGraceTime) {
    FakeTasks ending(2);
    EXPECT_TRUE(QuitFlow::cancelAndWait(ending, 3000));
    EXPECT_TRUE(ending.cancelled);

    class Stuck : public FakeTasks {
    public:
        Stuck() : FakeTasks(1) {}
        void cancelAll() override { cancelled = true; }
    } stuck;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(QuitFlow::cancelAndWait(stuck, 150));
    EXPECT_GE(t.elapsed(), 140);
    EXPECT_LT(t.elapsed(), 2000);
}
