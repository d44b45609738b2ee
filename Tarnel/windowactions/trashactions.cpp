// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/trashactions.h"

#include <algorithm>

#include "browserstate/panestate.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

// Sorts items by whether they already lie in a Trash and hands each group to an engine task on the
// window's WindowTaskHost. The free moveToTrash takes those outside; the method of the same name
// calls it first, then deletes those inside once the user agrees. Emptying and putting back pass
// the window's ports on to their tasks.
void moveToTrash(BrowserState& window, const std::vector<QByteArray>& all) {
    const std::vector<QByteArray> inTrash = itemsInsideTrash(all);
    std::vector<QByteArray> items;
    for (const QByteArray& item : all)
        if (std::find(inTrash.begin(), inTrash.end(), item) == inTrash.end()) items.push_back(item);
    if (items.empty()) return;
    SelectionAfter after;
    // The item to select next is worked out from the displayed order now, while the items to be
    // removed still have their places in it.
    if (PaneState* pane = window.activePane()) {
        after.folder = pane->current();
        QList<QByteArray> order;
        for (const FileItem& item : pane->displayedItems()) order.append(item.url);
        after.item = selectionAfterRemoval(QSet<QByteArray>(items.begin(), items.end()), order, selectAfterDeleteHabit());
    }
    trashItemsTask(WindowTaskHost::of(window), items, after);
}

TrashActions::TrashActions(BrowserState& window) : window_(&window) {}

void TrashActions::moveToTrash(const std::vector<QByteArray>& items) {
    if (!window_) return;
    brindlex::moveToTrash(*window_, items);
    const std::vector<QByteArray> inTrash = itemsInsideTrash(items);
    if (inTrash.empty()) return;
    // The window is tested again after the question, as it may have closed while the question was
    // open.
    if (!confirmDeleteImmediately || !confirmDeleteImmediately(static_cast<long long>(inTrash.size())) || !window_)
        return;
    deleteImmediatelyTask(WindowTaskHost::of(*window_), inTrash);
}

void TrashActions::emptyTrash() {
    if (window_) emptyTrashTask(WindowTaskHost::of(*window_), confirmEmpty, trashes);
}

void TrashActions::putBack(const std::vector<QByteArray>& items) {
    if (!window_) return;
    // The ports are copied so that the callback does not depend on this object when the task calls
    // it.
    auto alert = alertUnknownOrigins;
    auto show = reveal;
    putBackTask(WindowTaskHost::of(*window_), items, [alert, show](const std::vector<QByteArray>& unknown) {
        if (alert && alert(unknown) && show) show(QList<QByteArray>(unknown.begin(), unknown.end()));
    });
}

}  // namespace brindlex
