// SPDX-License-Identifier: GPL-3.0-or-later
// FolderSizeDriver: gets the sizes of a file table's folders from the
// folder-size service and writes them into the table's pane. The table calls
// requestSizes() after it reloads or scrolls, with the rows on screen; the
// driver asks for the visible folders first, at most `width` at a time, and
// writes the results into the pane in batches, `flushDelay` after the first
// one arrived. It remembers what it asked for and what failed in the current
// folder (by size request key: path key, "|", the modification date), so
// scrolling and re-listing ask nothing twice, and forgets everything when
// the pane moves to another folder. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "browser/foldersizeservice.h"
#include "browser/records.h"

namespace brindlex {

class PaneState;

// A result waiting to be written into a pane: the date it was measured for
// and the measure (absent: the measurement came back empty).
struct PendingFolderSize {
    Date modified;
    std::optional<FolderMeasure> measure;
};
using FolderSizeResults = QHash<QByteArray, PendingFolderSize>;  // by path key

// An item whose folder size is measured: a folder or package that is neither
// a link nor an alias (the listing's rule too).
bool isSizeCandidate(const FileItem& item);
// Path key, "|", the date as seconds since 1970 in the shortest decimal text
// that reads back as the same double.
QByteArray sizeRequestKey(const QByteArray& url, Date modified);

class FolderSizeDriver {
public:
    explicit FolderSizeDriver(FolderSizeService* service = nullptr);
    ~FolderSizeDriver();
    FolderSizeDriver(const FolderSizeDriver&) = delete;
    FolderSizeDriver& operator=(const FolderSizeDriver&) = delete;

    void requestSizes(PaneState* pane, bool showAll, bool onNetwork, const QList<QByteArray>& visible);
    // Forgets everything and cancels the batches and the delayed flush.
    void reset();

    // Whether a folder's volume is local; absent when unknown (counts as
    // local). The default judges by the mount table.
    std::function<std::optional<bool>(const QByteArray& folder)> isLocal;
    int width = 3;
    int flushDelayMs = 150;

    // For tests.
    int inFlight() const;
    const QSet<QByteArray>& requested() const { return requested_; }
    const QSet<QByteArray>& failed() const { return failed_; }

private:
    struct Batch;
    void pump(const std::shared_ptr<Batch>& batch);
    void record(const QByteArray& url, Date modified, std::optional<FolderMeasure> measure);
    void flush();

    FolderSizeService& service_;
    std::optional<QByteArray> folderKey_;
    QSet<QByteArray> requested_;
    QSet<QByteArray> failed_;
    FolderSizeResults pending_;
    QPointer<PaneState> flushPane_;
    QList<std::shared_ptr<Batch>> batches_;
    std::unique_ptr<QTimer> flushTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindlex
