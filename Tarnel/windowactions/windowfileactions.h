// SPDX-License-Identifier: GPL-3.0-or-later
// The file actions of one window over the file operations engine and the
// task centre: transfers (paste, drops), the Trash, the clipboard actions
// and undo. The window's FileActions (AppFileActions, the views' one
// interface) forwards these operations here. Holds its window weakly; a call
// after the window went does nothing. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QPointer>

#include "browserstate/browserstate.h"
#include "windowactions/fileactions.h"
#include "fileops/templedger.h"
#include "windowactions/clipboard.h"

namespace brindlex {

class WindowFileActions {
public:
    explicit WindowFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard = nullptr);

    void transfer(const std::vector<TransferEntry>& entries, TransferMode mode);
    void moveToTrash(const std::vector<QByteArray>& items);
    void recoverParkedItems();
    void copySelection();
    void cutSelection();
    void copyPaths(PathCopyStyle style);
    void paste(bool asMove);
    void duplicateSelection();
    void undo();
    QString undoableName();

    // Filled in by the window: the paste of content that is not files, and
    // the question after a launch that found parked items (none: later).
    std::function<void()> pasteContent;
    std::function<RecoveryChoice(const TempLedger::RecoveryLists&)> askRecovery;

private:
    std::optional<ClipboardActions> clipboard();

    QPointer<BrowserState> window_;
    std::shared_ptr<Pasteboard> pasteboard_;
    bool recovered_ = false;
};

}  // namespace brindlex
