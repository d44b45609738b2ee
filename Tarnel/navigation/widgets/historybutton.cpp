// SPDX-License-Identifier: GPL-3.0-or-later
// The history buttons.
#include "navigation/widgets/historybutton.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>

#include "common/display.h"
#include "windowparts/icons.h"

namespace brindlex {

// Offers one step on a click and several through a menu, reporting both as signals and leaving the
// navigation to the receiver. setEntries() stores the folders, sets the enabled state and rebuilds
// the menu together, so a menu position matches its entry. The held button and the right-click
// open the same menu object.
HistoryButton::HistoryButton(const QString& iconName, QWidget* parent) : QToolButton(parent), menu_(new QMenu(this)) {
    const bool back = iconName == QLatin1String("go-previous");
    setIcon(glyphIcon(iconName.toLatin1().constData(), back ? QStyle::SP_ArrowBack : QStyle::SP_ArrowForward));
    setAutoRaise(true);
    setPopupMode(QToolButton::DelayedPopup);
    setFixedHeight(22);
    setMenu(menu_);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    connect(this, &QToolButton::clicked, this, &HistoryButton::step);
    setEnabled(false);
}

QList<QByteArray> HistoryButton::nearestFirst(const QList<QByteArray>& history) {
    QList<QByteArray> out;
    // Walks back from the newest entry: a history of 20 yields indexes 19 down to 5.
    for (qsizetype i = history.size() - 1; i >= 0 && out.size() < menuLimit; --i) out.append(history[i]);
    return out;
}

void HistoryButton::setEntries(const QList<QByteArray>& folders) {
    entries_ = folders;
    setEnabled(!entries_.isEmpty());
    rebuildMenu();
}

void HistoryButton::rebuildMenu() {
    // Also deletes the actions the menu owns, and with them the connections holding old positions.
    menu_->clear();
    for (int i = 0; i < entries_.size(); ++i) {
        QAction* a = menu_->addAction(QIcon::fromTheme(folderSymbol(entries_[i])), folderDisplayName(entries_[i]));
        connect(a, &QAction::triggered, this, [this, i] { emit jump(i + 1); });
    }
}

void HistoryButton::contextMenuEvent(QContextMenuEvent* event) {
    if (!isEnabled() || entries_.isEmpty()) return;
    menu_->exec(event->globalPos());
}

}  // namespace brindlex
