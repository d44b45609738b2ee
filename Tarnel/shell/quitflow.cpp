// SPDX-License-Identifier: GPL-3.0-or-later
// The quit confirmation, the wait for tasks and the unfinished-items alert.
#include "shell/quitflow.h"

#include <memory>

#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "common/loctext.h"

namespace brindlex {

namespace {
// One alert of the flow; its object name lets a test find it.
void setUpAlert(QMessageBox& box, const char* name, QMessageBox::Icon icon, const QString& text, const QString& info) {
    box.setObjectName(QLatin1String(name));
    box.setIcon(icon);
    box.setText(text);
    box.setInformativeText(info);
}
}  // namespace

// Each way out after collecting has begun calls takeFailures(), which also ends the collecting; a
// new early return has to do the same.
bool QuitFlow::confirm() {
    if (tasks_.taskCount() == 0) return true;
    // Starts before the question opens, so that tasks failing while the user is still deciding are
    // reported too.
    tasks_.beginCollectingFailures();
    QMessageBox box(parent_);
    setUpAlert(box, "quitConfirm", QMessageBox::Question,
               Lq("还有 %lld 个文件任务没完成", static_cast<long long>(tasks_.taskCount())),
               Lq("现在退出会中断正在进行的拷贝或移动。可以等它们完成后自动退出，或者取消任务（已完成的部分仍可撤销）后退出。"));
    QPushButton* wait = box.addButton(Lq("等待完成后退出"), QMessageBox::AcceptRole);
    QPushButton* cancelTasks = box.addButton(Lq("取消任务并退出"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(Lq("不退出"), QMessageBox::RejectRole);
    box.setDefaultButton(wait);
    box.setEscapeButton(stay);
    box.exec();
    QAbstractButton* chosen = box.clickedButton();
    // Whatever is not one of the two quitting buttons counts as staying, including a box that
    // closed with no button clicked.
    if (chosen != wait && chosen != cancelTasks) {
        tasks_.takeFailures();
        return false;
    }
    if (chosen == cancelTasks) tasks_.cancelAll();
    // Counted again, because tasks may have ended while the box was open, and cancelled ones may
    // still be winding down.
    if (tasks_.taskCount() > 0 && !waitForTasks()) {
        tasks_.takeFailures();
        return false;
    }
    const QList<ShellFailure> failures = tasks_.takeFailures();
    if (failures.isEmpty()) return true;
    return confirmQuitWithUnfinished(failures);
}

bool QuitFlow::waitForTasks() {
    QMessageBox box(parent_);
    setUpAlert(box, "quitWait", QMessageBox::Information,
               Lq("正在等待 %lld 个文件任务结束…", static_cast<long long>(tasks_.taskCount())),
               Lq("任务结束后会自动退出。放弃退出不会中断任务。"));
    QPushButton* giveUp = box.addButton(Lq("放弃退出"), QMessageBox::RejectRole);
    box.setEscapeButton(giveUp);
    // The flags are shared with the waiter, which stays registered after the user gives up. It may
    // then run long after this function has returned, and `waiting` tells it to do nothing.
    auto waiting = std::make_shared<bool>(true);
    auto finished = std::make_shared<bool>(false);
    QPointer<QMessageBox> guard(&box);
    tasks_.addIdleWaiter([waiting, finished, guard] {
        if (!*waiting) return;
        *finished = true;
        // Ends the modal loop from outside it; a call made before the loop
        // started is seen by the check below.
        if (guard) QMetaObject::invokeMethod(guard.data(), [guard] { if (guard) guard->done(1); }, Qt::QueuedConnection);
    });
    if (!*finished) box.exec();
    *waiting = false;
    return *finished;
}

QString QuitFlow::unfinishedText(const QList<ShellFailure>& failures) {
    QStringList lines;
    // With 10 failures the first 8 get a line each and the tail counts the other 2; with exactly 8
    // there is no tail.
    for (int i = 0; i < failures.size() && i < 8; ++i)
        lines << Lq("%@：%@", QFileInfo(QFile::decodeName(failures[i].path)).fileName(), failures[i].reason);
    QString text = lines.join(QLatin1Char('\n'));
    if (failures.size() > 8) text += QLatin1Char('\n') + Lq("……另有 %lld 项", static_cast<long long>(failures.size() - 8));
    return text;
}

bool QuitFlow::confirmQuitWithUnfinished(const QList<ShellFailure>& failures) {
    QMessageBox box(parent_);
    setUpAlert(box, "quitUnfinished", QMessageBox::Warning,
               Lq("有 %lld 项没有完成", static_cast<long long>(failures.size())), unfinishedText(failures));
    QPushButton* stay = box.addButton(Lq("不退出"), QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(Lq("仍然退出"), QMessageBox::AcceptRole);
    // Both Return and Escape stay, so quitting despite failures takes a deliberate choice.
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == quit;
}

bool QuitFlow::cancelAndWait(ShellTasks& tasks, int graceMs) {
    if (tasks.taskCount() == 0) return true;
    tasks.cancelAll();
    QEventLoop loop;
    // As in waitForTasks(), shared flags let a waiter that fires after the timeout find that
    // nobody is waiting.
    auto alive = std::make_shared<bool>(true);
    auto ended = std::make_shared<bool>(false);
    QPointer<QEventLoop> guard(&loop);
    tasks.addIdleWaiter([alive, ended, guard] {
        if (!*alive) return;
        *ended = true;
        if (guard) guard->quit();
    });
    // The waiter may already have run inside addIdleWaiter. Its quit() has no effect on a loop
    // that has not started, so entering the loop then would waste the whole grace period.
    if (!*ended) {
        // The loop is also the timer's context, so a timer still pending when the function returns
        // is dropped with it.
        QTimer::singleShot(graceMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    *alive = false;
    // False means the time ran out first; the tasks were told to cancel but may still be running.
    return *ended;
}

}  // namespace brindlex
