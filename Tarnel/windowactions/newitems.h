// SPDX-License-Identifier: GPL-3.0-or-later
// The window's actions that make one new item in the active pane's folder:
// a new folder under an untitled name, a new folder that at once receives
// the selection, a new empty document, and clipboard content (an image or a
// text) saved as a file. Each runs as a file task, selects what it made
// while the pane still shows that folder (new folders and documents also
// open their inline rename) and records the creation for undo. Nothing is
// created inside a Trash. Main thread; the window is held weakly.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "fileops/fileactions.h"
#include "fileops/newitems.h"

class QMimeData;

namespace brindlex {

class BrowserState;

namespace ItemActions {

void newFolder(BrowserState& window);
// Without a selection, the same as newFolder().
void newFolderWithSelection(BrowserState& window);
void newFile(BrowserState& window, NewFileKind kind);

// PNG, else TIFF converted to PNG, else a non-empty text; none otherwise.
std::optional<PastedContent> readPastedContent(const QMimeData* data);
bool canPasteContent(const QMimeData* data);
// Saves the content as a new file. False when the data held nothing usable
// (the caller says so); true when it was saved or refused in a Trash.
bool pasteContent(BrowserState& window, const QMimeData* data, const QDateTime& date);
// pasteContent() of the system clipboard now, with a status of its own when
// the clipboard holds nothing to save: the window's paste hook.
void pasteClipboardContent(BrowserState& window);

// Records the creation of a file of `size` bytes for undo (its undo moves it
// to the Trash while size and modification time are unchanged). False, with
// a status, when the entry could not be stored.
bool recordCreation(BrowserState& window, const QByteArray& file, std::int64_t size, const QString& name);

}  // namespace ItemActions

}  // namespace brindlex
