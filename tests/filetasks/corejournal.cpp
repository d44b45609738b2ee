// SPDX-License-Identifier: GPL-3.0-or-later
#include "corejournal.h"

#include "brindlex/core.h"
#include "brindlex/registry.h"

namespace bxtest {

namespace {
// Copies what the core's registry and journal return into plain structs and strings, so the tests
// need none of the core's types. A core call that fails gives an empty value here, not an error.
TxView view(const brindlex::Transaction& t) {
    TxView v{t.id, t.planID, t.workspaceID, t.status, {}};
    for (const auto& op : t.operations)
        v.operations.push_back({std::string(brindlex::opKindText(op.kind)), op.from.value_or(""), op.to});
    return v;
}
}  // namespace

std::string addWorkspace(const std::string& folder) {
    auto w = brindlex::WorkspaceRegistry::shared().add(folder);
    return w ? w->id : std::string();
}

void removeWorkspace(const std::string& id) { (void)brindlex::WorkspaceRegistry::shared().remove(id); }

std::vector<TxView> journalRecords() {
    std::vector<TxView> out;
    auto h = brindlex::BrindlexCore::history();
    if (h)
        for (const auto& t : *h) out.push_back(view(t));
    return out;
}

std::optional<TxView> latestRecord(const std::string& id) {
    auto t = brindlex::BrindlexCore::latestTransaction(id);
    // Two ways to have nothing: the call itself failed, or it succeeded and holds no transaction.
    if (!t || !t.value()) return std::nullopt;
    return view(*t.value());
}

}  // namespace bxtest
