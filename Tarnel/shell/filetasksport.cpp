// SPDX-License-Identifier: GPL-3.0-or-later
// The shell's port to the file tasks (see shell/filetasksport.h).
#include "shell/filetasksport.h"

#include <QApplication>

#include "common/apphooks.h"
#include "fileops/filetaskcenter.h"
#include "fileops/widgets/recoveryalert.h"
#include "shell/apphooks.h"

namespace brindlex {

int FileTasksPort::taskCount() const { return static_cast<int>(FileTaskCenter::shared().tasks().size()); }

void FileTasksPort::cancelAll() {
    // A copy: a task that ends while we cancel leaves the centre's list.
    const QList<FileTaskPtr> tasks = FileTaskCenter::shared().tasks();
    for (const FileTaskPtr& task : tasks) task->cancel();
}

// With no task left, done runs at once, before this call returns; otherwise the centre keeps it
// for later. A caller must have its own state ready before it calls.
void FileTasksPort::addIdleWaiter(std::function<void()> done) {
    FileTaskCenter& center = FileTaskCenter::shared();
    if (center.tasks().isEmpty()) done();
    else center.addIdleWaiter(std::move(done));
}

// Puts a fresh, empty list in place, so failures from an earlier collection are dropped.
void FileTasksPort::beginCollectingFailures() { FileTaskCenter::shared().quitFailures.emplace(); }

QList<ShellFailure> FileTasksPort::takeFailures() {
    FileTaskCenter& center = FileTaskCenter::shared();
    QList<ShellFailure> out;
    if (center.quitFailures)
        for (const FileFailure& f : *center.quitFailures) out.append({f.url, f.reason});
    // Emptying the optional ends the collection: a second call without a new
    // beginCollectingFailures returns an empty list, as does a call that never had a beginning.
    center.quitFailures.reset();
    return out;
}

void FileTasksPort::recoverLedgerAtLaunch() {
    recoverAtLaunch(QApplication::activeWindow(), [](const std::vector<QByteArray>& items) {
        handleOpen(AppHooks::shared(), QList<QByteArray>(items.begin(), items.end()), true);
    });
}

}  // namespace brindlex
