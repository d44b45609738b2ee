// SPDX-License-Identifier: GPL-3.0-or-later
// The window's link commands: symbolic links beside the selected items as
// one file task (progress, cancel, undo, summary, report with retry), the
// way from a link to its original, and whether links can be made of the
// selection. Items inside a Trash are left out. Linux has no aliases: asking
// for them only says so. Main thread; the window is held weakly.
#pragma once

#include <QByteArray>
#include <QList>

namespace brindlex {

class BrowserState;

namespace ItemActions {

// The selection is not empty, the active folder is no Trash, and at least
// one selected item lies outside every Trash.
bool canMakeLinks(BrowserState& window);
void createLinks(BrowserState& window, const QList<QByteArray>& items, bool symbolic);
// Enters the folder of the link's original with it selected, or says that
// the original cannot be found.
void revealOriginal(BrowserState& window, const QByteArray& link);

}  // namespace ItemActions

}  // namespace brindlex
