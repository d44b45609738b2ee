// SPDX-License-Identifier: GPL-3.0-or-later
// The rename proposal of one file from what it says: the name the
// document-kind recogniser built, or the naming service's answer cleaned
// into a safe file name, each composed under the user's naming template.
// When no new name is proposed, the proposal keeps the current name and
// says why. Synchronous, for a worker; it never fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "ai/cache/scenariocache.h"
#include "ai/naming/named.h"
#include "ai/naming/namingtemplate.h"
#include "browser/records.h"

namespace brindlex {

// What the full naming question is asked with.
struct NamingQuestion {
    std::string fileName;
    std::string ext;
    std::string fileDate;  // yyyy-mm-dd
    std::string source;    // the extraction's source word
    std::string excerpt;
    std::string model;
};

struct ProposalServices {
    // Extracts and recognises a file given without its analysis.
    std::function<ScenarioAnalysis(const std::filesystem::path& file, const std::string& model, bool allowDownload,
                                   std::stop_token stop)>
        analyze;
    // The naming service's full question; none: no answer.
    std::function<std::optional<Named>(const NamingQuestion& question, std::stop_token stop)> nameFromContent;
    // Default: NamingStore::loadTemplate().
    std::function<NamingTemplate()> namingTemplate;
    // Default: fileDateString.
    std::function<std::string(const std::filesystem::path&)> fileDate;
};

// A model's name body as a file-name part: trimmed, path and control
// characters as spaces, spaces as "_", at most 80 characters, never hidden
// and never only dots or underscores (then empty).
std::string cleanModelName(std::string_view name);

Proposal proposeName(const std::filesystem::path& file, const std::string& model, bool allowDownload,
                     const std::optional<ScenarioAnalysis>& analysis, const ProposalServices& services,
                     std::stop_token stop = {});

}  // namespace brindlex
