// SPDX-License-Identifier: GPL-3.0-or-later
// The button of a row too narrow for its items: the overflow icon, a name
// for the screen reader and the tooltip, and a menu that `fill` builds anew
// each time it opens. Starts hidden; the row shows it when something has
// gone into it. Main thread.
#pragma once

#include <functional>

#include <QString>

class QMenu;
class QToolButton;
class QWidget;

namespace brindlex {

QToolButton* makeOverflowButton(QWidget* parent, const QString& objectName, const QString& name,
                                std::function<void(QMenu*)> fill);

}  // namespace brindlex
