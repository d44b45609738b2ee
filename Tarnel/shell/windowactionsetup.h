// SPDX-License-Identifier: GPL-3.0-or-later
// The file actions of one main window: AppFileActions over the window's
// state, with the ports that need widgets or the AI actions filled in — the
// Trash questions and alert on the window, the application chooser of
// "其他…", the filing work of "归入".
#pragma once

#include <memory>

class QWidget;

namespace brindlex {

class AppFileActions;
class BrowserState;

std::unique_ptr<AppFileActions> makeWindowFileActions(BrowserState& state, QWidget* window);

}  // namespace brindlex
