// SPDX-License-Identifier: GPL-3.0-or-later
// The quit flow that protects running file tasks: while tasks run, quitting
// asks whether to wait for them, cancel them or stay; waiting shows a modal
// note that ends by itself when the last task ends; failures of tasks that
// ended meanwhile are listed before quitting. Nothing running is lost
// silently. Main thread only.
#pragma once

#include <QList>
#include <QString>

#include "shell/shelltasks.h"

class QWidget;

namespace brindlex {

class QuitFlow {
public:
    explicit QuitFlow(ShellTasks& tasks, QWidget* parent = nullptr) : tasks_(tasks), parent_(parent) {}

    // The whole confirmation: true to quit now, false to stay.
    bool confirm();
    // The modal wait for the running tasks; true when they all ended, false
    // when the user gave up quitting (the tasks go on).
    bool waitForTasks();
    // True when the user still wants to quit despite the failures.
    bool confirmQuitWithUnfinished(const QList<ShellFailure>& failures);
    // The unfinished-items list: the first 8 "name：reason" lines, then
    // "……另有 N 项" for the rest.
    static QString unfinishedText(const QList<ShellFailure>& failures);

    // The non-interactive form for termination signals: cancels every task
    // and gives them at most `graceMs` to wind down. True when they ended.
    static bool cancelAndWait(ShellTasks& tasks, int graceMs);

private:
    ShellTasks& tasks_;
    QWidget* parent_;
};

}  // namespace brindlex
