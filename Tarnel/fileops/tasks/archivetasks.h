// SPDX-License-Identifier: GPL-3.0-or-later
// Compress and extract as file tasks ("正在压缩", "正在解压") over the
// archive engine (fileops/archives.h). On success the creation is recorded
// for undo, the panes are listed again, the result is selected (while the
// active pane shows its folder) and the status text names it; a cancel only
// says so; any other failure goes to the status text and to a one-item
// report whose retry runs the same action again. Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fileops/fileactiontypes.h"
#include "fileops/taskhost.h"

namespace brindlex {

// The items (one folder's) into a zip archive beside them; nothing for an
// empty list.
void compressTask(const TaskHostPtr& host, const QList<QByteArray>& paths);
// The archive unpacked beside it.
void extractTask(const TaskHostPtr& host, const QByteArray& archive);

// The archive's kind by its name: the matched suffix ("zip", "tar.gz",
// "tgz", "gz", ...); none for folders and other files.
std::optional<QString> archiveKindOf(const QByteArray& path, bool isDir);
// For FileCommand::compress and FileCommand::extract: the text naming the
// tool that is missing; empty when they can run. Other commands are not
// the archives' and count as available.
QString archiveUnavailableReason(FileCommand command);

}  // namespace brindlex
