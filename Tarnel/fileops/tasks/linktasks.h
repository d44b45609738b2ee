// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links beside items as one file task ("正在创建符号链接":
// progress, cancel, undo, summary, report with retry), and flipping a tag
// on items as one file task ("正在设置标签", every changed item's tags
// before and after recorded for undo). The callers leave out items inside
// a Trash and choose the items a tag toggle touches. Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "fileops/taskhost.h"

namespace brindlex {

// `folder`: the active folder when the action started, whose pane selects
// the new links.
void createLinksTask(const TaskHostPtr& host, const QByteArray& folder, const std::vector<QByteArray>& items);
void setTagsTask(const TaskHostPtr& host, const QString& tag, const QList<QByteArray>& items);

}  // namespace brindlex
