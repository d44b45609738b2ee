// SPDX-License-Identifier: GPL-3.0-or-later
// A FileActions that records every call and does nothing, for the tests of
// the windows and views.
#pragma once

#include <vector>

#include "fileops/fileactions.h"

namespace fileops_test {

class RecordingFileActions : public brindlex::FileActions {
public:
    struct Transfer {
        std::vector<brindlex::TransferEntry> entries;
        brindlex::TransferMode mode;
    };
    std::vector<Transfer> transfers;
    std::vector<std::vector<QByteArray>> trashed;
    int recoveries = 0;

    void transfer(const std::vector<brindlex::TransferEntry>& entries, brindlex::TransferMode mode) override {
        transfers.push_back({entries, mode});
    }
    void moveToTrash(const std::vector<QByteArray>& items) override { trashed.push_back(items); }
    void recoverParkedItems() override { ++recoveries; }
};

}  // namespace fileops_test
