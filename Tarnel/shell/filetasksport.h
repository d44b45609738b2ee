// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's port to the file tasks over the real task centre: the quit
// flow counts, cancels and waits for the running tasks, collects the
// failures of those that end while it waits, and the first window's start-up
// offers back the originals an interrupted replace or rename left parked.
// Main thread only.
#pragma once

#include "shell/shelltasks.h"

namespace brindlex {

class FileTasksPort : public ShellTasks {
public:
    int taskCount() const override;
    void cancelAll() override;
    void addIdleWaiter(std::function<void()> done) override;
    void beginCollectingFailures() override;
    QList<ShellFailure> takeFailures() override;
    // The undo journal writes each record before its call returns: nothing
    // waits in a queue, so draining has nothing to do.
    void drain() override {}
    void recoverLedgerAtLaunch() override;
};

}  // namespace brindlex
