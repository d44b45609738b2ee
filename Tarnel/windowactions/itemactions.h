// SPDX-License-Identifier: GPL-3.0-or-later
// The window's actions that make or change items in the active folder, over
// the engine's file tasks: new folders (also one that at once receives the
// selection), new documents, clipboard content saved as a file, symbolic
// links beside the selection, tag toggles and the intake of promised files.
// Each checks what only the window knows (the selection, the folder
// context, a Trash), then hands the task to the engine with the window's
// task host. Main thread.
#pragma once

#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "fileops/fileactiontypes.h"
#include "fileops/promises.h"
#include "fileops/tasks/newitemtasks.h"
#include "fileops/tasks/promiseintake.h"
#include "fileops/tasks/taskreport.h"

class QMimeData;

namespace brindlex {

class BrowserState;

namespace ItemActions {

void newFolder(BrowserState& window);
// Without a selection, the same as newFolder().
void newFolderWithSelection(BrowserState& window);
void newFile(BrowserState& window, NewFileKind kind);

using brindlex::canPasteContent;
using brindlex::readPastedContent;
// Saves the content as a new file. False when the data held nothing usable
// (the caller says so); true when it was saved or refused in a Trash.
bool pasteContent(BrowserState& window, const QMimeData* data, const QDateTime& date);
// pasteContent() of the system clipboard now, with a status of its own when
// the clipboard holds nothing to save: the window's paste hook.
void pasteClipboardContent(BrowserState& window);

// The selection is not empty, the active folder is no Trash, and at least
// one selected item lies outside every Trash.
bool canMakeLinks(BrowserState& window);
// Items inside a Trash are left out. Linux has no aliases: asking for them
// only says so.
void createLinks(BrowserState& window, const QList<QByteArray>& items, bool symbolic);
// Enters the folder of the link's original with it selected, or says that
// the original cannot be found.
void revealOriginal(BrowserState& window, const QByteArray& link);

// Flips the tag on the items (the callers choose them so that the toggle
// adds or removes as the user asked).
void setTags(BrowserState& window, const QString& tag, const QList<QByteArray>& items);

void receivePromisedFiles(BrowserState& window, const std::vector<PromisedFileSourcePtr>& sources,
                          const QByteArray& target, PromiseIntakeTiming timing = {});

}  // namespace ItemActions

}  // namespace brindlex
