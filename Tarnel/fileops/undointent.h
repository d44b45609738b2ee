// SPDX-License-Identifier: GPL-3.0-or-later
// UndoIntent: the record a file task keeps while it runs, so that a task
// killed half-way (SIGKILL, a power cut) still leaves an undoable entry of
// exactly what it did. Before the task's first item the intent is written to
// "undo-intents/<id>.jsonl" beside the undo journal; each item appends a
// line as it starts and one with its changes as it finishes. When the task
// ends its entry is recorded under the intent's id and the file goes. The
// next start finds any file left behind and records what it says was done
// as an ordinary entry with that id (once: an id the journal already holds
// is not recorded again).
//
// Format, one JSON object a line: a header {"v":1,"id","name","kind","ts"};
// {"start":{"from","to","identity"}} before an item, with the source's
// identity when it could be read; {"item":source,"done":[actions]} after it,
// every action with kind, from, to and whatever of identity, size, mtime and
// tags it has.
//
// The file stays locked (flock) while its task runs, so that a second
// program starting meanwhile leaves it alone. A line that does not decode
// (torn by the kill) is skipped. An item that started but never said it was
// done counts as done only when its destination holds the very object the
// source was (a rename that happened just before the kill).
// begin() and close() on the main thread; starting()/finished() on the
// task's workers, from several at once.
#pragma once

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/records.h"

namespace brindlex {

class UndoJournal;

class UndoIntent {
public:
    // None when the record cannot be written (the task runs all the same,
    // recorded at its end as before).
    static std::shared_ptr<UndoIntent> begin(UndoJournal& journal, const QString& name, UndoKind kind);
    ~UndoIntent();
    UndoIntent(const UndoIntent&) = delete;
    UndoIntent& operator=(const UndoIntent&) = delete;

    const QString& id() const { return id_; }
    const std::filesystem::path& file() const { return file_; }

    void starting(const QByteArray& source, const QByteArray& destination);
    // The item `source` is done; what it changed (possibly nothing).
    void finished(const QByteArray& source, const std::vector<FileAction>& actions);
    // The task's entry was recorded, or it made nothing to undo: the record
    // goes. Later calls do nothing.
    void close();

private:
    UndoIntent(QString id, std::filesystem::path file, int fd);
    void append(const std::string& line);

    QString id_;
    std::filesystem::path file_;
    int fd_ = -1;
    std::shared_mutex lock_;  // appends share it; close() takes it alone
};

using UndoIntentPtr = std::shared_ptr<UndoIntent>;

// The folder of the intents of a journal.
std::filesystem::path intentFolder(const UndoJournal& journal);
// Records the intents that interrupted tasks left (see above); how many
// entries were recorded. The journal calls this on its first sync.
int recoverInterruptedTasks(UndoJournal& journal);

}  // namespace brindlex
