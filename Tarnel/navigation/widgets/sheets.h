// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the navigation sheets of a window while their flags are set: each
// showing makes a new window-modal sheet (QDialog::open) that deletes
// itself when it closes.
#pragma once

class QWidget;

namespace brindlex {

class BrowserState;

void presentNavigationSheets(BrowserState& state, QWidget* window);

}  // namespace brindlex
