// SPDX-License-Identifier: GPL-3.0-or-later
// The single-item operations every file task is built on: copying one item
// with byte progress and cancellation, moving one to the Trash, checking
// whether an item may be removed before a move across volumes commits to
// removing it, removing a tree, moving an item back for the undo run, and
// renaming inside a folder. Synchronous, on the calling task's worker.
// Nothing is ever overwritten: every placement is an exclusive create or an
// exclusive rename.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "fileops/filetaskcontrol.h"
#include "fileops/records.h"
#include "platform/filecopy.h"

struct stat;

namespace brindlex::FileOps {

// Copies source to destination (which must be free) with the task's
// progress and cancel flag. On failure nothing that this call created stays
// at the destination, and an item that was already there is left alone.
// With a manifest, every item copied is noted there (for removeCopied).
OpStatus copyItem(const QByteArray& source, const QByteArray& destination, FileTaskControl* control,
                  platform::CopyManifest* manifest = nullptr);

// A copy under a hidden name of its folder (".bx-copy-<UUID>" and the like)
// that is recorded in the temporary ledger as our own partial copy before
// the first byte is written, so that the launch recovery removes it when a
// kill cuts the copy short. release() once it is in its final place or gone.
struct StagedCopy {
    QByteArray temp;
    std::optional<QString> ledgerId;
    platform::CopyManifest manifest;  // what the copy saw of its source
    void release();
};
// Copies `source` into a fresh hidden name ("word") in `folder`; on failure
// nothing of it stays, neither on disk nor in the ledger.
OpStatus stageCopy(const QByteArray& source, const QByteArray& folder, const char* word, FileTaskControl* control,
                   StagedCopy& staged);

// The hidden working item beside a result, recorded before it is made: a
// run killed midway leaves nothing after the next start (the temporary
// ledger's recovery removes it). The record goes when this does, after the
// item was placed or removed. A path the ledger cannot store is used
// unrecorded.
struct Staging {
    QByteArray path;
    std::optional<QString> record;
    Staging(const QByteArray& folder, const char* word);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
};

// The working folders of one task's copies, one hidden ".bx-copy-<UUID>"
// folder (a Staging) per destination folder, made on its first copy and
// recorded once for the whole task: a copy in work there costs no ledger
// write of its own, and a kill leaves only that folder, which the launch
// recovery removes with what is in it. A copy leaves it by an exclusive
// rename to its final name, so nothing in the destination folder ever holds
// a partial copy. The folders and their records go with this object.
class StagingFolders {
public:
    StagingFolders() = default;
    ~StagingFolders();
    StagingFolders(const StagingFolders&) = delete;
    StagingFolders& operator=(const StagingFolders&) = delete;
    // A fresh name in the working folder of `folder`; absent when that
    // folder cannot be made (the copy is then staged on its own).
    std::optional<QByteArray> freshName(const QByteArray& folder);

private:
    struct Folder {
        std::unique_ptr<Staging> staging;  // absent: it could not be made
        std::uint64_t next = 0;
    };
    std::map<QByteArray, Folder> folders_;
};
// Copies `source` into a fresh name of the task's working folder in `folder`,
// or, when there is none, as stageCopy does; on failure nothing of it stays.
OpStatus stageCopyIn(StagingFolders& staging, const QByteArray& source, const QByteArray& folder,
                     FileTaskControl* control, StagedCopy& staged);

// The end of a move by copying: removes from the source, item by item, what
// the copy took and is unchanged since; what appeared or changed meanwhile
// stays (its paths, relative to the source, in `leftBehind`).
OpStatus removeCopied(const QByteArray& source, const platform::CopyManifest& manifest, std::uint64_t* removed,
                      std::vector<QByteArray>* leftBehind);
// The report's line for what removeCopied left in the source.
QString leftBehindMessage(const QByteArray& source, const std::vector<QByteArray>& leftBehind);

// Moves the item to the Trash of its volume; its path inside the Trash.
OpResult<QByteArray> trashItem(const QByteArray& item);

// Whether the item may be removed from where it is; the reason when not.
std::optional<QString> removalProblem(const QByteArray& item, FileTaskControl* control);
std::optional<QString> itemRemovalProblem(const QByteArray& item, const struct ::stat& parent,
                                          FileTaskControl* control);

// Removes a tree without following links; `removed` counts what went.
OpStatus removeTree(const QByteArray& item, std::uint64_t* removed);
// Gives folders read, write and search for their owner, recursively (the
// inode flags are never touched: that needs CAP_LINUX_IMMUTABLE).
void makeRemovable(const QByteArray& item);
// Removes the item, retrying once after makeRemovable; errors are ignored.
void removeQuietly(const QByteArray& item);

// The undo run's move of one item back: a rename on one volume, else copy,
// place and remove.
OpStatus relocateItem(const QByteArray& source, const QByteArray& target, FileTaskControl* control);

struct RenameResult {
    QByteArray url;                        // the item under its new name
    std::optional<RenameFailure> failure;  // set on failure
    bool ok() const { return !failure.has_value(); }
};
// Renames inside the item's folder; a change of letter case only goes
// through a hidden intermediate name recorded in the temporary ledger.
RenameResult renameItem(const QByteArray& item, const QByteArray& newName);

bool isDirectory(const QByteArray& item);  // lstat: a link to a folder is not one
bool isPackage(const QByteArray& item);    // no packages on Linux: false
bool isEmptyFolder(const QByteArray& item);
bool sameFile(const QByteArray& a, const QByteArray& b);
// lstat of the first and stat of the second (a folder) share a device.
bool sameVolume(const QByteArray& item, const QByteArray& folder);

}  // namespace brindlex::FileOps
