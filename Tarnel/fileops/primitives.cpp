// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/primitives.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/templedger.h"
#include "platform/dirlist.h"
#include "platform/filecopy.h"
#include "platform/fileinfo.h"
#include "platform/trash.h"

namespace brindlex::FileOps {

namespace {

// Carries out operations on single items through the platform layer and turns errno results into
// an OpStatus or a localised reason. A copy is written under a hidden name, covered by a ledger
// record of its own or by that of a shared working folder, and fills a manifest of what it saw. An
// exclusive rename then places it, and for a move removeCopied uses the manifest to clear the
// source. relocateItem runs this whole path. The order matters: record, write, place or remove,
// and only then drop the record.
std::filesystem::path fsPath(const QByteArray& p) { return std::filesystem::path(p.toStdString()); }
QString nameOf(const QByteArray& p) { return QFile::decodeName(lastComponent(p)); }
platform::FsSyscalls& sys() { return platform::fsSyscalls(); }

bool lstatOf(const QByteArray& p, struct stat& st) {
    return sys().fstatat(AT_FDCWD, p.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in a folder; false when it cannot be listed.
bool listNames(const QByteArray& folder, std::vector<QByteArray>& names) {
    // O_NOFOLLOW makes a link fail here, so the recursive walks below cannot leave the tree even
    // if a folder is swapped for a link after its lstat.
    int fd = sys().openat(AT_FDCWD, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return false;
    platform::Fd owned(fd);
    return platform::forEachName(fd, [&](const char* n, std::size_t len, unsigned char) {
               names.emplace_back(n, static_cast<qsizetype>(len));
               return true;
           }) == 0;
}

}  // namespace

OpStatus copyItem(const QByteArray& source, const QByteArray& destination, FileTaskControl* control,
                  platform::CopyManifest* manifest) {
    // The control counts bytes for the whole task, so this item adds to what was there before.
    // With 1000 bytes done earlier, 300 in finished files and 50 in the current one, 1350 is
    // shown.
    const std::int64_t base = control ? control->bytesDone() : 0;
    std::int64_t finished = 0;
    platform::CopyHooks hooks;
    hooks.manifest = manifest;
    if (control) {
        hooks.keepGoing = [control] { return !control->isCancelled(); };
        // Captures locals by reference, so the hooks must not outlive this call.
        hooks.fileProgress = [&](std::uint64_t n) {
            control->setBytesDone(base + finished + static_cast<std::int64_t>(n));
            control->bytesCopied(static_cast<std::int64_t>(n));
        };
        hooks.fileDone = [&](std::uint64_t size) {
            finished += static_cast<std::int64_t>(size);
            control->setBytesDone(base + finished);
        };
    }
    platform::CopyResult r = platform::copyItemTree(fsPath(source), fsPath(destination), hooks);
    // A completed copy stays a success even if cancelling was asked for at the last moment. After
    // a failure, a set cancel flag takes precedence over the errno.
    if (r.ok()) return OpStatus::success();
    // The layer has already removed what it made, and only that.
    if (r.err == ECANCELED || (control && control->isCancelled())) return OpStatus::failure(FileOpError::cancelled());
    // A failure that carries no errno is reported as EIO, never as error zero.
    return OpStatus::failure(FileOpError::posix(r.err != 0 ? r.err : EIO));
}

void StagedCopy::release() {
    TempLedger::remove(ledgerId);
    ledgerId.reset();
}

OpStatus stageCopy(const QByteArray& source, const QByteArray& folder, const char* word, FileTaskControl* control,
                   StagedCopy& staged) {
    staged.temp = hiddenTemporary(folder, word);
    // The struct may have served an earlier copy; stale entries would mix another source into what
    // removeCopied is told to remove.
    staged.manifest.clear();
    // A path the ledger cannot store still copies; only its recovery is lost.
    staged.ledgerId = TempLedger::addPartialCopy(staged.temp, source);
    // On success the record stays, and the caller must release it after placing or removing the
    // temporary item.
    OpStatus s = copyItem(source, staged.temp, control, &staged.manifest);
    if (!s) staged.release();
    return s;
}

// `path` is declared before `record` and so is initialised first; swapping the fields would record
// an unset path.
Staging::Staging(const QByteArray& folder, const char* word)
    : path(hiddenTemporary(folder, word)), record(TempLedger::addStaging(path)) {}

// Drops the record only. The item on disk must be placed or removed by then.
Staging::~Staging() { TempLedger::remove(record); }

// Runs before the map destroys its Staging objects, so the folders go first and their records
// after. If neither the plain rmdir nor the tree removal works, the cleared record id stops
// ~Staging from dropping the ledger entry.
StagingFolders::~StagingFolders() {
    for (auto& [folder, f] : folders_) {
        if (!f.staging) continue;
        // Empty unless a copy's clean-up failed; what is left is only ours.
        if (sys().unlinkat(AT_FDCWD, f.staging->path.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
            !platform::removeTree(fsPath(f.staging->path), nullptr, true).ok())
            f.staging->record.reset();  // kept for the next start's recovery
    }
}

std::optional<QByteArray> StagingFolders::freshName(const QByteArray& folder) {
    // A failed attempt stays in the map as well, so mkdir is tried once per folder and later
    // copies into it go straight to their own staging.
    auto [it, added] = folders_.try_emplace(folder);
    Folder& f = it->second;
    if (added) {
        // The constructor records the path before mkdirat makes it. If mkdirat fails, the object
        // dies here and takes its record along.
        auto staging = std::make_unique<Staging>(folder, "copy");
        if (sys().mkdirat(AT_FDCWD, staging->path.constData(), 0700) == 0) f.staging = std::move(staging);
    }
    if (!f.staging) return std::nullopt;
    // Names run "0", "1", "2" and are not reused, even after a failed copy.
    return childPath(f.staging->path, QByteArray::number(static_cast<qulonglong>(f.next++)));
}

OpStatus stageCopyIn(StagingFolders& staging, const QByteArray& source, const QByteArray& folder,
                     FileTaskControl* control, StagedCopy& staged) {
    // A folder copied into itself makes its copy on its own, so that the
    // walk, which passes over the copy it is making, finds no working folder
    // (by the paths as given: the plan has refused such a copy already).
    const QByteArray from = standardizedPath(source), into = standardizedPath(folder);
    // Copying "/a/b" into "/a/b/c" counts as into itself, into "/a/bc" does not, thanks to the
    // added slash.
    const bool intoItself = into == from || into.startsWith(from.endsWith('/') ? from : from + '/');
    std::optional<QByteArray> name = intoItself ? std::nullopt : staging.freshName(folder);
    if (!name) return stageCopy(source, folder, "copy", control, staged);
    staged.temp = *name;
    // The working folder's record covers this copy. The id is dropped without touching the ledger,
    // so a reused StagedCopy must have been released before.
    staged.ledgerId.reset();
    staged.manifest.clear();
    return copyItem(source, staged.temp, control, &staged.manifest);
}

OpStatus removeCopied(const QByteArray& source, const platform::CopyManifest& manifest, std::uint64_t* removed,
                      std::vector<QByteArray>* leftBehind) {
    std::vector<std::string> left;
    platform::FsResult r = platform::removeCopied(fsPath(source), manifest, removed, &left);
    // Handed over before the result is tested, because a caller needs the list on failure too.
    if (leftBehind)
        for (const auto& l : left) leftBehind->push_back(QByteArray::fromStdString(l));
    if (r) return OpStatus::success();
    return OpStatus::failure(FileOpError::posix(r.err));
}

QString leftBehindMessage(const QByteArray& source, const std::vector<QByteArray>& leftBehind) {
    constexpr std::size_t kNamed = 5;
    QStringList names;
    // An empty relative path stands for the source itself. With 7 entries, five are named and the
    // rest are summed up as 2.
    for (std::size_t i = 0; i < leftBehind.size() && i < kNamed; ++i)
        names << (leftBehind[i].isEmpty() ? nameOf(source) : QFile::decodeName(leftBehind[i]));
    QString list = names.join(Lq("、"));
    if (leftBehind.size() > kNamed) list += Lq("……另有 %lld 项", static_cast<long long>(leftBehind.size() - kNamed));
    return Lq("「%@」里有项目在拷贝开始后才出现或有改动，留在了原位置：%@", nameOf(source), list);
}

OpResult<QByteArray> trashItem(const QByteArray& item) {
    // What is in a Trash already is deleted for good from there, never trashed again.
    if (platform::isInsideTrash(fsPath(item)))
        return OpResult<QByteArray>::failure(
            FileOpError::failed(Lq("「%@」已在废纸篓中。要删除它，请使用“立即删除”。", nameOf(item))));
    platform::TrashResult r = platform::trashItem(fsPath(item));
    if (r.err == ENODEV)
        return OpResult<QByteArray>::failure(FileOpError::failed(Lq("「%@」所在的卷上没有可用的废纸篓", nameOf(item))));
    if (!r) return OpResult<QByteArray>::failure(FileOpError::posix(r.err));
    // The result is the path inside the Trash, so a move without a known place cannot be returned
    // as a success.
    if (r.trashed.empty()) return OpResult<QByteArray>::failure(FileOpError::failed(Lq("无法确认移到废纸篓后的位置")));
    return OpResult<QByteArray>::success(QByteArray::fromStdString(r.trashed.string()));
}

// An empty result means only that no obstacle was found: a cancelled check or an item that cannot
// be examined gives it too. The operation that follows has to report those cases.
std::optional<QString> removalProblem(const QByteArray& item, FileTaskControl* control) {
    QByteArray parent = parentPath(item);
    if (platform::isOnReadOnlyVolume(fsPath(parent))) return Lq("原位置所在的卷是只读的");
    struct stat pst;
    if (!lstatOf(parent, pst)) return std::nullopt;
    // Removing an entry takes write and search permission on its folder, tested for the effective
    // user.
    if (sys().faccessat(AT_FDCWD, parent.constData(), W_OK | X_OK, AT_EACCESS) != 0 ||
        platform::isLockedByFlags(fsPath(parent)))
        return Lq("没有权限从「%@」里移除项目", nameOf(parent));
    return itemRemovalProblem(item, pst, control);
}

std::optional<QString> itemRemovalProblem(const QByteArray& item, const struct ::stat& parent,
                                          FileTaskControl* control) {
    if (control && control->isCancelled()) return std::nullopt;
    struct stat st;
    if (!lstatOf(item, st)) return std::nullopt;
    if (platform::isLockedByFlags(fsPath(item))) return Lq("「%@」已上锁", nameOf(item));
    uid_t me = ::geteuid();
    // In a sticky folder only the item's owner, the folder's owner or root may remove an entry.
    // With mode 1777 owned by 0, user 1000 is refused an item of user 1001.
    if ((parent.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && parent.st_uid != me)
        return Lq("「%@」属于其他用户，不能从这里移除", nameOf(item));
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    // Reading is needed to list the contents, writing and searching to remove them.
    if (sys().faccessat(AT_FDCWD, item.constData(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
        return Lq("没有权限移除「%@」里的内容", nameOf(item));
    std::vector<QByteArray> names;
    if (!listNames(item, names)) return Lq("无法读取「%@」", nameOf(item));
    // This folder's own stat serves as the parent for its children, so the sticky rule applies
    // level by level. The first problem found ends the walk.
    for (const auto& n : names)
        if (auto problem = itemRemovalProblem(childPath(item, n), st, control)) return problem;
    return std::nullopt;
}

OpStatus removeTree(const QByteArray& item, std::uint64_t* removed) {
    platform::FsResult r = platform::removeTree(fsPath(item), removed, false);
    if (r) return OpStatus::success();
    return OpStatus::failure(FileOpError::posix(r.err));
}

void makeRemovable(const QByteArray& item) {
    struct stat st;
    // chmod follows links, so anything but a real folder must stop here, or a link's target would
    // change its mode.
    if (!lstatOf(item, st) || !S_ISDIR(st.st_mode)) return;
    ::chmod(item.constData(), (st.st_mode & 07777) | S_IRWXU);
    std::vector<QByteArray> names;
    // Listed only after the chmod, since a folder without read permission could not be listed
    // before it.
    if (!listNames(item, names)) return;
    for (const auto& n : names) makeRemovable(childPath(item, n));
}

void removeQuietly(const QByteArray& item) {
    // Modes are changed only when the first removal fails.
    if (platform::removeTree(fsPath(item)).ok()) return;
    makeRemovable(item);
    platform::removeTree(fsPath(item));
}

OpStatus relocateItem(const QByteArray& source, const QByteArray& target, FileTaskControl* control) {
    QByteArray folder = parentPath(target);
    if (sameVolume(source, folder)) {
        OpStatus r = renameExclusive(source, target);
        // Equal device numbers do not guarantee a rename, for example between two bind mounts of
        // one file system. Only EXDEV leads on to copying; any other error, such as a taken
        // target, is final.
        if (r || !r.error->isPosix(EXDEV)) return r;
    }
    // Checked before copying, so that a source that cannot be removed does not cost a full copy
    // first.
    if (auto problem = removalProblem(source, control)) return OpStatus::failure(FileOpError::failed(*problem));
    StagedCopy staged;
    if (OpStatus s = stageCopy(source, folder, "copy", control, staged); !s) return s;
    if (OpStatus s = renameKeepingACL(staged.temp, target); !s) {
        // Removed from disk before its record goes; a kill in between still leaves recovery a
        // trace of it.
        removeQuietly(staged.temp);
        staged.release();
        return s;
    }
    staged.release();
    // What changed in the source since the copy saw it stays there.
    std::uint64_t removed = 0;
    std::vector<QByteArray> leftBehind;
    if (OpStatus s = removeCopied(source, staged.manifest, &removed, &leftBehind); !s) {
        // Once part of the source is gone, or items are listed as left, the target may hold the
        // only copy of something and must stay. It is withdrawn only when nothing was removed and
        // nothing listed.
        if (removed > 0 || !leftBehind.empty()) return OpStatus::success();  // the copied item is at the target
        removeQuietly(target);
        return s;
    }
    return OpStatus::success();
}

RenameResult renameItem(const QByteArray& item, const QByteArray& newName) {
    auto failed = [](QString message) { return RenameResult{{}, RenameFailure{RenameFailure::Kind::failed, message}}; };
    struct stat st;
    if (!lstatOf(item, st)) return RenameResult{{}, RenameFailure{RenameFailure::Kind::missing, {}}};
    QByteArray folder = parentPath(item);
    QByteArray target = childPath(folder, newName);
    if (!itemExists(target)) {
        // Exclusive: an item that appeared at the name meanwhile stays.
        OpStatus s = renameExclusive(item, target);
        if (s) return RenameResult{target, std::nullopt};
        if (s.error->isPosix(EEXIST)) return RenameResult{{}, RenameFailure{RenameFailure::Kind::exists, {}}};
        return failed(errorMessage(*s.error));
    }
    // Where the folder ignores case, "A.txt" exists when "a.txt" is renamed to it, because both
    // names reach the same inode. Such a target is no obstacle; any other existing one is.
    bool caseOnly = sameFile(item, target) && lastComponent(item) != newName &&
                    QFile::decodeName(lastComponent(item)).compare(QFile::decodeName(newName), Qt::CaseInsensitive) == 0;
    // An unchanged name is a success without any rename.
    if (lastComponent(item) == newName && sameFile(item, target)) return RenameResult{target, std::nullopt};
    if (!caseOnly) return RenameResult{{}, RenameFailure{RenameFailure::Kind::exists, {}}};
    if (renameExclusive(item, target)) {
        std::vector<QByteArray> names;
        // A rename between two spellings of one file can succeed without changing the stored name,
        // so the listing must show the new spelling before it counts.
        if (listNames(folder, names) && std::find(names.begin(), names.end(), newName) != names.end())
            return RenameResult{target, std::nullopt};
    }
    // Through a hidden name, recorded first so that it is never lost.
    QByteArray temp = hiddenTemporary(folder, "rename");
    std::optional<QString> id = TempLedger::add(temp, item);
    // Unlike a staged copy, which can go unrecorded, this hidden name will hold the user's only
    // item, so without a record nothing is moved.
    if (!id) return failed(Lq("无法记录暂存位置，没有改名"));
    if (OpStatus s = renameExclusive(item, temp); !s) {
        // The item never left its old name, so there is nothing to recover.
        TempLedger::remove(id);
        return failed(errorMessage(*s.error));
    }
    OpStatus s = renameExclusive(temp, target);
    if (s) {
        TempLedger::remove(id);
        return RenameResult{target, std::nullopt};
    }
    // Tries to put the item back under its old name; the error reported is still that of the
    // failed placement.
    if (renameExclusive(temp, item)) {
        TempLedger::remove(id);
        return failed(errorMessage(*s.error));
    }
    // Both renames failed: the record stays for recovery, and the message tells the user the
    // hidden name.
    return failed(errorMessage(*s.error) + Lq("。文件暂存在「%@」", QFile::decodeName(temp)));
}

bool isDirectory(const QByteArray& item) {
    struct stat st;
    return lstatOf(item, st) && S_ISDIR(st.st_mode);
}

bool isPackage(const QByteArray&) { return false; }

bool isEmptyFolder(const QByteArray& item) {
    if (!isDirectory(item)) return false;
    std::vector<QByteArray> names;
    // A folder that cannot be listed does not count as empty.
    if (!listNames(item, names)) return false;
    for (const auto& n : names)
        if (n != ".DS_Store") return false;
    return true;
}

bool sameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa, sb;
    // Links are not followed, so a link differs from its target, while two hard links to one file
    // are the same. If either path is missing the answer is false.
    return lstatOf(a, sa) && lstatOf(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameVolume(const QByteArray& item, const QByteArray& folder) {
    struct stat sa, sb;
    // A failed lookup gives false, which sends relocateItem to the copying path, where the error
    // surfaces.
    return lstatOf(item, sa) && ::stat(folder.constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace brindlex::FileOps
