// SPDX-License-Identifier: GPL-3.0-or-later
// RenameSuggestions: the SuggestionActions of the application. Applying
// renames the ticked items of the active pane to their suggestions as one
// batch rename task (one undo entry; the new listing carries no
// suggestions); clearing takes every suggestion, tick and reason out of the
// active pane's listing. Main thread.
#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>

#include "aiactions/suggestionactions.h"
#include "browser/records.h"

namespace brindlex {

// The (item, new name) pairs of the ticked suggestions that change a name.
std::vector<std::pair<QByteArray, QByteArray>> acceptedRenames(const QList<FileItem>& items);

class RenameSuggestions final : public SuggestionActions {
public:
    void applyAcceptedRenames(BrowserState& window) override;
    void clearSuggestions(BrowserState& window) override;
};

}  // namespace brindlex
