// SPDX-License-Identifier: GPL-3.0-or-later
// Batch operations over many independent items in one file task: moving a
// list to the Trash and giving a list new names inside their own folders.
// Each item is handled completely or not at all; only the cancel flag,
// tested before each item, ends a batch early, and a failed item never
// does. Runs on the task's worker; returns its failures in the outcome.
#pragma once

#include <utility>
#include <vector>

#include <QByteArray>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"

namespace brindlex {
class UndoIntent;
}

namespace brindlex::FileOps {

// Moves each item to the Trash of its volume; each one trashed is written to
// the intent as it goes.
FileTaskOutcome trashItems(const std::vector<QByteArray>& items, FileTaskControl& control,
                           UndoIntent* intent = nullptr);

// Renames each item inside its own folder to the name, or to the first free
// numbered variant when the name is taken on disk or earlier in the batch.
// Never replaces an existing item; a name that is not one path component
// fails its item.
FileTaskOutcome renameItems(const std::vector<std::pair<QByteArray, QByteArray>>& renames, FileTaskControl& control);

// A name that names an entry of its folder: not empty, not "." or "..", and
// without "/" or NUL.
bool isOneComponent(const QByteArray& name);

}  // namespace brindlex::FileOps
