// SPDX-License-Identifier: GPL-3.0-or-later
// The decisions of the main window's layout and bars, as plain functions
// over the window model so that they test without widgets: which view a
// pane column shows and which footer, the up button,
// the AI bar, the status message, the top banner, the first-run check and
// the organise menu's items.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "browser/records.h"

namespace brindlex {

class BrowserState;
class PaneState;
struct BrainReadiness;

// What a pane column shows between its navigation bar and its footer.
enum class PaneContent { searchResults, issue, empty, icons, list };
PaneContent paneContent(const PaneState& pane, ViewMode mode);
// The line under it.
enum class PaneFooter { searchStatus, itemCount, none };
PaneFooter paneFooter(const PaneState& pane);

// (The back and forward menus list historyMenuEntries(), commands.h.)
// Up is possible unless the folder, standardised, is "/".
bool canGoUp(const QByteArray& folder);

// How many panes a layout arranges.
int panesRequired(PaneLayout layout);

// The AI bar exists while organising or while suggestions or accepted ones exist.
bool aiBarVisible(bool scanning, long long suggestions, long long accepted);
// The AI bar's progress caption: "done / total", then " · " and the time
// left (etaText, ai/progresstext.h).
QString organizeProgressCaption(long long done, long long total, std::optional<long long> etaSeconds);

// The status bar's message: the suggestion summary while suggestions are
// shown and no organise run is on, else the window's status text.
QString statusMessage(BrowserState& state);

// The banner above the top bar.
enum class TopBanner { none, install, fullDiskAccess };
TopBanner topBanner(bool installedInApplications, bool hasFDA, bool fdaBannerDismissed);

// What the first-run check does when the window has been shown a moment.
enum class OnboardingStart { nothing, complete, show };
OnboardingStart onboardingStart(bool completed, bool forced, bool hasFDA, bool brainReady);

// The organise menu's items in order (the separators not included).
struct OrganizeItem {
    enum class Kind { organizeFolder, organizeSelection, cancel, batchRename, datePrefix, brain };
    Kind kind;
    QString title;
    bool enabled = true;
    bool checked = false;  // datePrefix
    QString toolTip;       // why an item is disabled, when it is for want of a facility
};
QList<OrganizeItem> organizeItems(BrowserState& state);

}  // namespace brindlex
