// SPDX-License-Identifier: GPL-3.0-or-later
// The table the desktop search module (brindlex-tracker.so,
// trackermodule.cpp) hands to the program: libtracker-sparql, with SQLite,
// libxml2 and json-glib behind it, lives there, so a window showing a folder
// never loads them; the first whole-computer search that asks the service
// opens it (platform/trackersearch.h).
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include <gio/gio.h>

#include "platform/trackersearch.h"

namespace platform::metasearch {

struct TrackerFunctions {
    const char* abi;  // first: kTrackerAbi of the build that made the module
    // Runs the query text `text` with the query's words (lower-cased here)
    // and content expression bound; every path the service answers, hidden
    // ones too.
    TrackerOutcome (*search)(const TrackerQuery& query, const std::string& text, std::stop_token stop);
};

// What both sides share of GLib: the service's bus name, an owning pointer
// to a GObject, and a GError's message (the error freed).
inline constexpr const char* kService = "org.freedesktop.Tracker3.Miner.Files";

template <class T>
struct GUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

inline std::string takeError(GError* e) {
    std::string out = e && e->message ? e->message : "";
    if (e) g_error_free(e);
    return out;
}

inline constexpr const char* kTrackerModuleName = "brindlex-tracker.so";
// extern "C" const void* <kTrackerEntryName>(): the module's TrackerFunctions.
inline constexpr const char* kTrackerEntryName = "brindlex_tracker_functions";
inline constexpr const char* kTrackerAbi = BRINDLEX_TRACKER_ABI;

}  // namespace platform::metasearch
