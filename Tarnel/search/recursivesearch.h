// SPDX-License-Identifier: GPL-3.0-or-later
// RecursiveSearch: the name search of the "含子文件夹" scope. It walks the
// whole tree below a folder and hands back, in batches, the entries whose
// name matches the query (NameSearchMatcher) and that pass the filters.
//
//  - Each folder's names come from one getdents pass with their d_types
//    (platform::readFolderNames); a FileItem (FileLister::item) is built
//    only for a name match, and without filters only for one not skipped.
//  - Links are never followed; hidden means a leading dot.
//  - Mounts below the root with a network or pseudo file-system type are
//    not entered, judged from the mount table alone, with no call on their
//    path (a dead server never blocks the walk).
//  - The walk runs on the resolved root (platform::realPath), where the
//    mount table's paths are, and reports paths under the root as given.
//  - The cancel flag is read once per entry; a set flag ends the run at the
//    next entry and drops the batch not yet handed over.
//  - Paging: `skip` matches are passed over, then at most `limit` emitted;
//    the walk order of one folder is the file system's.
// Synchronous, for one background thread; the callback runs on it, in order.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "browser/records.h"
#include "common/cancelflag.h"
#include "platform/mounts.h"
#include "search/searchfilters.h"

namespace brindlex::RecursiveSearch {

struct Config {
    QByteArray root;  // the folder as the pane shows it
    QString query;
    SearchFilters filters;
    bool includeHidden = false;
    int limit = 5000;
    int skip = 0;
    int batchSize = 200;
    double flushInterval = 0.12;  // seconds
    Date now = std::chrono::system_clock::now();
    // A bounded walk ends after this many entries (0: the whole tree).
    long long maxScanned = 0;
    // The mount table to judge mounts by; the live one when absent (tests).
    std::optional<std::vector<platform::MountEntry>> mounts;
};

struct Outcome {
    int emitted = 0;
    long long scanned = 0;
    bool truncated = false;
    bool cancelled = false;
    bool operator==(const Outcome&) const = default;
};

using BatchSink = std::function<void(QList<FileItem>)>;

// A path found under the resolved root, given under the root as the user
// reached it; any other path unchanged.
QByteArray rebasedURL(const QByteArray& url, const std::optional<QByteArray>& realRoot, const QByteArray& root);

Outcome run(const Config& config, const CancelFlag& cancel, const BatchSink& onBatch);

}  // namespace brindlex::RecursiveSearch
