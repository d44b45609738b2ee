// SPDX-License-Identifier: GPL-3.0-or-later
// The result builders of the recogniser, one per kind, and the rules they
// share (the date choice, the month of a date, the joining of parts, the
// filing rule, the one model question).
#pragma once

#include <string>
#include <string_view>

#include "ai/scenario/recognizer.h"

namespace brindlex {

// What the recogniser prepared for one file.
struct ScenarioInput {
    std::string name;      // the last path component
    std::string ext;       // its extension, lower-cased
    std::string text;
    std::string src;
    std::string fileDate;  // yyyy-mm-dd
    int sourceClass = 3;
    bool readable = false;
    std::string model;
    const RecognizerCall* call = nullptr;
};

// The model's answer, or none: nothing is asked once the run is stopped; an
// absent or empty answer to a question asked marks the probe.
std::optional<std::string> askSlot(const ScenarioInput& in, const std::string& question);

ScenarioMatch buildInstaller(const ScenarioInput& in);
ScenarioMatch buildCloudPlaceholder(const ScenarioInput& in);
ScenarioMatch buildIdDoc(const ScenarioInput& in, bool strongNumber);
ScenarioMatch buildPayment(const ScenarioInput& in);
ScenarioMatch buildBankStatement(const ScenarioInput& in);
ScenarioMatch buildTravel(const ScenarioInput& in);
ScenarioMatch buildUnknown(const ScenarioInput& in);
ScenarioMatch buildInvoice(const ScenarioInput& in);
ScenarioMatch buildContract(const ScenarioInput& in);
ScenarioMatch buildPaper(const ScenarioInput& in, const std::string& arxiv, const std::string& doi, bool structure);
ScenarioMatch buildScreenshot(const ScenarioInput& in);
ScenarioMatch buildDocument(const ScenarioInput& in);

}  // namespace brindlex
