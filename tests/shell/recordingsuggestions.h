// SPDX-License-Identifier: GPL-3.0-or-later
// Suggestion actions that record their calls, installed while they live.
#pragma once

#include <QStringList>

#include "aiactions/suggestionactions.h"

namespace shelltest {

struct RecordingSuggestions : brindlex::SuggestionActions {
    QStringList calls;
    RecordingSuggestions() { install(this); }
    ~RecordingSuggestions() override { install(nullptr); }
    void applyAcceptedRenames(brindlex::BrowserState&) override { calls << QStringLiteral("apply"); }
    void clearSuggestions(brindlex::BrowserState&) override { calls << QStringLiteral("clear"); }
};

}  // namespace shelltest
