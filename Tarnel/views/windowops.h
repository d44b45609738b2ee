// SPDX-License-Identifier: GPL-3.0-or-later
// Window operations the file views need that act on the window model only:
// opening the selection, a new tab, and the AI suggestion fields of an item.
// Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "browserstate/viewprefsmodel.h"
#include "windowactions/fileactions.h"

namespace brindlex {

class BrowserState;

// Opens the active pane's selected items: one folder is entered (its link
// target when it has one), files go to their default applications, and with
// several items each folder is opened by the desktop as well.
void openSelectedItems(BrowserState& state, FileActions& actions);
// Opens one file with its default program; a link whose target is missing
// opens nothing and says so in the status.
void openFileItem(BrowserState& state, FileActions& actions, const FileItem& item);
// A new tab at the folder in the slot (the active slot when none), right
// after its shown tab, made the shown tab and listed (the window's tab
// operation).
void newTab(BrowserState& state, const QByteArray& folder, std::optional<int> slot);
// The suggested name and the accept flag of the active pane's item with that
// path; nothing when no item has it.
void setSuggestion(BrowserState& state, const QByteArray& path, const QString& suggestion);
void setAccept(BrowserState& state, const QByteArray& path, bool accept);
// Shows hidden files or not: stored as the user's choice ("showHiddenFiles")
// and every tab that is not waiting to be shown lists again.
void setShowHiddenFiles(BrowserState& state, bool show);
// Shows the right pane in the mode.
void showRightPane(BrowserState& state, RightPaneMode mode);

}  // namespace brindlex
