// SPDX-License-Identifier: GPL-3.0-or-later
// The path bar of a pane slot: the crumbs of the shown tab's folder, or,
// while the window's `addressEditPane` names that tab, the address field.
// A click on a crumb enters its folder; its chevron or a right-click lists
// its subfolders; files dropped on a crumb go to FileActions::drop; a click
// on the bar's empty part starts typing. A typed folder or file goes through
// BrowserState::goTo, then the pane's table gets the focus.
#pragma once

#include <functional>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

#include "navigation/widgets/pathentryview.h"

class QMenu;
class QStackedLayout;

class QToolButton;

namespace brindlex {

class BrowserState;
class FileActions;
class PaneState;

class CrumbBar : public QScrollArea {
    Q_OBJECT
public:
    CrumbBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent = nullptr);
    void setPane(PaneState* pane);
    PaneState* pane() const { return pane_; }
    // The crumb buttons, outermost first (for tests).
    QList<QWidget*> crumbButtons() const { return crumbs_; }
    // Opens the subfolder menu of the crumb at `index`.
    void openMenu(int index);
    // How a menu is shown; the default pops it up at the pointer.
    std::function<void(QMenu*)> presentMenu;
    // Lays the crumbs out anew for the pane's folder.
    void rebuild();
    // The button standing for the crumbs hidden at the left ("…"), or null.
    QToolButton* moreButton() const { return more_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollToEnd();
    // Hides whole crumbs from the left until the rest fits; "…" opens them.
    void fitCrumbs();
    BrowserState& state_;
    FileActions& actions_;
    int slot_;
    QPointer<PaneState> pane_;
    QWidget* row_;
    QList<QWidget*> crumbs_;
    QList<QWidget*> chevrons_;
    QList<QByteArray> paths_;
    QToolButton* more_ = nullptr;
    QMetaObject::Connection currentConnection_;
};

class PathBar : public QWidget {
    Q_OBJECT
public:
    PathBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent = nullptr);
    CrumbBar* crumbBar() const { return crumbs_; }
    // The address field while typing, else null.
    PathEntryView* entryView() const { return entry_; }
    // Finds a pane's table widget for the focus after a typed location.
    std::function<QWidget*(const PaneState* pane)> findTable;

private:
    void sync();
    PaneState* shownPane() const;
    BrowserState& state_;
    FileActions& actions_;
    int slot_;
    CrumbBar* crumbs_;
    QPointer<PathEntryView> entry_;
    QStackedLayout* stack_;
};

}  // namespace brindlex
