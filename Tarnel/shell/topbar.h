// SPDX-License-Identifier: GPL-3.0-or-later
// TopBar: the strip above the panes — the active pane's search field, the
// organise menu, the view-mode and pane-layout switches, the right-column
// toggle and the new-folder button, and under them the search filter bar.
// Where the row is too narrow for them all, the buttons give way from the
// layout switch on into the "更多" button's menu, and the field shrinks
// last.
// OrganizeMenu: the drop-down of the AI naming actions (organiseItems()
// decides its items). Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "browserstate/browserstate.h"

class QButtonGroup;
class QHBoxLayout;

namespace brindlex {

class FileActions;

class OrganizeMenu : public QMenu {
    Q_OBJECT
public:
    OrganizeMenu(BrowserState& state, QWidget* parent = nullptr);
    // Builds the items for the state now (also on every opening).
    void rebuild();

private:
    QPointer<BrowserState> state_;
};

// A button with an icon, its text and a menu arrow side by side, none drawn
// over another (the style's own tool button sets the icon flush against the
// text and draws a menu's arrow over the label). Opens its menu on a press.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the parts are drawn, in the button's coordinates.
    QRect iconRect() const;
    QRect textRect() const;
    QRect arrowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    TopBar(BrowserState& state, FileActions* actions, QWidget* parent = nullptr);
    QToolButton* layoutButton(int layout) const;
    QToolButton* viewModeButton(int mode) const;
    QToolButton* rightPaneButton() const { return rightPane_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    QToolButton* organizeButton() const { return organize_; }
    // The button whose menu holds the items the row has no room for; for tests.
    QToolButton* overflowButton() const { return more_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Shows the items that fit in the row and moves the rest to the overflow.
    void fitRow();
    void fillOverflow(QMenu* menu);

    QPointer<BrowserState> state_;
    FileActions* actions_;
    QButtonGroup* modes_;
    QButtonGroup* layouts_;
    QToolButton* organize_;
    QToolButton* rightPane_;
    QToolButton* newFolder_;
    QHBoxLayout* row_;
    QWidget* field_ = nullptr;
    QWidget* modeBox_;
    QWidget* layoutBox_;
    QToolButton* more_;
    int fieldMinimum_ = 0;
    QMetaObject::Connection scopeLink_;
};

}  // namespace brindlex
