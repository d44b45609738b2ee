// SPDX-License-Identifier: GPL-3.0-or-later
// The shared core's registry and journal for the window tests, in plain
// types (the core's record header and the browser's cannot meet in one
// file).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bxtest {

struct TxOp {
    std::string kind, from, to;
};
struct TxView {
    std::string id, planID, workspaceID, status;
    std::vector<TxOp> operations;
};

// Authorises the folder; its workspace id.
std::string addWorkspace(const std::string& folder);
void removeWorkspace(const std::string& id);
std::vector<TxView> journalRecords();
std::optional<TxView> latestRecord(const std::string& id);

}  // namespace bxtest
