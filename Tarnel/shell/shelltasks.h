// SPDX-License-Identifier: GPL-3.0-or-later
// What the application shell needs of the file tasks, the undo journal and
// the temporary ledger, behind one small port: the running tasks for the quit
// flow, their cancellation, idle waiters, the failures of tasks that end
// while quitting, draining the journal's queue at exit, and the recovery of
// set-aside originals at launch. The default port has no tasks; the file
// operations plug theirs in through setShellTasks().
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindlex {

// One item a file task could not finish.
struct ShellFailure {
    QByteArray path;
    QString reason;  // localised
};

class ShellTasks {
public:
    virtual ~ShellTasks() = default;
    // The number of file tasks running now.
    virtual int taskCount() const { return 0; }
    // Marks every running task cancelling and sets its cancel flag.
    virtual void cancelAll() {}
    // Calls `done` once, on the main thread, when the task list becomes empty
    // (at once when it is empty already).
    virtual void addIdleWaiter(std::function<void()> done) { done(); }
    // From now on each task that ends adds its failures to a list ...
    virtual void beginCollectingFailures() {}
    // ... which this hands out and stops collecting.
    virtual QList<ShellFailure> takeFailures() { return {}; }
    // Waits until the undo journal's queue has written everything.
    virtual void drain() {}
    // Offers to restore originals that an interrupted replace left aside.
    virtual void recoverLedgerAtLaunch() {}
};

ShellTasks& shellTasks();
// Replaces the port (the object must outlive its use); null restores the
// default.
void setShellTasks(ShellTasks* tasks);

}  // namespace brindlex
