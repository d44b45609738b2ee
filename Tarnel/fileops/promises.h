// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving files that a drag only promised: the senders write them into a
// hidden staging folder (".bx-promise-UUID") inside the target folder and
// report each one; a collector gathers the reports, a file task waits for
// them, and what arrived is moved in by a transfer. Linux drags carry no
// promise senders, so readPromiseReceivers() finds none and the drop targets
// handle file URLs; the intake stays for senders of our own and is tested
// with fakes.
//
// Threads: senders report on their own threads, one report at a time (the
// intake serialises them); the collector's lock guards its lists; the wait
// runs on the task's worker and never holds the collector's lock and the
// control's at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"

class QMimeData;

namespace brindlex {

// One sender of promised files. The reader may be called from any thread,
// once per promised file, with the file's path or an error text (or
// neither, when the sender delivered nothing).
using PromiseReader = std::function<void(std::optional<QByteArray> file, std::optional<QString> error)>;
class PromisedFileSource {
public:
    virtual ~PromisedFileSource() = default;
    virtual int promisedFileCount() const = 0;
    virtual void receiveFiles(const QByteArray& destination, PromiseReader reader) = 0;
};
using PromisedFileSourcePtr = std::shared_ptr<PromisedFileSource>;

// The promise senders of a drag: none on Linux.
std::vector<PromisedFileSourcePtr> readPromiseReceivers(const QMimeData* drag);
// The drag types that carry promises, for the drop targets to accept: none.
QStringList promiseDragTypes();

enum class PromiseWait { complete, cancelled, timedOut };

class PromiseCollector {
public:
    PromiseCollector(int expected, std::optional<QByteArray> staging);

    int expected() const { return expected_; }
    // Takes one report (any thread, serialised by the caller).
    void accept(std::optional<QByteArray> file, std::optional<QString> error);
    // Blocks until every file was reported, the task is cancelled, or
    // nothing new was reported for `timeoutSeconds`.
    PromiseWait wait(FileTaskControl& control, double timeoutSeconds, double intervalSeconds);

    std::vector<QByteArray> urls() const;
    QStringList errors() const;

private:
    int reports() const;

    const int expected_;
    const std::optional<QByteArray> staging_;
    mutable std::mutex lock_;
    std::vector<QByteArray> urls_;
    QStringList errors_;
};

// The item lies directly in the folder (the folders compared with their
// links resolved, by their path keys).
bool isDirectChild(const QByteArray& item, const QByteArray& folder);

// After the intake: every accepted file still directly in the staging
// folder goes to the Trash, except those of the kept failures; the staging
// folder is removed when it is empty. The accepted files that lie outside
// it and still exist.
std::vector<QByteArray> cleanUpStaging(const QByteArray& staging, const std::vector<QByteArray>& received,
                                       const std::vector<FileFailure>& keeping);

// Received files are recorded as copies: their undo moves them to the Trash.
std::vector<FileAction> receivedActions(std::vector<FileAction> actions);

}  // namespace brindlex
