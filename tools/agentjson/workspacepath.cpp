// SPDX-License-Identifier: GPL-3.0-or-later
// The agent tools' workspace rule (see workspacepath.h).
#include "agentjson/workspacepath.h"

#include <system_error>

#include "brindlex/registry.h"

namespace brindlex::agent {

// Makes an operand absolute by plain joining and finds the authorised workspace around a path,
// handing failures back as Result errors.
Result<std::string> absoluteFromCurrentFolder(std::string operand) {
    if (!operand.empty() && operand[0] == '/') return operand;
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return Error::system(ec.value(), ".");
    return cwd.string() + "/" + operand;
}

Result<Workspace> workspaceHolding(const std::filesystem::path& path, const std::string& refusal) {
    auto root = WorkspaceRegistry::shared().rootContaining(path);
    if (!root) return root.error();
    // The outer result fails when the lookup itself fails; the inner optional is empty when no
    // root contains the path.
    if (!root->has_value()) return Error::core(refusal);
    return std::move(**root);
}

}  // namespace brindlex::agent
