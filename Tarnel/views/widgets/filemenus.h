// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the entries of a file context menu (the same lists in every view)
// into a QMenu: actions with their shortcuts shown, separators, and the
// submenus (open with, tags, copy path, sort, new document), each acting
// through the menu context. Main thread.
#pragma once

#include "views/filemenu.h"

class QMenu;

namespace brindlex {

void fillFileMenu(QMenu* menu, const FileMenuEntries& entries, const FileMenuContext& ctx);

}  // namespace brindlex
