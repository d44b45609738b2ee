// SPDX-License-Identifier: GPL-3.0-or-later
// Journals a move or rename inside an authorised workspace as a transaction
// of the core (see workspaceop.h); free of the core's record types, so the
// window model can call it beside its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "fileops/records.h"

namespace brindlex {

// The new transaction's id, or none when nothing was written.
std::optional<std::string> recordWorkspaceTransaction(UndoKind kind,
                                                      const std::vector<std::pair<QByteArray, QByteArray>>& pairs);

}  // namespace brindlex
