// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming one item as a file task ("正在重命名"): the completion records the
// rename for undo, re-lists the panes, selects the item and writes the
// outcome into the status text (with `quiet`, only failures are told).
// The name was checked by the caller. Main thread.
#pragma once

#include <QByteArray>
#include <QString>

#include "fileops/taskhost.h"

namespace brindlex {

void renameTask(const TaskHostPtr& host, const QByteArray& item, const QString& name, bool quiet);

}  // namespace brindlex
