// SPDX-License-Identifier: GPL-3.0-or-later
// The window's actions on the rename suggestions of its active pane:
// applying the ticked ones as renames and clearing them all. The one seam
// that the menu bar and the AI bar both use; the application installs the
// implementation. While none is installed their commands are disabled, and
// the reason says what the user can do instead. Main thread.
#pragma once

#include <QString>

namespace brindlex {

class BrowserState;

class SuggestionActions {
public:
    virtual ~SuggestionActions() = default;
    // Renames the active pane's ticked items to their suggestions, as one
    // file task.
    virtual void applyAcceptedRenames(BrowserState& window) = 0;
    // Removes the suggestion of every item of the active pane's listing.
    virtual void clearSuggestions(BrowserState& window) = 0;

    // The installed actions; null while none are.
    static SuggestionActions* installed();
    // Installs `actions` (null removes them); the caller keeps them alive
    // while they are installed.
    static void install(SuggestionActions* actions);

    // Why the command is disabled while no actions are installed.
    static QString applyUnavailableReason();
    static QString clearUnavailableReason();
};

}  // namespace brindlex
