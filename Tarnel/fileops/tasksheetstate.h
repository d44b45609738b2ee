// SPDX-License-Identifier: GPL-3.0-or-later
// FileTaskSheets: what one window's sheets show for its file tasks, a
// conflict question and a failure report, as a model the window's sheet
// host follows (a conflict before a report). One question is published at a
// time; further questions wait in arrival order and each is published the
// moment the one before it is cleared, so nobody polls. A published
// question that no sheet presents within the watchdog's delay is stopped,
// so that a transfer never hangs on a question nobody can see; a window
// that goes stops every question it still holds. Both properties signal on
// every assignment. Main thread.
#pragma once

#include <deque>
#include <memory>

#include <QObject>

namespace brindlex {

class ConflictRequest;
struct FileTaskReport;

class FileTaskSheets : public QObject {
    Q_OBJECT
public:
    explicit FileTaskSheets(QObject* parent = nullptr);
    ~FileTaskSheets() override;

    const std::shared_ptr<ConflictRequest>& conflictRequest() const { return conflictRequest_; }
    // Clearing the published question publishes the next waiting one.
    void setConflictRequest(std::shared_ptr<ConflictRequest> request);
    const std::shared_ptr<const FileTaskReport>& taskReport() const { return taskReport_; }
    void setTaskReport(std::shared_ptr<const FileTaskReport> report);

    // Publishes the question now, or after those before it.
    void enqueue(std::shared_ptr<ConflictRequest> request);
    std::size_t waitingCount() const { return waiting_.size(); }

    // Milliseconds a published question waits for its sheet (5000).
    int watchdogDelay = 5000;

signals:
    void conflictRequestChanged();
    void taskReportChanged();

private:
    void publishNext();
    void armWatchdog(const std::shared_ptr<ConflictRequest>& request);

    std::shared_ptr<ConflictRequest> conflictRequest_;
    std::shared_ptr<const FileTaskReport> taskReport_;
    std::deque<std::shared_ptr<ConflictRequest>> waiting_;
};

}  // namespace brindlex
