// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/tasksheetstate.h"

#include <QTimer>

#include "fileops/conflictrequest.h"

namespace brindlex {

// Feeds conflict questions to a window one at a time. enqueue adds to the queue, publishNext moves
// the front one into conflictRequest_, and setConflictRequest signals it and arms a watchdog.
// Clearing the question schedules the next.
FileTaskSheets::FileTaskSheets(QObject* parent) : QObject(parent) {}

FileTaskSheets::~FileTaskSheets() {
    // Nobody can answer these any more: their transfers end untouched.
    std::deque<std::shared_ptr<ConflictRequest>> left;
    // Both members are emptied before finish runs, so the callbacks find no question still held
    // here.
    left.swap(waiting_);
    if (conflictRequest_) left.push_front(std::move(conflictRequest_));
    for (const auto& r : left) r->finish(std::nullopt);
}

void FileTaskSheets::setConflictRequest(std::shared_ptr<ConflictRequest> request) {
    // Read before the move below, which empties `request`.
    const bool cleared = !request;
    conflictRequest_ = std::move(request);
    emit conflictRequestChanged();
    if (conflictRequest_) armWatchdog(conflictRequest_);
    // The next question goes up on a later turn, after the sheet that
    // cleared this one has closed.
    if (cleared && !waiting_.empty())
        QTimer::singleShot(0, this, [this] {
            // Another question may have been published since the timer was set; it must not be
            // replaced.
            if (!conflictRequest_) publishNext();
        });
}

void FileTaskSheets::setTaskReport(std::shared_ptr<const FileTaskReport> report) {
    taskReport_ = std::move(report);
    emit taskReportChanged();
}

void FileTaskSheets::enqueue(std::shared_ptr<ConflictRequest> request) {
    if (!request || !request->waiting()) return;
    waiting_.push_back(std::move(request));
    if (!conflictRequest_) publishNext();
}

void FileTaskSheets::publishNext() {
    while (!waiting_.empty()) {
        std::shared_ptr<ConflictRequest> next = std::move(waiting_.front());
        waiting_.pop_front();
        if (!next->waiting()) continue;  // stopped while it waited
        setConflictRequest(std::move(next));
        return;
    }
}

void FileTaskSheets::armWatchdog(const std::shared_ptr<ConflictRequest>& request) {
    // Weak, so the timer does not keep an answered question alive.
    std::weak_ptr<ConflictRequest> weak = request;
    QTimer::singleShot(watchdogDelay, this, [this, weak] {
        auto req = weak.lock();
        if (!req || req->presented) return;
        if (req->waiting()) {
            req->stoppedUnshown = true;
            req->finish(std::nullopt);
        }
        // By now another question may be up, and that one must stay.
        if (conflictRequest_ == req) setConflictRequest(nullptr);
    });
}

}  // namespace brindlex
