// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis pipeline the window's analysis cache runs: a file's text,
// then its document kind (which may ask the model one short question),
// and whether that question went unanswered. Synchronous, for a worker;
// a stop ends it with nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "ai/cache/scenariocache.h"
#include "ai/scenario/recognizer.h"

namespace brindlex {

std::optional<ScenarioAnalysis> analyzeFile(const std::filesystem::path& file, const std::string& model,
                                            bool allowDownload, std::stop_token stop, const AskModel& ask);

}  // namespace brindlex
