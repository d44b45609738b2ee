// SPDX-License-Identifier: GPL-3.0-or-later
// HistoryButton: the back or forward button of a pane's navigation row. A
// click steps once; pressing and holding, or a right-click, lists the
// history's folders by display name, and choosing the i-th (from 0) jumps
// i + 1 steps. Disabled while its history is empty.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QToolButton>

class QMenu;

namespace brindlex {

class HistoryButton : public QToolButton {
    Q_OBJECT
public:
    // `iconName`: a freedesktop icon name ("go-previous", "go-next").
    explicit HistoryButton(const QString& iconName, QWidget* parent = nullptr);

    // The folders of the menu, in menu order; the button is enabled exactly
    // when there is one.
    void setEntries(const QList<QByteArray>& folders);
    const QList<QByteArray>& entries() const { return entries_; }
    // The menu as it would be shown (for tests and the context menu).
    QMenu* historyMenu() const { return menu_; }

    // At most this many nearest folders of a history.
    static constexpr int menuLimit = 15;
    // The menu entries of a back or forward list (stored oldest first):
    // nearest first, at most menuLimit.
    static QList<QByteArray> nearestFirst(const QList<QByteArray>& history);

signals:
    void step();
    void jump(int steps);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuildMenu();
    QList<QByteArray> entries_;
    QMenu* menu_;
};

}  // namespace brindlex
