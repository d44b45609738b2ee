// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop search service Tracker (tracker-miner-fs-3 on the session
// bus) as a source of the whole-computer search, through
// libtracker-sparql-3.0. A file matches when every word is in its name
// (case ignored) or when its text matches the content expression (FTS, as
// the content index writes it). The words and the expression are bound in
// a TrackerSparqlStatement, never spliced into the query text, so quotes,
// braces and backslashes are taken literally.
// Synchronous, for a worker thread; a stop cancels the query. The library
// lives in the desktop search module (brindlex-tracker.so), opened by the
// first search that asks a running service.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace platform::metasearch {

struct TrackerQuery {
    std::vector<std::string> words;  // lower-cased by the query itself
    std::string contentExpression;   // empty: names only
    std::size_t limit = 5000;
    bool includeHidden = false;
};

struct TrackerOutcome {
    bool answered = false;  // the service ran the query
    std::vector<std::string> paths;
    std::string error;
};

// Whether the service runs on the session bus now (it is never started for
// a search: a miner the bus would start would begin indexing the home
// folder). Asks the bus, waiting at most a quarter of a second.
bool trackerRunning();
// Whether the desktop search module opens (opening it on the first call);
// without it the service is never asked, and the reason is logged once.
bool trackerModuleOpens();
// The query text with its parameters (~w0, ~w1, …, ~fts); for tests.
std::string trackerQueryText(std::size_t wordCount, bool withContent, std::size_t limit);
// Asks the service; not answered when it is not running.
TrackerOutcome trackerSearch(const TrackerQuery& query, std::stop_token stop = {});

}  // namespace platform::metasearch
