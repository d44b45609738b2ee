// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-computer search session: it asks the sources that can answer
// and merges what they find, each path once, up to the limit.
//  - names: plocate's database when the machine has one
//    (platform/metasearch), else a bounded walk of the home folder
//    (RecursiveSearch with a cap on the entries it looks at), which also
//    serves filter-only queries;
//  - names and contents: Tracker, the desktop search service, when it is on
//    the session bus (its words bound, never spliced into its query);
//  - contents: the content index, when it is on and there are words; a file
//    matches when all the words are in its text.
// A file matches when all the words are in its name, or all are in its
// text; the filters are applied to the items by the pane search. Batches
// are handed on at most every 0.25 s; after stop() nothing more arrives.
// Main thread; the walk runs on the search pool.
#pragma once

#include <memory>
#include <string>

#include "search/spotlight.h"

namespace brindlex {

class ContentIndex;

struct MetaSearchSources {
    // The folder the walk starts in (the home folder) and how many entries
    // it looks at, at most.
    QByteArray walkRoot;
    long long walkBudget = 400000;
    // plocate's database (the system's when empty), and whether to ask it.
    std::string locateDatabase;
    bool useLocate = true;
    // Whether to ask Tracker.
    bool useTracker = true;
    // The content index, or nothing.
    std::function<ContentIndex*()> contentIndex;
};

MetaSearchSources standardMetaSearchSources();
// The sources that can answer now (the texts the status strip names them
// by), and the introduction of the scope that lists them.
QStringList metaSearchAvailableSources(const MetaSearchSources& sources = standardMetaSearchSources());
QString metaSearchIntro(const MetaSearchSources& sources = standardMetaSearchSources());
std::unique_ptr<SpotlightSession> makeMetaSearchSession(MetaSearchSources sources = standardMetaSearchSources());

}  // namespace brindlex
