// SPDX-License-Identifier: GPL-3.0-or-later
// NavEvents: the mouse's Back and Forward buttons move a pane through its
// history, like the navigation bar's buttons. One application event filter,
// installed by the first window that registers, watches the presses; each
// main window registers its BrowserState with its top-level widget, so that
// a press is routed to the window it happened in and to the pane whose file
// table lies under the mouse (the active pane anywhere else). A handled
// press is consumed and makes the pane's slot the active one, even when its
// history is empty; every other event passes on. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "browserstate/browserstate.h"

class QWidget;

namespace brindlex {

class PaneState;

class NavEvents : public QObject {
    Q_OBJECT
public:
    // Registers the window (replacing an earlier registration of the same
    // window) and installs the filter once.
    static void install(BrowserState& state, QWidget* window);
    // The pane for a press on `target` in the window of `state`.
    static PaneState* paneUnder(QWidget* target, BrowserState& state);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        QPointer<BrowserState> state;
    };
    static NavEvents& shared();
    QList<Entry> entries_;
    bool installed_ = false;
};

}  // namespace brindlex
