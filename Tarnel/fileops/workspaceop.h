// SPDX-License-Identifier: GPL-3.0-or-later
// The application's own moves and renames inside an authorised workspace,
// as transactions of the core's journal, where bx and brindlex-mcp see them.
// Paths are compared and cut in one form: standardised, with the parent
// folder's links resolved (the form the registry compares), so that
// "/d/tmp/../ws/x" and a link to the workspace are both found inside it and
// give the right relative path.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "brindlex/records.h"
#include "fileops/workspacetx.h"
#include "fileops/records.h"

namespace brindlex {

// (browser/records.h and this header name different Date types: include
// them in different files.)
// Standardised, the parent folder resolved when it exists.
std::string resolvedItemPath(const QByteArray& path);
std::optional<BrindlexOperation> workspaceOperation(const std::pair<QByteArray, QByteArray>& pair,
                                                    const Workspace& workspace, UndoKind kind);

}  // namespace brindlex
