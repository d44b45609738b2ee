// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON records that bx prints. Agents parse them, so the keys, the
// constant schemaVersion 1 and the omission of an absent "next" are part of
// the tool's interface. The nested workspace, entry, plan and transaction
// objects are the core's own JSON forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brindlex/records.h"

namespace brindlex::bx {

nlohmann::json rootsResult(const std::vector<Workspace>& workspaces);
nlohmann::json contextResult(const Workspace& workspace, const std::string& path, const std::vector<FileEntry>& entries);
nlohmann::json findResult(const Workspace& workspace, const std::string& query, const std::vector<FileEntry>& results);
nlohmann::json planResult(const Plan& plan);
// `next` is "bx undo <id> --json" after apply; absent (no key) after undo.
nlohmann::json transactionResult(const Transaction& transaction, const std::optional<std::string>& next);
nlohmann::json historyResult(const std::vector<Transaction>& transactions);
nlohmann::json errorResult(const std::string& message);

}  // namespace brindlex::bx
