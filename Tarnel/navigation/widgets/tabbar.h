// SPDX-License-Identifier: GPL-3.0-or-later
// The tab strip of a pane slot, shown only while the slot holds two or more
// tabs: each tab with its title, a close button that shows under the
// pointer, a context menu, a tooltip with its folder's path; the free area
// (a double-click opens a tab) and the "+" button. Tabs are dragged to
// reorder them within the slot; files dropped on a tab go to its folder
// through FileActions::drop, and a file drag resting on a tab for a second
// switches to it.
#pragma once

#include <functional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

class QMenu;
class QMimeData;

namespace brindlex {

class FileActions;
class TabItem;

class TabBar : public QWidget {
    Q_OBJECT
public:
    TabBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent = nullptr);

    int slot() const { return slot_; }
    QList<TabItem*> items() const { return items_; }
    QWidget* freeArea() const { return free_; }
    QWidget* newTabButton() const { return plus_; }

    // How a tab's context menu is shown; the default pops it up at the pointer.
    std::function<void(QMenu*)> presentMenu;

    // The one pending switch to a tab under a file drag, for the process.
    static QTimer& hoverSwitch();
    static constexpr int hoverSwitchMs = 1000;

    void rebuild();

private:
    BrowserState& state_;
    FileActions& actions_;
    int slot_;
    QList<TabItem*> items_;
    QWidget* free_ = nullptr;
    QWidget* plus_ = nullptr;
    QList<QMetaObject::Connection> paneConnections_;
};

class TabItem : public QWidget {
    Q_OBJECT
public:
    TabItem(TabBar& bar, BrowserState& state, FileActions& actions, int slot, int index, PaneState* tab,
            const QString& title, bool isCurrent);
    QString title() const { return title_; }
    bool isCurrent() const { return current_; }
    bool isDropHot() const { return hot_; }
    QWidget* closeButton() const { return close_; }
    // Builds the context menu (the caller shows it).
    QMenu* makeMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool isTabDrag(const QDropEvent* e) const;
    void updateDrag(QDropEvent* e);
    void setHot(bool hot);
    void setHovering(bool hovering);

    TabBar& bar_;
    BrowserState& state_;
    FileActions& actions_;
    int slot_, index_;
    QPointer<PaneState> tab_;
    QString title_;
    bool current_ = false;
    bool hovering_ = false;
    bool hot_ = false;
    QWidget* close_;
    QPoint pressAt_;
    bool pressed_ = false;
};

}  // namespace brindlex
