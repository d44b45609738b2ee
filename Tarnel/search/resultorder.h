// SPDX-License-Identifier: GPL-3.0-or-later
// The order of search results: the comparison, the sort, the merge of a
// sorted batch into sorted results, and the pool on which lists of 500 items
// or more are sorted and merged, so that the window keeps responding.
// Pure functions over their arguments, any thread, except where noted.
#pragma once

#include <functional>
#include <optional>

#include <QList>

#include "browser/records.h"

class QThreadPool;

namespace brindlex {

// From this many items on, sorting and merging leave the main thread.
inline constexpr int kOffMainThreadItems = 500;

// Whether a is listed before b. The order is total: equal names fall back to
// the paths.
bool searchResultPrecedes(const FileItem& a, const FileItem& b, std::optional<SortKey> key, bool ascending);

// Sorts in place; no key keeps the order (the content index's relevance).
void sortResults(QList<FileItem>& items, std::optional<SortKey> key, bool ascending);

// Both lists already in the key's order; on a tie the existing item stays first.
QList<FileItem> mergeSortedResults(const QList<FileItem>& existing, const QList<FileItem>& incoming,
                                   std::optional<SortKey> key, bool ascending);

// Main thread: sorts, on the "brindlex.search" pool from kOffMainThreadItems
// items on; `done` runs on the main thread (at once for a short list).
void sortedResults(QList<FileItem> items, std::optional<SortKey> key, bool ascending,
                   std::function<void(QList<FileItem>)> done);

// The pane search's pool ("brindlex.search"): name walks, found paths made
// into items, large sorts and merges.
QThreadPool* searchPool();
// Runs `work` on the search pool and hands its answer to `done` on the main
// thread.
void offMainThread(std::function<QList<FileItem>()> work, std::function<void(QList<FileItem>)> done);

}  // namespace brindlex
