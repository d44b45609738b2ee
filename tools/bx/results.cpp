// SPDX-License-Identifier: GPL-3.0-or-later
// Builders of bx's JSON records (see results.h).
#include "bx/results.h"

namespace brindlex::bx {

namespace {

constexpr int kSchemaVersion = 1;

// The toJson call depends on T, so the overload is looked up when the template is instantiated, by
// the element type's own namespace among others.
template <class T>
nlohmann::json arrayOf(const std::vector<T>& items) {
    // A default-constructed json is null, so without this an empty vector would come out as null
    // instead of [].
    nlohmann::json a = nlohmann::json::array();
    for (const auto& item : items) a.push_back(toJson(item));
    return a;
}

}  // namespace

nlohmann::json rootsResult(const std::vector<Workspace>& workspaces) {
    // The library reads a braced list as an object only if each element is a pair starting with a
    // string; otherwise it builds an array.
    return {{"schemaVersion", kSchemaVersion}, {"workspaces", arrayOf(workspaces)}};
}

nlohmann::json contextResult(const Workspace& workspace, const std::string& path, const std::vector<FileEntry>& entries) {
    return {{"schemaVersion", kSchemaVersion}, {"workspace", toJson(workspace)}, {"path", path}, {"entries", arrayOf(entries)}};
}

nlohmann::json findResult(const Workspace& workspace, const std::string& query, const std::vector<FileEntry>& results) {
    return {{"schemaVersion", kSchemaVersion},
            {"workspace", toJson(workspace)},
            {"query", query},
            {"match", "filename"},
            {"results", arrayOf(results)}};
}

nlohmann::json planResult(const Plan& plan) {
    // With plan.id "p1", next is "bx apply p1 --json".
    return {{"schemaVersion", kSchemaVersion}, {"plan", toJson(plan)}, {"next", "bx apply " + plan.id + " --json"}};
}

nlohmann::json transactionResult(const Transaction& transaction, const std::optional<std::string>& next) {
    nlohmann::json j = {{"schemaVersion", kSchemaVersion}, {"transaction", toJson(transaction)}};
    // Added afterwards so that an empty optional leaves no key, rather than a null value.
    if (next) j["next"] = *next;
    return j;
}

nlohmann::json historyResult(const std::vector<Transaction>& transactions) {
    return {{"schemaVersion", kSchemaVersion}, {"transactions", arrayOf(transactions)}};
}

// Unlike the other records, this one carries "ok" and no schemaVersion.
nlohmann::json errorResult(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}

}  // namespace brindlex::bx
