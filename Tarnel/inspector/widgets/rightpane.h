// SPDX-License-Identifier: GPL-3.0-or-later
// RightPane: the window's right-hand pane. Its header holds one checkable
// button per mode it can show (actions, information, preview) and a button
// that hides the pane; below a divider sits the view of the current mode,
// made anew whenever the mode changes or the pane is shown again (a hidden
// pane holds none). A mode whose view no part of the
// program provides is left out: the actions mode appears once the window's
// parts hold an action pane (WindowPart::actionPane). While the stored mode
// is one left out, the pane shows the first mode it has and leaves the
// stored choice alone. Main thread.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "browserstate/viewprefsmodel.h"

class QButtonGroup;
class QToolButton;
class QVBoxLayout;

namespace brindlex {

class BrowserState;
class FileActions;

// Whether this program has a view for the mode.
bool rightPaneModeAvailable(RightPaneMode mode);

class RightPane : public QWidget {
    Q_OBJECT
public:
    RightPane(BrowserState& state, FileActions* actions, QWidget* parent = nullptr);

    // The mode whose view is shown.
    RightPaneMode shownMode() const { return shown_; }
    // The mode's view; null while the pane is hidden.
    QWidget* content() const { return content_; }
    QToolButton* modeButton(RightPaneMode mode) const { return buttons_.value(int(mode)); }
    QToolButton* hideButton() const { return hide_; }

private:
    void showMode();

    BrowserState& state_;
    FileActions* actions_;
    QButtonGroup* group_;
    QHash<int, QToolButton*> buttons_;
    QToolButton* hide_;
    QVBoxLayout* body_;
    QPointer<QWidget> content_;
    RightPaneMode shown_ = RightPaneMode::info;
};

}  // namespace brindlex
