// SPDX-License-Identifier: GPL-3.0-or-later
// What the window actions that make new items share: where a Trash begins,
// the failure report of one task, and selecting a new item (with its inline
// rename) only while the active pane still shows the folder it was made in.
// Main thread.
#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/records.h"

namespace brindlex {

class BrowserState;

namespace ItemActions {

// The path is a trash folder or lies inside one.
bool atOrInsideTrash(const QByteArray& path);
// The path lies inside a trash folder (the trash folder itself does not).
bool insideTrash(const QByteArray& path);

// Hands the failures to the quit flow's list and shows them in a report on
// the window the task centre picks.
void reportFailures(BrowserState& window, const QString& title, const std::vector<FileFailure>& failures,
                    std::function<void()> retry = {});

// The active pane shows `folder` (compared by path keys).
bool showsFolder(BrowserState& window, const QByteArray& folder);
// Selects the item when the active pane still shows `folder`, and with
// `rename` opens its inline rename.
void selectNewItem(BrowserState& window, const QByteArray& folder, const QByteArray& item, bool rename);

}  // namespace ItemActions

}  // namespace brindlex
