// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Trash actions over the engine's trash tasks: moving items
// there (selecting afterwards the item the habit names), emptying every
// trash of the user after a confirmation, and putting items back where they
// were trashed from. Questions go through ports that the window fills with
// its dialogs (tests answer them directly). Holds the window weakly. Main
// thread.
#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QPointer>

#include "browserstate/browserstate.h"
#include "fileops/tasks/trashtask.h"

namespace brindlex {

// Moves the items to the Trash as one file task, then selects the item the
// habit names while the active pane still shows its folder. Items already
// inside a Trash are never trashed again (TrashActions deletes them).
void moveToTrash(BrowserState& window, const std::vector<QByteArray>& items);

class TrashActions {
public:
    explicit TrashActions(BrowserState& window);

    // Moves the items to the Trash; those already inside a Trash are deleted
    // immediately instead, once `confirmDeleteImmediately` agreed.
    void moveToTrash(const std::vector<QByteArray>& items);
    // Asks, then empties every trash off the main thread; the outcome is the
    // window's status.
    void emptyTrash();
    // Puts the items that lie in a Trash back to their origins: those the
    // undo journal recorded, else those their .trashinfo names.
    void putBack(const std::vector<QByteArray>& items);

    // Ports the window fills. Whether to empty `count` items (none: no).
    std::function<bool(long long count)> confirmEmpty;
    // Whether to delete `count` items for good (none: no).
    std::function<bool(long long count)> confirmDeleteImmediately;
    // Tells about items without a known origin; true to show them.
    std::function<bool(const std::vector<QByteArray>& items)> alertUnknownOrigins;
    // Shows items selected in a file manager.
    std::function<void(const QList<QByteArray>& items)> reveal;
    // The trashes that emptying empties: every trash of the user. Called
    // off the main thread.
    std::function<std::vector<platform::TrashFolder>()> trashes = platform::existingTrashes;

private:
    QPointer<BrowserState> window_;
};

}  // namespace brindlex
