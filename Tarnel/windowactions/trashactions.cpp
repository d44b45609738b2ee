// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/trashactions.h"

#include "browserstate/panestate.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

void moveToTrash(BrowserState& window, const std::vector<QByteArray>& items) {
    if (items.empty()) return;
    SelectionAfter after;
    if (PaneState* pane = window.activePane()) {
        after.folder = pane->current();
        QList<QByteArray> order;
        for (const FileItem& item : pane->displayedItems()) order.append(item.url);
        after.item = selectionAfterRemoval(QSet<QByteArray>(items.begin(), items.end()), order, selectAfterDeleteHabit());
    }
    trashItemsTask(WindowTaskHost::of(window), items, after);
}

TrashActions::TrashActions(BrowserState& window) : window_(&window) {}

void TrashActions::emptyTrash() {
    if (window_) emptyTrashTask(WindowTaskHost::of(*window_), confirmEmpty, trashes);
}

void TrashActions::putBack(const std::vector<QByteArray>& items) {
    if (!window_) return;
    auto alert = alertUnknownOrigins;
    auto show = reveal;
    putBackTask(WindowTaskHost::of(*window_), items, [alert, show](const std::vector<QByteArray>& unknown) {
        if (alert && alert(unknown) && show) show(QList<QByteArray>(unknown.begin(), unknown.end()));
    });
}

}  // namespace brindlex
