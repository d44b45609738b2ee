// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer executor: carries out one planned TransferEntry of a copy or
// move with the user's answer to its name conflict (replace, skip, keep
// both, merge). Every change leaves a FileAction, every failure a
// FileFailure, and nothing is overwritten: a replaced item goes to the
// Trash, the incoming one is staged under a hidden ".bx-replace-" name, and
// a staged user's item is recorded in the temporary ledger until it is in
// its final place or back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"
#include "platform/filecopy.h"

namespace brindlex::FileOps {

class StagingFolders;

// The working record of one transfer task, used by its worker alone; the
// results it collects are those of the task's outcome.
struct TransferState : FileTaskOutcome {
    TransferMode mode = TransferMode::copy;
    std::map<QByteArray, ConflictChoice> decisions;
    std::optional<ConflictChoice> applyAll;
    FileTaskControlPtr control;
    // Replaceable by tests; the program always keeps these.
    std::function<OpResult<QByteArray>(const QByteArray&)> trash;
    std::function<bool(const QByteArray&, const QByteArray&)> onSameVolume;
    // Where this task's copies are made before they take their names.
    std::shared_ptr<StagingFolders> staging;

    explicit TransferState(TransferMode m, FileTaskControlPtr c = FileTaskControl::make(),
                           const ConflictResolution& resolution = {});
    FileTaskOutcome outcome() const;
};

void executeTransfer(const TransferEntry& entry, TransferState& state);
bool transferItem(const QByteArray& source, const QByteArray& destination, TransferState& state);
// Removes from the source what the copy took (`copied`) and is unchanged.
bool finishMove(const QByteArray& source, const QByteArray& destination, const platform::CopyManifest& copied,
                TransferState& state);
bool replaceItem(const QByteArray& source, const QByteArray& destination, TransferState& state);
bool mergeFolders(const QByteArray& source, const QByteArray& destination, TransferState& state);
void recordFailure(const FileOpError& error, const QByteArray& item, const QByteArray& retryInto, TransferState& state);
// True when a problem was recorded and the move must not start.
bool preflightMove(const QByteArray& source, const QByteArray& retryInto, TransferState& state);

}  // namespace brindlex::FileOps
