// SPDX-License-Identifier: GPL-3.0-or-later
// The FileActions of one window over the file operations engine and the
// task centre: transfers (paste, drops), the Trash, the clipboard actions
// and undo. Holds its window weakly; a call after the window went does
// nothing. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QPointer>

#include "browserstate/browserstate.h"
#include "fileops/fileactions.h"
#include "fileops/templedger.h"
#include "fileops/window/clipboard.h"

namespace brindlex {

class WindowFileActions : public FileActions {
public:
    explicit WindowFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard = nullptr);

    void transfer(const std::vector<TransferEntry>& entries, TransferMode mode) override;
    void moveToTrash(const std::vector<QByteArray>& items) override;
    void recoverParkedItems() override;
    void copySelection() override;
    void cutSelection() override;
    void copyPaths(PathCopyStyle style) override;
    void paste(bool asMove) override;
    void duplicateSelection() override;
    void undo() override;
    QString undoableName() override;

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
