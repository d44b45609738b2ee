// SPDX-License-Identifier: GPL-3.0-or-later
// The question a copy or move asks before it changes anything when some
// destinations exist: the conflicts of one transfer, walked one at a time by
// the window's conflict sheet. The asking transfer is resumed exactly once,
// with the answers or with nothing (stopped, or no sheet appeared), through
// its completion. Also the failure report a finished task leaves on its
// window. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "fileops/records.h"

namespace brindlex {

class ConflictRequest : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<ConflictResolution>)>;
    ConflictRequest(std::vector<FileConflict> conflicts, TransferMode mode, Completion completion);

    const QUuid& id() const { return id_; }
    const std::vector<FileConflict>& conflicts() const { return conflicts_; }
    TransferMode mode() const { return mode_; }
    int index() const { return index_; }
    void setIndex(int v);
    bool presented = false;
    bool stoppedUnshown = false;
    const ConflictResolution& resolution() const { return resolution_; }
    bool waiting() const { return static_cast<bool>(completion_); }

    // Records the answer for the current conflict (or for it and all after
    // it); true when the request is finished.
    bool choose(ConflictChoice choice, bool applyToAll);
    void stop() { finish(std::nullopt); }
    // Resumes the task once; later calls change nothing.
    void finish(std::optional<ConflictResolution> resolution);

signals:
    void indexChanged();

private:
    QUuid id_;
    std::vector<FileConflict> conflicts_;
    TransferMode mode_;
    int index_ = 0;
    ConflictResolution resolution_;
    Completion completion_;
};

// Merge stays merge only between two folders that are not packages.
ConflictChoice narrowedChoice(ConflictChoice choice, const FileConflict& conflict);

// The failure report of a finished task, presented by the window's sheet host.
struct FileTaskReport {
    QUuid id;
    QString title;
    std::vector<FileFailure> failures;
    std::function<void()> retry;  // empty: no retry offered
};

}  // namespace brindlex
