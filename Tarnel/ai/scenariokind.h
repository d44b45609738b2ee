// SPDX-License-Identifier: GPL-3.0-or-later
// The vocabulary of the document-kind recogniser: the kinds with their
// symbol and title, the match record it returns for one file, the rule that
// turns evidence into a confidence, and two constant tables of the field
// readers. Plain values; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <map>
#include <vector>

namespace brindlex {

enum class ScenarioKind { invoice, payment, bankStatement, travel, paper, screenshot, idDoc, installer, contract, document, unknown };

// The case name ("bankStatement"): the kind's identifier in usage events
// and stored items.
std::string_view rawValue(ScenarioKind kind);
// The kind of a case name; exact spelling only.
std::optional<ScenarioKind> scenarioKindFromRaw(std::string_view raw);
// The symbol name shown next to the kind ("doc.text.below.ecg").
std::string_view symbol(ScenarioKind kind);
// The localised title ("报销发票").
std::string title(ScenarioKind kind);

struct ScenarioMatch {
    enum class Conf { high, medium, low };

    ScenarioKind kind = ScenarioKind::unknown;
    Conf conf = Conf::low;
    std::string recognized;  // one localised sentence; empty for unknown
    std::string base;        // the name body, safe as a file-name part
    std::string datePrefix;  // yyyy-mm-dd, yyyy-mm for statements, or empty
    std::optional<std::string> folderHint;
    std::vector<std::string> bucketKeywords;
    bool sensitive = false;
    bool renameReady = false;
    bool filingReady = false;
    std::string note;
    int signalStrength = 0;
    bool groundedSlot = true;

    bool operator==(const ScenarioMatch&) const = default;
};

std::string_view rawValue(ScenarioMatch::Conf conf);

// sourceClass as textSourceClass ranks it (0 native text, 1 recognised,
// 2 "pdf", 3 other). Ungrounded is low; recognised text never reaches high.
ScenarioMatch::Conf scenarioConfidence(int sourceClass, int strength, bool grounded);

// "jan" -> 1 ... "dec" -> 12.
const std::map<std::string, int, std::less<>>& englishMonths();
// Lower-case names that say nothing about a file's content.
const std::set<std::string, std::less<>>& genericFileNames();

}  // namespace brindlex
