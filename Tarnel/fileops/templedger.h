// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary ledger: a record of every user's item that an operation has
// parked under a hidden name in its own folder (a replace staged by a rename,
// a two-step rename), kept in "temp-ledger.json" in the base folder until
// the item is in its final place or back. Entries that outlive their
// operation are offered back at the next launch. It also records each
// partial copy the engine is about to write under a hidden name
// (".bx-copy-<UUID>"; for a task's plain copies, the one working folder per
// destination folder that they are all made in), before its first byte: one
// that outlives its process is ours for certain and is removed at the next
// launch, never offered.
//
// Invariants:
//  - add() succeeds only when the entry is on disk; callers park nothing
//    when it fails. Paths are stored in the lossless path text of the state
//    files, so a name that is not UTF-8 is parked and found back as well.
//  - A file that exists but does not decode is renamed aside
//    ("temp-ledger.json.corrupt-<ts>") before a new one is written, so its
//    records stay readable.
//  - Every read-modify-write runs under one process-wide lock; the file is
//    written by replaceAtomically (temporary, fsync, rename); a change that
//    only adds or drops a partial copy's record skips the fsync (it need
//    only outlive a kill, and a copy costs no disk flush).
//  - Recovery drops an entry only when its hidden item is gone for certain
//    (ENOENT with its folder present; an unmounted volume keeps it), and it
//    leaves alone the entries that this process added (a running task's).
//  - Recovery removes only the partial copies named in the ledger, only
//    under a hidden ".bx-" name, and only when the process that wrote them
//    is gone: nothing else of that look is ever touched.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "fileops/records.h"

namespace brindlex {

struct TempLedgerEntry {
    QString id;           // upper-case UUID
    QByteArray temp;      // absolute path of the hidden parked item
    QByteArray original;  // where the item was before
    QDateTime ts;         // UTC, whole seconds
    bool partialCopy = false;  // "kind": "copy": our own copy in progress, never a user's item
    qint64 pid = 0;            // of the process writing the partial copy
    bool operator==(const TempLedgerEntry&) const = default;
};

enum class RecoveryChoice { restore, reveal, later };

namespace TempLedger {

std::filesystem::path file();  // base folder / "temp-ledger.json"

// Records a parked item before it is parked; the entry's id, or absent when
// the entry could not be stored.
std::optional<QString> add(const QByteArray& temp, const QByteArray& original);
// Records a partial copy of `source` about to be written at `temp`.
std::optional<QString> addPartialCopy(const QByteArray& temp, const QByteArray& source);
// Records a hidden working item of our own (an archive's unpacking folder)
// before it is made: it holds nothing of the user's, so the next launch's
// recovery removes it, as a partial copy, once its writer is gone.
std::optional<QString> addStaging(const QByteArray& temp);
// Drops the entry (absent id: nothing). Never reports a failure.
void remove(const std::optional<QString>& id);
// The stored entries (empty for a missing or undecodable file).
std::vector<TempLedgerEntry> entries();

struct RecoveryLists {
    std::vector<TempLedgerEntry> free;   // origin path free
    std::vector<TempLedgerEntry> taken;  // something is at the origin path
    bool empty() const { return free.empty() && taken.empty(); }
};
// Steps before the alert: reads the ledger, removes the partial copies left
// by a process that is gone, drops entries whose hidden item is certainly
// gone, and sorts the rest.
RecoveryLists prepareRecovery();

QString alertMessage();
QString alertInformativeText(const RecoveryLists& lists);

// Carries out the answer; the URLs to show selected.
std::vector<QByteArray> restore(const RecoveryLists& lists, RecoveryChoice choice);
// Moves the hidden item to "base（找回的原件）.ext" (free-numbered) in its
// folder and drops the entry.
OpResult<QByteArray> restoreUnderRetrievalName(const TempLedgerEntry& entry);

}  // namespace TempLedger

}  // namespace brindlex
