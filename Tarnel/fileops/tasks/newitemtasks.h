// SPDX-License-Identifier: GPL-3.0-or-later
// The file tasks that make one new item in a folder: a new folder under an
// untitled name, a new folder that at once receives some items (moved in
// with the task's intent record), a new document, and clipboard content
// saved as a file. Each completion records the creation for undo, re-lists
// the panes and selects what it made while the active pane still shows the
// folder (new folders and documents also open their inline rename). The
// caller checked the folder (not in a Trash, a folder context). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "fileops/fileactiontypes.h"
#include "fileops/newitems.h"
#include "fileops/taskhost.h"

class QMimeData;

namespace brindlex {

void newFolderTask(const TaskHostPtr& host, const QByteArray& parent);
// The sources in the order the user sees them.
void newFolderWithItemsTask(const TaskHostPtr& host, const QByteArray& parent, const std::vector<QByteArray>& sources);
void newFileTask(const TaskHostPtr& host, const QByteArray& folder, NewFileKind kind);
// Saves the content as a new file named after the date.
void pasteContentTask(const TaskHostPtr& host, const QByteArray& folder, const PastedContent& content,
                      const QDateTime& date);

// PNG, else TIFF converted to PNG, else a non-empty text; none otherwise.
std::optional<PastedContent> readPastedContent(const QMimeData* data);
bool canPasteContent(const QMimeData* data);

// Records the creation of a file of `size` bytes for undo (its undo moves it
// to the Trash while size and modification time are unchanged). False, with
// a status, when the entry could not be stored.
bool recordCreation(TaskHost& host, const QByteArray& file, std::int64_t size, const QString& name);

}  // namespace brindlex
