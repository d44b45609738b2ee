// SPDX-License-Identifier: GPL-3.0-or-later
// Search engines that never run: a test that enters a search scope places
// the results itself (PaneSearch::replaceResults) and no walk or index
// search starts behind it.
#pragma once

#include "search/panesearch.h"

namespace testsupport {

inline brindlex::SearchEngines idleSearchEngines() {
    brindlex::SearchEngines e;
    e.recursive = [](const brindlex::RecursiveSearch::Config&, const brindlex::CancelFlag&,
                     const brindlex::RecursiveSearch::BatchSink&) { return brindlex::RecursiveSearch::Outcome{}; };
    e.contentIndex = [] { return static_cast<brindlex::ContentIndex*>(nullptr); };
    e.contentEnabled = [] { return false; };
    e.item = [](const QByteArray&) { return std::optional<brindlex::FileItem>(); };
    e.after = [](int, QObject*, std::function<void()>) {};
    return e;
}

}  // namespace testsupport
