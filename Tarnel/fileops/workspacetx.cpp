// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/workspaceop.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "brindlex/core.h"
#include "brindlex/registry.h"
#include "collabstore/collaborationstore.h"

namespace brindlex {

// Links are resolved in the parent only: an item that is itself a link keeps its own name, so
// moving it is recorded as the link and not as its target. With "/a/l" a link to "/b", "/a/l/x"
// gives "/b/x". When realpath() fails, as for a parent that does not exist, the standardised path
// comes back unchanged.
std::string resolvedItemPath(const QByteArray& path) {
    std::string s = standardizePath(path.toStdString());
    std::size_t slash = s.rfind('/');
    if (slash == std::string::npos || s == "/") return s;
    std::string parent = slash == 0 ? "/" : s.substr(0, slash);
    char buf[PATH_MAX];
    if (!::realpath(parent.c_str(), buf)) return s;
    std::string resolved = buf;
    if (resolved != "/") resolved += '/';
    return resolved + s.substr(slash + 1);
}

namespace {
// Cuts the root off by length without comparing the text, so the caller must have checked inside()
// first. With root "/w", "/w/a/b" gives "a/b" and "/w" itself gives an empty string.
std::string trimmedRelative(const std::string& path, const std::string& root) {
    std::string rest = path.substr(std::min(root.size(), path.size()));
    std::size_t b = rest.find_first_not_of('/');
    if (b == std::string::npos) return {};
    std::size_t e = rest.find_last_not_of('/');
    return rest.substr(b, e - b + 1);
}
}  // namespace

std::optional<BrindlexOperation> workspaceOperation(const std::pair<QByteArray, QByteArray>& pair,
                                                    const Workspace& workspace, UndoKind kind) {
    const std::string root = standardizePath(workspace.path);
    std::string from = resolvedItemPath(pair.first);
    std::string to = resolvedItemPath(pair.second);
    if (!inside(from, root) || !inside(to, root)) return std::nullopt;
    std::string relFrom = trimmedRelative(from, root);
    std::string relTo = trimmedRelative(to, root);
    // An empty path is the workspace folder itself, which has no name relative to its own root.
    if (relFrom.empty() || relTo.empty()) return std::nullopt;
    BrindlexOperation op;
    op.id = newUUID();
    op.kind = kind == UndoKind::rename ? OpKind::rename : OpKind::move;
    op.from = relFrom;
    op.to = relTo;
    return op;
}

std::optional<std::string> recordWorkspaceTransaction(UndoKind kind,
                                                      const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
    if (pairs.empty()) return std::nullopt;
    // The first pair's source picks the workspace for the whole transaction; a pair with either
    // end outside it is left out.
    auto root = WorkspaceRegistry::shared().rootContaining(resolvedItemPath(pairs.front().first));
    if (!root || !root.value()) return std::nullopt;
    const Workspace& ws = *root.value();
    Transaction t;
    for (const auto& p : pairs)
        if (auto op = workspaceOperation(p, ws, kind)) t.operations.push_back(*op);
    if (t.operations.empty()) return std::nullopt;
    t.planID = "tnl-" + newUUID();
    t.id = newUUID();
    t.workspaceID = ws.id;
    t.status = "applied";
    t.createdAt = now();
    (void)BrindlexCore::record(t);
    CollaborationStore::shared().reload();
    return t.id;
}

}  // namespace brindlex
