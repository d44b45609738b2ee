// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/navevents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

NavEvents& NavEvents::shared() {
    // Created on first use and never deleted, so one filter serves all windows.
    static NavEvents* filter = new NavEvents;
    return *filter;
}

void NavEvents::install(BrowserState& state, QWidget* window) {
    NavEvents& self = shared();
    // Drops entries whose window or state is gone and any earlier entry of this window, so
    // installing again with a new state replaces the old one.
    self.entries_.removeIf([window](const Entry& e) { return !e.window || !e.state || e.window == window; });
    self.entries_.append({window, &state});
    // Without an application object the flag stays false, and a later install tries again.
    if (!self.installed_ && qApp) {
        qApp->installEventFilter(&self);
        self.installed_ = true;
    }
}

// Climbs from the pressed widget to the nearest table whose pane is shown in this state. The climb
// ends at the window, and a press elsewhere, such as on the sidebar, goes to the active pane.
PaneState* NavEvents::paneUnder(QWidget* target, BrowserState& state) {
    const QList<PaneState*> shown = state.panes();
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (auto* table = qobject_cast<FileTableView*>(w)) {
            PaneState* pane = table->coordinator().pane();
            if (pane && shown.contains(pane)) return pane;
        }
        if (w->isWindow()) break;
    }
    return state.activePane();
}

bool NavEvents::eventFilter(QObject* object, QEvent* event) {
    // A second quick press arrives as a double-click.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    if (!object->isWidgetType()) return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button != Qt::BackButton && button != Qt::ForwardButton) return false;
    auto* target = static_cast<QWidget*>(object);
    QWidget* window = target->window();
    BrowserState* state = nullptr;
    for (const Entry& e : entries_)
        if (e.window == window && e.state) state = e.state.data();
    if (!state) return false;
    PaneState* pane = paneUnder(target, *state);
    // The pane under the mouse becomes active before it navigates.
    state->activatePane(state->slotIndex(pane));
    if (button == Qt::BackButton)
        pane->goBack();
    else
        pane->goForward();
    // Consumed, so the widget does not react to the button as well.
    return true;
}

}  // namespace brindlex
