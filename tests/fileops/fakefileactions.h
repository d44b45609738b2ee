// SPDX-License-Identifier: GPL-3.0-or-later
// A FileActions that records every call and does nothing, for the tests of
// the windows and views.
#pragma once

#include <string>
#include <vector>

#include "fileops/fileactions.h"

namespace fileops_test {

// Stands in for the real actions so that a test can see what a window or view asked for.
// Transfers, trashed items and path styles are kept with their arguments, recoveries are counted,
// and the clipboard and undo actions append a name to one shared list, which preserves their
// order. Nothing touches the disk.
class RecordingFileActions : public brindlex::FileActions {
public:
    struct Transfer {
        std::vector<brindlex::TransferEntry> entries;
        brindlex::TransferMode mode;
    };
    std::vector<Transfer> transfers;
    std::vector<std::vector<QByteArray>> trashed;
    int recoveries = 0;
    std::vector<std::string> calls;  // the clipboard and undo actions, by name
    std::vector<brindlex::PathCopyStyle> pathStyles;
    // Set by the test beforehand: undoableName() returns it as it is and records no call.
    QString nextUndoName;

    void transfer(const std::vector<brindlex::TransferEntry>& entries, brindlex::TransferMode mode) override {
        transfers.push_back({entries, mode});
    }
    void moveToTrash(const std::vector<QByteArray>& items) override { trashed.push_back(items); }
    void recoverParkedItems() override { ++recoveries; }
    void copySelection() override { calls.push_back("copy"); }
    void cutSelection() override { calls.push_back("cut"); }
    void copyPaths(brindlex::PathCopyStyle style) override {
        calls.push_back("copyPaths");
        pathStyles.push_back(style);
    }
    // The flag is folded into the recorded name, so the two kinds of paste can be told apart.
    void paste(bool asMove) override { calls.push_back(asMove ? "pasteAsMove" : "paste"); }
    void duplicateSelection() override { calls.push_back("duplicate"); }
    void undo() override { calls.push_back("undo"); }
    QString undoableName() override { return nextUndoName; }
};

}  // namespace fileops_test
