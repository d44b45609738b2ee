// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/overflowbutton.h"

#include <QMenu>
#include <QToolButton>

#include "windowparts/icons.h"

namespace brindlex {

// Builds the button with its menu as a child, so both go with the parent, and runs `fill` from
// aboutToShow.
QToolButton* makeOverflowButton(QWidget* parent, const QString& objectName, const QString& name,
                                std::function<void(QMenu*)> fill) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIcon(themedIcon("view-more-symbolic", QStyle::SP_ToolBarHorizontalExtensionButton));
    button->setToolTip(name);
    button->setAccessibleName(name);
    auto* menu = new QMenu(button);
    // Each opening hands `fill` the same QMenu and nothing here empties it, so `fill` has to clear
    // old entries first.
    QObject::connect(menu, &QMenu::aboutToShow, button, [menu, fill = std::move(fill)] { fill(menu); });
    button->setMenu(menu);
    button->hide();
    return button;
}

}  // namespace brindlex
