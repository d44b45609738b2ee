// SPDX-License-Identifier: GPL-3.0-or-later
// What the recogniser tests share: the texts in their source language, a
// fixed "today" (2026-06-15) for the date readers, and the interface
// language switched for one test.
#pragma once

#include <chrono>
#include <string>

#include "ai/scenario/patterns.h"
#include "brindlex/loc.h"

class ScenarioClockAndLanguage {
public:
    explicit ScenarioClockAndLanguage(const std::string& language = "zh-Hans") {
        brindlex::Loc::shared().installForRendering(language);
        std::tm tm{};
        tm.tm_year = 2026 - 1900, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 12;
        const auto at = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        brindlex::setScenarioClock([at] { return at; });
    }
    ~ScenarioClockAndLanguage() {
        brindlex::setScenarioClock({});
        brindlex::Loc::shared().installForRendering("zh-Hans");
    }
    ScenarioClockAndLanguage(const ScenarioClockAndLanguage&) = delete;
    ScenarioClockAndLanguage& operator=(const ScenarioClockAndLanguage&) = delete;
};
