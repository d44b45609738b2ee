// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis the AI actions' tests give their window's cache: the text
// "text of PATH" from a plain text file, counted in `analysed`.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "ai/cache/scenariocache.h"

namespace fwtest {

inline brindlex::ScenarioCache::Compute scriptedAnalysis(int& analysed) {
    return [&analysed](const std::string& path, const std::string&, bool, std::stop_token) {
        ++analysed;
        brindlex::ScenarioAnalysis a;
        a.text = "text of " + path;
        a.src = "text";
        return std::optional(a);
    };
}

}  // namespace fwtest
