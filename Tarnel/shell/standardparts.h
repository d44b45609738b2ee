// SPDX-License-Identifier: GPL-3.0-or-later
// The real views the application registers in WindowParts before its first
// window: one line per part whose subsystem has landed.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include <QByteArray>

#include "ai/cache/scenariocache.h"
#include "browser/records.h"

namespace brindlex {

class WindowParts;

void registerStandardParts(WindowParts& parts);

// The name proposal for a file through the naming service, with its
// analysis when there is one; on a worker.
Proposal proposeFileName(const QByteArray& path, const std::optional<ScenarioAnalysis>& analysis,
                         std::stop_token stop);
// The same with the model and whether an online-only file may be fetched.
Proposal proposeFileNameFor(const QByteArray& path, const std::string& model, bool allowDownload,
                            const std::optional<ScenarioAnalysis>& analysis, std::stop_token stop);

}  // namespace brindlex
