// SPDX-License-Identifier: GPL-3.0-or-later
// The intake of promised files dropped on a folder: the senders write into
// a hidden staging folder inside it, one file task ("正在接收") waits for
// their reports, and what arrived is moved in by a transfer whose undo
// entry counts the files as copies. Whatever the transfer did not take out
// of the staging folder goes to the Trash (except files that failed to
// move), and the staging folder goes when it is empty. Main thread.
#pragma once

#include <vector>

#include <QByteArray>

#include "fileops/promises.h"
#include "fileops/taskhost.h"

namespace brindlex {

struct PromiseIntakeTiming {
    double idleTimeout = 600.0;  // seconds without a new report
    double interval = 0.1;       // between checks
};

void receivePromisedFiles(const TaskHostPtr& host, const std::vector<PromisedFileSourcePtr>& sources,
                          const QByteArray& target, PromiseIntakeTiming timing = {});

}  // namespace brindlex
