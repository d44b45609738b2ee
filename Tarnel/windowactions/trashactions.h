// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Trash actions besides moving items there: emptying every
// trash of the user after a confirmation, and putting items back where they
// were trashed from. Questions go through ports that the window fills with
// its dialogs (tests answer them directly); the emptying walk runs on a
// thread of its own and reports on the main thread. Holds the window
// weakly. Main thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>

#include "browserstate/browserstate.h"
#include "common/habits.h"
#include "fileops/records.h"
#include "platform/trash.h"

namespace brindlex {

// The URL to select once `removed` leave the displayed `order`, or none.
std::optional<QByteArray> selectionAfterRemoval(const QSet<QByteArray>& removed, const QList<QByteArray>& order,
                                                SelectAfterDelete habit);

// What putting items back will do: moves of items to their origins, items
// that cannot go back, and items whose origin nobody recorded.
struct PutBackPlan {
    std::vector<TransferEntry> entries;
    std::vector<FileFailure> failures;
    std::vector<QByteArray> noOrigin;
};
PutBackPlan planPutBack(const std::vector<QByteArray>& items, const std::map<QByteArray, QByteArray>& origins);

// Moves the items to the Trash as the file task "正在移到废纸篓", then
// re-lists the panes, records the undo entry, writes the summary, reports
// failures with a retry and selects the item the habit names.
void moveToTrash(BrowserState& window, const std::vector<QByteArray>& items);

// Top-level items in the trashes.
long long trashedItemCount(const std::vector<platform::TrashFolder>& trashes);

class TrashActions {
public:
    explicit TrashActions(BrowserState& window);

    // Asks, then empties every trash off the main thread; the outcome is the
    // window's status.
    void emptyTrash();
    // Puts the items that lie in a Trash back to their origins: those the
    // undo journal recorded, else those their .trashinfo names.
    void putBack(const std::vector<QByteArray>& items);

    // Ports the window fills. Whether to empty `count` items (none: no).
    std::function<bool(long long count)> confirmEmpty;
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
