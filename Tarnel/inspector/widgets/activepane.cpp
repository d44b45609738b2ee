// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/activepane.h"

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

namespace brindlex {

// Moves a view's connections from the old active pane to the new one; calling it again with an
// unchanged pane returns early, so `changed` is never connected twice to the same pane.
void followActivePane(BrowserState& state, QPointer<PaneState>& pane, QList<QMetaObject::Connection>& links,
                      QObject* receiver, const std::function<void()>& changed) {
    // activePane() is only asked while there are slots.
    PaneState* active = state.paneSlots().isEmpty() ? nullptr : state.activePane();
    if (active == pane) return;
    for (const auto& c : std::as_const(links)) QObject::disconnect(c);
    links.clear();
    pane = active;
    if (!active) return;
    for (auto signal : {&PaneState::selectionChanged, &PaneState::itemsChanged})
        links << QObject::connect(active, signal, receiver, changed);
}

}  // namespace brindlex
