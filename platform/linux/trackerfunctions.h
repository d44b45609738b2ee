// SPDX-License-Identifier: GPL-3.0-or-later
// The table the desktop search module (brindlex-tracker.so,
// trackermodule.cpp) hands to the program: libtracker-sparql, with SQLite,
// libxml2 and json-glib behind it, lives there, so a window showing a folder
// never loads them; the first whole-computer search that asks the service
// opens it (platform/trackersearch.h).
#pragma once

#include <stop_token>
#include <string>

#include "platform/trackersearch.h"

namespace platform::metasearch {

struct TrackerFunctions {
    const char* abi;  // first: kTrackerAbi of the build that made the module
    // Runs the query text `text` with the query's words (lower-cased here)
    // and content expression bound; every path the service answers, hidden
    // ones too.
    TrackerOutcome (*search)(const TrackerQuery& query, const std::string& text, std::stop_token stop);
};

inline constexpr const char* kTrackerModuleName = "brindlex-tracker.so";
// extern "C" const void* <kTrackerEntryName>(): the module's TrackerFunctions.
inline constexpr const char* kTrackerEntryName = "brindlex_tracker_functions";
inline constexpr const char* kTrackerAbi = BRINDLEX_TRACKER_ABI;

}  // namespace platform::metasearch
