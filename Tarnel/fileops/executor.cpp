// SPDX-License-Identifier: GPL-3.0-or-later
// States of one entry: source checked → destination free (transfer) or
// taken (same file: skipped; duplicate: new 副本 name; else the choice:
// replace, skip, merge, keep both) → done. A replace runs: refuse an inner
// source → stage (ledger entry, then rename; or copy) → old item to the
// Trash → staged item into place → done; every failed step walks back the
// steps before it, and the ledger entry stays only while a user's item is
// parked under the staging name. A transfer by copying is made in the
// task's working folder of its destination folder (StagingFolders, one
// ledger record for all of them) and renamed exclusively into its name.
#include "fileops/executor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/planning.h"
#include "fileops/primitives.h"
#include "fileops/templedger.h"
#include "platform/dirlist.h"
#include "platform/trash.h"

namespace brindlex::FileOps {

namespace {

QString nameOf(const QByteArray& p) { return QFile::decodeName(lastComponent(p)); }
std::filesystem::path fsPath(const QByteArray& p) { return std::filesystem::path(p.toStdString()); }

// The retryInto folder is where a retry would put the item; callers pass false for retryable once
// the destination already holds the content.
void fail(TransferState& s, const QByteArray& item, QString reason, const QByteArray& retryInto, bool retryable = true) {
    s.failures.push_back(FileFailure{item, std::move(reason), retryInto, retryable});
}

// The two lists run in parallel: the same position names a result and the source it came from.
// Called for whole entries only, not for the children of a merge.
void done(TransferState& s, const QByteArray& source, const QByteArray& destination) {
    s.completed.push_back(destination);
    s.completedSources.push_back(source);
}

// Drops the .trashinfo of an item that left a Trash's files/ folder.
void leftTrash(const QByteArray& from) {
    if (parentPath(from).endsWith("/files")) platform::forgetTrashInfo(fsPath(from));
}

// A rename that, out of a Trash's files/, also drops the .trashinfo.
OpStatus moveByRename(const QByteArray& from, const QByteArray& to) {
    // The trash record is dropped only after the rename succeeded, as a failed one leaves the item
    // in the Trash.
    OpStatus s = renameExclusive(from, to);
    if (s) leftTrash(from);
    return s;
}

// On false, *err holds the errno and names may be partly filled. O_NOFOLLOW makes a symbolic link
// fail instead of listing the folder it points to.
bool listNames(const QByteArray& folder, std::vector<QByteArray>& names, int* err) {
    int fd = platform::fsSyscalls().openat(AT_FDCWD, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    // Closes the descriptor on every way out from here.
    platform::Fd owned(fd);
    *err = platform::forEachName(fd, [&](const char* n, std::size_t len, unsigned char) {
        names.emplace_back(n, static_cast<qsizetype>(len));
        return true;
    });
    return *err == 0;
}

}  // namespace

// The trash and same-volume steps are held as callables, and the functions below reach them only
// through the state. The staging folders are shared by pointer, so the entries run with this state
// use the same set.
TransferState::TransferState(TransferMode m, FileTaskControlPtr c, const ConflictResolution& resolution)
    : mode(m), decisions(resolution.decisions), applyAll(resolution.applyAll), control(std::move(c)),
      trash(&FileOps::trashItem), onSameVolume(&FileOps::sameVolume), staging(std::make_shared<StagingFolders>()) {}

FileTaskOutcome TransferState::outcome() const {
    return *this;
}

// A cancel is not a failure of the item: it sets the flag that callers test and adds nothing to
// the failure list.
void recordFailure(const FileOpError& error, const QByteArray& item, const QByteArray& retryInto, TransferState& s) {
    if (error.kind == FileOpError::Kind::cancelled) {
        s.cancelled = true;
        return;
    }
    fail(s, item, errorMessage(error), retryInto);
}

// True means stop: the failure is already recorded. It runs before a move that must copy, so a
// source that could not be removed afterwards is refused before any data is written.
bool preflightMove(const QByteArray& source, const QByteArray& retryInto, TransferState& s) {
    auto problem = removalProblem(source, s.control.get());
    if (!problem) return false;
    fail(s, source, Lq("无法移动「%@」：%@。原位置没有改动，可以改用拷贝", nameOf(source), *problem), retryInto);
    return true;
}

void executeTransfer(const TransferEntry& entry, TransferState& s) {
    const QByteArray folder = parentPath(entry.destination);
    // A move tries its exclusive rename first: success means the name was
    // free and both sides share a volume, and the checks before it would
    // only cost lookups (a free name in a large folder is a full scan). A
    // taken name, a vanished source or another volume (EXDEV, whatever the
    // device numbers say) go the long way.
    if (s.mode == TransferMode::move && !entry.isDuplicate) {
        OpStatus moved = moveByRename(entry.source, entry.destination);
        if (moved) {
            s.actions.push_back(FileAction::make(UndoKind::move, entry.source, entry.destination));
            done(s, entry.source, entry.destination);
            return;
        }
        // An ENOENT may also come from the destination side, so the source is looked up again
        // below before it is reported as gone.
        const FileOpError& e = *moved.error;
        if (!e.isPosix(EEXIST) && !e.isPosix(ENOTEMPTY) && !e.isPosix(EXDEV) && !e.isPosix(ENOENT)) {
            recordFailure(e, entry.source, folder, s);
            return;
        }
    }
    if (!itemExists(entry.source)) {
        fail(s, entry.source, Lq("原文件已不在（可能已移动或删除）"), folder);
        return;
    }
    QByteArray destination = entry.destination;
    if (itemExists(destination)) {
        // Must come before the choice is applied, since a replace or keep both would otherwise set
        // the item against itself.
        if (sameFile(entry.source, destination)) {
            s.skipped.push_back(entry.source);
            return;
        }
        if (entry.isDuplicate) {
            std::set<QByteArray> taken;
            destination = childPath(folder, duplicateName(entry.source, folder, taken));
        } else {
            // An answer for this very source wins over the one for all; with neither, keep both is
            // used, which overwrites nothing.
            auto it = s.decisions.find(entry.source);
            ConflictChoice choice = it != s.decisions.end() ? it->second : s.applyAll.value_or(ConflictChoice::keepBoth);
            // Tested again on the disk, because either side may have changed since the question
            // was answered. A package counts as a single item, not as a folder to merge.
            if (choice == ConflictChoice::merge &&
                !(isDirectory(entry.source) && isDirectory(destination) && !isPackage(entry.source) &&
                  !isPackage(destination)))
                choice = ConflictChoice::keepBoth;
            switch (choice) {
                case ConflictChoice::replace:
                    // replaceItem and mergeFolders record their own failures, so a false result
                    // needs nothing more here.
                    if (replaceItem(entry.source, destination, s)) done(s, entry.source, destination);
                    return;
                case ConflictChoice::skip: s.skipped.push_back(entry.source); return;
                case ConflictChoice::merge:
                    if (mergeFolders(entry.source, destination, s)) done(s, entry.source, destination);
                    return;
                // Leaves the switch with a free name and goes on to the plain transfer below.
                case ConflictChoice::keepBoth: destination = uniqueURL(folder, lastComponent(destination)); break;
            }
        }
    }
    if (transferItem(entry.source, destination, s)) done(s, entry.source, destination);
}

// Expects a free destination name. It records the undo action itself but leaves done() to the
// caller, since mergeFolders also uses it for children that must not show up as completed entries.
bool transferItem(const QByteArray& source, const QByteArray& destination, TransferState& s) {
    const QByteArray folder = parentPath(destination);
    if (s.mode == TransferMode::move && s.onSameVolume(source, folder)) {
        OpStatus moved = moveByRename(source, destination);
        if (moved) {
            s.actions.push_back(FileAction::make(UndoKind::move, source, destination));
            return true;
        }
        // Equal device numbers do not promise that a rename works, so EXDEV falls through to
        // copying; any other error is final.
        if (!moved.error->isPosix(EXDEV)) {
            recordFailure(*moved.error, source, folder, s);
            return false;
        }
    }
    if (s.mode == TransferMode::move && preflightMove(source, folder, s)) return false;
    StagedCopy staged;
    // Copied under a temporary name first, so the final name never shows a half-written item.
    if (OpStatus copied = stageCopyIn(*s.staging, source, folder, s.control.get(), staged); !copied) {
        recordFailure(*copied.error, source, folder, s);
        return false;
    }
    // On either way out the temporary path is gone, removed or renamed, before release() is
    // called.
    if (OpStatus placed = renameKeepingACL(staged.temp, destination); !placed) {
        removeQuietly(staged.temp);
        staged.release();
        recordFailure(*placed.error, source, folder, s);
        return false;
    }
    staged.release();
    // The source is touched only now, with the whole copy under its final name.
    if (s.mode == TransferMode::move) return finishMove(source, destination, staged.manifest, s);
    s.actions.push_back(FileAction::make(UndoKind::copy, source, destination, fileIdentityOf(destination)));
    return true;
}

// Runs after the copy is in place and returns true only when the source is gone completely. The
// other outcomes record a failure plus an undo action that fits what is left on disk: a move if
// the source was emptied at least in part, a copy if it is untouched.
bool finishMove(const QByteArray& source, const QByteArray& destination, const platform::CopyManifest& copied,
                TransferState& s) {
    const QByteArray folder = parentPath(destination);
    std::uint64_t removed = 0;
    std::vector<QByteArray> leftBehind;
    OpStatus removal = removeCopied(source, copied, &removed, &leftBehind);
    if (removal && !leftBehind.empty()) {
        // The copy is whole at the destination; what it did not take stays.
        s.actions.push_back(FileAction::make(UndoKind::move, source, destination));
        // Not retryable, because another run would transfer content the destination already has.
        fail(s, source, leftBehindMessage(source, leftBehind), folder, false);
        return false;
    }
    if (removal) {
        leftTrash(source);
        s.actions.push_back(FileAction::make(UndoKind::move, source, destination));
        return true;
    }
    // Part of the source is lost, so the destination holds the only whole version and the step
    // counts as a move.
    if (removed > 0) {
        s.actions.push_back(FileAction::make(UndoKind::move, source, destination));
        fail(s, source,
             Lq("原位置已部分移除，完整的内容在「%@」：%@", QFile::decodeName(destination), errorMessage(*removal.error)),
             folder, false);
        return false;
    }
    // Nothing was removed, so both sides are whole and the step counts as a copy.
    s.actions.push_back(FileAction::make(UndoKind::copy, source, destination, fileIdentityOf(destination)));
    fail(s, source, Lq("已拷贝到「%@」，但原文件无法移除，原位置保持不变：%@", nameOf(folder), errorMessage(*removal.error)),
         folder, false);
    return false;
}

bool replaceItem(const QByteArray& source, const QByteArray& destination, TransferState& s) {
    const QByteArray folder = parentPath(destination);
    const QString name = nameOf(destination);
    // Moving the destination to the Trash would take the source along with it.
    if (isSameOrInside(source, destination)) {
        fail(s, source, Lq("「%@」在要被替换的文件夹里面，不能替换", nameOf(source)), folder);
        return false;
    }
    bool byRename = false;
    if (s.mode == TransferMode::move) {
        byRename = s.onSameVolume(source, folder);
        if (!byRename && preflightMove(source, folder, s)) return false;
    }
    // Placed in the destination's own folder, so the last step is a rename within one folder.
    QByteArray staged = hiddenTemporary(folder, "replace");
    std::optional<QString> ledgerId;
    if (byRename) {
        // Written before the rename, so a run killed in between still leaves a record of where the
        // user's item is parked and where it came from. Without that record the replace does not
        // start.
        ledgerId = TempLedger::add(staged, source);
        if (!ledgerId) {
            fail(s, source, Lq("无法记录暂存位置，没有替换「%@」", name), folder);
            return false;
        }
        if (OpStatus staging = renameExclusive(source, staged); !staging) {
            TempLedger::remove(ledgerId);
            if (staging.error->isPosix(EXDEV)) {
                // Another volume after all: stage by copying.
                byRename = false;
                // The ledger entry is already gone at this point; later steps look at ledgerId
                // only while byRename is true.
                if (preflightMove(source, folder, s)) return false;
            } else {
                recordFailure(*staging.error, source, folder, s);
                return false;
            }
        }
    }
    StagedCopy copy;
    if (!byRename) {
        // The old item is still untouched here, so a failed or cancelled copy leaves the
        // destination as it was.
        if (OpStatus copied = stageCopy(source, folder, "replace", s.control.get(), copy); !copied) {
            recordFailure(*copied.error, source, folder, s);
            return false;
        }
        staged = copy.temp;
    }
    // Walks the staged item back; the suffix naming where it stays when that
    // fails (its ledger entry then stays too).
    auto unstage = [&]() -> QString {
        // A copied stage left the source where it was, so dropping the copy is enough.
        if (!byRename) {
            removeQuietly(staged);
            copy.release();
            return {};
        }
        // Exclusive again: if something has taken the source's name meanwhile, the item stays
        // under its staging name and the message says where.
        if (renameExclusive(staged, source)) {
            TempLedger::remove(ledgerId);
            return {};
        }
        return Lq("。原文件暂存在「%@」", QFile::decodeName(staged));
    };
    OpResult<QByteArray> trashed = s.trash(destination);
    if (!trashed.ok()) {
        QString suffix = unstage();
        fail(s, source, Lq("无法把原有的「%@」移到废纸篓：%@", name, errorMessage(*trashed.error)) + suffix, folder);
        return false;
    }
    if (OpStatus placed = renameKeepingACL(staged, destination); !placed) {
        // The old item is fetched back first, then the staged one is walked back; the two results
        // are independent, and the message tells which items are not where they were.
        bool oldBack = platform::moveOutOfTrash(fsPath(trashed.value), fsPath(destination)).ok();
        QString suffix = unstage();
        const QString reason = errorMessage(*placed.error);
        QString message = oldBack ? Lq("替换失败：%@", reason) : Lq("替换失败：%@。原有的「%@」在废纸篓里", reason, name);
        fail(s, source, message + suffix, folder);
        return false;
    }
    copy.release();
    // Recorded in the order things happened: the old item can return to its name only after the
    // new one has left it.
    s.actions.push_back(FileAction::make(UndoKind::trash, destination, trashed.value));
    if (s.mode == TransferMode::copy) {
        s.actions.push_back(FileAction::make(UndoKind::copy, source, destination, fileIdentityOf(destination)));
        return true;
    }
    if (byRename) {
        // Waits until the item is in place, because up to then unstage() could still have put it
        // back in the Trash, where its record is needed.
        leftTrash(source);
        s.actions.push_back(FileAction::make(UndoKind::move, source, destination));
        TempLedger::remove(ledgerId);
        return true;
    }
    // Can return false although the replacement is in place, when the source could not be removed
    // in full.
    return finishMove(source, destination, copy.manifest, s);
}

// True means that something arrived or that nothing had to stay behind, not that every child was
// transferred. Children that fail are recorded one by one and do not stop the rest.
bool mergeFolders(const QByteArray& source, const QByteArray& destination, TransferState& s) {
    const QByteArray retryInto = parentPath(destination);
    // Either nesting would make the walk meet its own output or move a folder into itself.
    if (isSameOrInside(source, destination) || isSameOrInside(destination, source)) {
        fail(s, source, Lq("「%@」与目标文件夹互相包含，不能合并", nameOf(source)), retryInto);
        return false;
    }
    // Read in full before the loop, so moving children away does not disturb the listing.
    std::vector<QByteArray> names;
    int err = 0;
    if (!listNames(source, names, &err)) {
        fail(s, source, errorMessage(FileOpError::posix(err)), retryInto);
        return false;
    }
    bool anything = false, leftBehind = false;
    for (const auto& n : names) {
        if (s.control && s.control->isCancelled()) {
            s.cancelled = true;
            // Children already transferred stay where they are, so a cancelled merge still reports
            // true if there were some.
            return anything;
        }
        const QByteArray child = childPath(source, n), counterpart = childPath(destination, n);
        if (!itemExists(counterpart)) {
            (transferItem(child, counterpart, s) ? anything : leftBehind) = true;
            if (s.cancelled) return anything;
            continue;
        }
        // The destination keeps its own; the source's does not count as left behind and so does
        // not stop the emptied folder from being cleared away below.
        if (n == ".DS_Store") continue;
        // Two plain folders are merged whatever the answer for all says; that answer decides only
        // the clashes inside them.
        if (isDirectory(child) && !isPackage(child) && isDirectory(counterpart) && !isPackage(counterpart)) {
            if (mergeFolders(child, counterpart, s)) anything = true;
            // A moved child folder that still exists kept something, so its parent must stay too.
            // When copying, the child is normally still there, so the flag is set as well.
            if (itemExists(child)) leftBehind = true;
            if (s.cancelled) return anything;
            continue;
        }
        bool ok = false;
        // The decisions for single sources are not consulted here, only the answer for all. With
        // "a.txt" on both sides and no such answer, the source's file arrives under a free
        // numbered name.
        switch (s.applyAll.value_or(ConflictChoice::keepBoth)) {
            case ConflictChoice::keepBoth:
            case ConflictChoice::merge: ok = transferItem(child, uniqueURL(destination, n), s); break;
            case ConflictChoice::replace: ok = replaceItem(child, counterpart, s); break;
            // Leaves ok false, so the skipped child counts as left behind and a move keeps the
            // source folder.
            case ConflictChoice::skip: s.skipped.push_back(child); break;
        }
        if (ok)
            anything = true;
        else if (s.cancelled)
            return anything;
        else
            leftBehind = true;
    }
    // A copy never removes the source; it reports false only when nothing arrived and something
    // stayed behind.
    if (s.mode == TransferMode::copy) return anything || !leftBehind;
    if (leftBehind) return anything;
    std::vector<QByteArray> rest;
    int ignored = 0;
    // Listed again because something may have been added since the first listing; such an item
    // keeps the folder in place.
    listNames(source, rest, &ignored);
    for (const auto& n : rest)
        if (n != ".DS_Store") return true;
    // The emptied folder goes to the Trash, not deleted outright, and with its own undo action. If
    // that fails the merge still counts as done, since the contents have already moved.
    OpResult<QByteArray> trashed = s.trash(source);
    if (trashed.ok()) s.actions.push_back(FileAction::make(UndoKind::trash, source, trashed.value));
    return true;
}

}  // namespace brindlex::FileOps
