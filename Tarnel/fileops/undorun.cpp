// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/undorun.h"

#include <algorithm>
#include <sys/stat.h>

#include <QFile>

#include "brindlex/core.h"
#include "browser/pathutil.h"
#include "collabstore/collaborationstore.h"
#include "common/loctext.h"
#include "fileops/filetaskcenter.h"
#include "fileops/primitives.h"
#include "platform/trash.h"
#include "platform/xattr.h"

namespace brindlex {

namespace {

// Reverses one recorded operation and settles what the journal keeps of it. startUndo takes the
// record from the journal and hands performUndo to the task centre; performUndo turns the record
// into a list of actions, undoes them by kind and sorts them into done, skipped and remaining.
// finishUndo then closes the entry, keeps it for a second try, or closes it and records the
// remainder as a new one. The file work uses its own copy of the record, and isUndoing keeps a
// second run out until the first has ended.
std::filesystem::path fsPath(const QByteArray& p) { return std::filesystem::path(p.toStdString()); }
QString shown(const QByteArray& p) { return QFile::decodeName(lastComponent(p)); }

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as present.
// Any failure of the call reads as absent.
bool lexists(const QByteArray& p, struct ::stat* st = nullptr) {
    struct ::stat local;
    return ::lstat(p.constData(), st ? st : &local) == 0;
}

// Two spellings of one item that differ only in letter case.
bool caseOnlyChange(const QByteArray& from, const QByteArray& to) {
    // The names alone do not settle it: on a case-sensitive volume "A.txt" and "a.txt" can be two
    // items, and then the original place really is taken.
    return from != to && QString::fromUtf8(from).compare(QString::fromUtf8(to), Qt::CaseInsensitive) == 0 &&
           FileOps::sameFile(from, to);
}

UndoStepResult failed(QString reason) { return {UndoStepResult::Kind::failed, std::move(reason)}; }

// Brings the item at a.to back to a.from. The checks come before any change: the item is there, it
// has the recorded device and inode, its old place is free and the old parent folder exists. An
// item without a recorded identity is accepted by its path alone.
UndoStepResult moveBack(const FileAction& a, const std::map<QByteArray, FileIdentity>& identities,
                        FileTaskControl& control) {
    struct ::stat st;
    if (!lexists(a.to, &st)) return failed(Lq("「%@」已不在记录的位置", shown(a.to)));
    auto recorded = identities.find(a.to);
    if (recorded != identities.end()) {
        FileIdentity now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        if (!(now == recorded->second)) return failed(Lq("「%@」已不在记录的位置", shown(a.to)));
    }
    bool caseOnly = caseOnlyChange(a.from, a.to);
    // After "Photo" became "photo" on a case-insensitive volume, looking up "Photo" finds the item
    // itself, so an occupied place is no obstacle in that case.
    if (lexists(a.from) && !caseOnly) return failed(Lq("原位置已经有「%@」", shown(a.from)));
    QByteArray folder = parentPath(a.from);
    struct ::stat fst;
    // stat follows links, unlike lexists, so a parent reached through a symbolic link passes as
    // long as its target exists.
    if (::stat(folder.constData(), &fst) != 0) return failed(Lq("原来所在的文件夹「%@」已不在", shown(folder)));
    if (caseOnly) {
        FileOps::RenameResult r = FileOps::renameItem(a.to, lastComponent(a.from));
        if (r.ok()) return {};
        if (r.failure->kind == RenameFailure::Kind::failed) return failed(r.failure->message);
        return failed(Lq("无法改回原来的名字"));
    }
    if (a.kind == UndoKind::trash && platform::trashHolding(fsPath(a.to))) {
        // Out of the Trash by an exclusive rename, which also drops the
        // item's .trashinfo; across volumes the relocation below copies.
        platform::FsResult r = platform::moveOutOfTrash(fsPath(a.to), fsPath(a.from));
        if (r.ok()) return {};
        // EXDEV means the two places are on different volumes, where a rename cannot work; any
        // other error ends the attempt here.
        if (r.err != EXDEV) return failed(errorMessage(FileOpError::posix(r.err)));
        OpStatus s = FileOps::relocateItem(a.to, a.from, &control);
        if (s) {
            // The trash record goes only after the relocation has succeeded, so a failed or
            // cancelled one does not remove it.
            platform::forgetTrashInfo(fsPath(a.to));
            return {};
        }
        if (s.error->kind == FileOpError::Kind::cancelled) return {UndoStepResult::Kind::cancelled, {}};
        return failed(errorMessage(*s.error));
    }
    OpStatus s = FileOps::relocateItem(a.to, a.from, &control);
    if (s) return {};
    if (s.error->kind == FileOpError::Kind::cancelled) return {UndoStepResult::Kind::cancelled, {}};
    return failed(errorMessage(*s.error));
}

// Undoes a copy or a creation by handing the item to the trash operation instead of deleting it.
// An item whose recorded identity no longer matches is refused, so something else that took over
// the path stays where it is.
UndoStepResult trashBack(const FileAction& a, const std::map<QByteArray, FileIdentity>& identities,
                         const TrashOperation& trash) {
    struct ::stat st;
    if (!lexists(a.to, &st)) return failed(Lq("「%@」已不在记录的位置", shown(a.to)));
    if (!identities.empty()) {
        auto it = identities.find(a.to);
        if (it != identities.end()) {
            auto now = fileIdentityOf(a.to);
            if (!now || !(*now == it->second)) return failed(Lq("「%@」已经换成了别的项目，没有移到废纸篓", shown(a.to)));
        }
    }
    // A created item recorded with equal paths must also be as it was left: a folder still empty,
    // a file still of its recorded size and, where one was recorded, modification time. A file
    // created with 0 bytes that now holds 12 is refused.
    if (a.kind == UndoKind::create && a.from == a.to) {
        if (FileOps::isDirectory(a.to)) {
            if (!FileOps::isEmptyFolder(a.to)) return failed(Lq("「%@」里已有其他内容，没有移到废纸篓", shown(a.to)));
        } else {
            // Without a recorded size there is nothing to show that the file is unchanged, so it
            // stays.
            if (!a.size) return failed(Lq("「%@」里已有其他内容，没有移到废纸篓", shown(a.to)));
            if (st.st_size != *a.size) return failed(Lq("「%@」已被修改，没有移到废纸篓", shown(a.to)));
            if (a.mtime && modificationStamp(a.to) != a.mtime)
                return failed(Lq("「%@」已被修改，没有移到废纸篓", shown(a.to)));
        }
    }
    OpResult<QByteArray> r = trash(a.to);
    if (!r.ok()) return failed(errorMessage(*r.error));
    return {};
}

// Reverses the difference instead of restoring the old list, so tags set since then survive. With
// before {red}, after {blue} and now {blue, green}, blue is dropped, green kept and red added
// again, giving {green, red}.
UndoStepResult tagsBack(const FileAction& a) {
    if (!lexists(a.to)) return failed(Lq("「%@」已不在记录的位置", shown(a.to)));
    QStringList before = a.tagsBefore.value_or(QStringList());
    QStringList after = a.tagsAfter.value_or(QStringList());
    QStringList added;
    for (const QString& t : after)
        if (!before.contains(t)) added << t;
    platform::TagsResult current = platform::readTags(fsPath(a.to));
    std::vector<std::string> next;
    auto has = [&next](const std::string& t) { return std::find(next.begin(), next.end(), t) != next.end(); };
    for (const std::string& t : current.tags)
        if (!added.contains(QString::fromStdString(t))) next.push_back(t);
    for (const QString& t : before)
        if (!after.contains(t) && !has(t.toStdString())) next.push_back(t.toStdString());
    platform::XattrResult w = platform::writeTags(fsPath(a.to), next);
    if (!w.ok()) return failed(errorMessage(FileOpError::posix(w.err)));
    return {};
}

FileAction actionOf(UndoKind kind, const std::pair<QByteArray, QByteArray>& pair, const UndoableRecord& r) {
    FileAction a = FileAction::make(kind, pair.first, pair.second);
    // Sizes, times and tag changes are keyed by the path the item has after the operation, hence
    // the lookups by a.to.
    if (auto it = r.sizes.find(a.to); it != r.sizes.end()) a.size = it->second;
    if (auto it = r.mtimes.find(a.to); it != r.mtimes.end()) a.mtime = it->second;
    if (auto it = r.tagChanges.find(a.to); it != r.tagChanges.end()) {
        a.tagsBefore = it->second.before;
        a.tagsAfter = it->second.after;
    }
    return a;
}

std::vector<UndoPair> barePairs(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
    std::vector<UndoPair> out;
    for (const auto& [from, to] : pairs) out.push_back(UndoPair{from, to, {}, {}, {}, {}, {}});
    return out;
}

}  // namespace

// Nanoseconds since 1970 in one number, so 2 s and 5 ns give 2000000005. A link's own time is
// taken, and a path that cannot be examined gives nothing.
std::optional<std::int64_t> modificationStamp(const QByteArray& path) {
    struct ::stat st;
    if (::lstat(path.constData(), &st) != 0) return std::nullopt;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::vector<FileAction> undoActions(const UndoableRecord& r) {
    std::vector<FileAction> out;
    if (!r.steps) {
        for (const auto& p : r.pairs) out.push_back(actionOf(r.kind, p, r));
        return out;
    }
    // Later steps build on earlier ones, so both the steps and the pairs within them run
    // backwards: after A to B and then B to C, C must return to B before B can return to A. With
    // steps present, the record's own pairs are not used.
    for (auto s = r.steps->rbegin(); s != r.steps->rend(); ++s)
        for (auto p = s->pairs.rbegin(); p != s->pairs.rend(); ++p) out.push_back(actionOf(s->kind, *p, r));
    return out;
}

UndoStepResult undoAction(const FileAction& action, const std::map<QByteArray, FileIdentity>& identities,
                          const TrashOperation& trash, FileTaskControl& control) {
    switch (action.kind) {
        case UndoKind::move:
        case UndoKind::rename:
        case UndoKind::trash: return moveBack(action, identities, control);
        case UndoKind::copy:
        case UndoKind::create: return trashBack(action, identities, trash);
        case UndoKind::tags: return tagsBack(action);
    }
    return failed(QString());
}

UndoRunResult performUndo(const UndoableRecord& record, const TrashOperation& trash, FileTaskControl& control) {
    std::vector<FileAction> actions = undoActions(record);
    control.setItemsTotal(static_cast<std::int64_t>(actions.size()));
    UndoRunResult result;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const FileAction& a = actions[i];
        bool stop = control.isCancelled();
        if (!stop) {
            control.setCurrentName(a.to);
            UndoStepResult r = undoAction(a, record.identities, trash, control);
            if (r.kind == UndoStepResult::Kind::reversed) {
                ++result.done;
            } else if (r.kind == UndoStepResult::Kind::failed) {
                // A failed item does not end the run. The path and its reason are added together,
                // so a result with skipped items also has a first reason.
                result.skipped.push_back(a.to);
                result.reasons.push_back(r.reason);
            } else {
                stop = true;
            }
        }
        if (stop) {
            result.cancelled = true;
            // The action at i was not completed, so it belongs to the remainder: with 5 actions
            // and a stop at index 2, the last three remain.
            result.remaining.assign(actions.begin() + static_cast<std::ptrdiff_t>(i), actions.end());
            // undoActions had turned the steps around; this restores their original order, so that
            // the remainder can be recorded like a fresh operation and turned around again by its
            // own undo.
            if (record.steps) std::reverse(result.remaining.begin(), result.remaining.end());
            break;
        }
        control.itemFinished(control.finishItem());
    }
    return result;
}

// Closes the entry by appending a line with the same id and the event "undone". Version 3 marks a
// line with steps, 2 one without.
bool markUndone(UndoJournal& journal, const UndoableRecord& record, const std::vector<QByteArray>& skipped) {
    UndoJournalEntry e;
    e.v = record.steps ? 3 : 2;
    e.id = record.id;
    e.event = QStringLiteral("undone");
    e.name = record.name;
    e.kind = record.kind;
    e.pairs = barePairs(record.pairs);
    e.ts = QDateTime::currentSecsSinceEpoch();
    if (!skipped.empty()) e.skipped = skipped;
    if (record.steps) {
        std::vector<UndoStep> steps;
        for (const auto& s : *record.steps) steps.push_back(UndoStep{s.kind, barePairs(s.pairs)});
        e.steps = steps;
    }
    return journal.append(e);
}

void markCollaborationUndone(const UndoableRecord& record) {
    if (!record.collabTxID) return;
    auto latest = BrindlexCore::latestTransaction(record.collabTxID->toStdString());
    if (!latest || !latest.value()) return;
    Transaction t = *latest.value();
    // Only a transaction whose latest state is still "applied" is marked, so one already undone or
    // in another state is left as it is.
    if (t.status != "applied") return;
    t.status = "undone";
    t.createdAt = now();
    (void)BrindlexCore::record(t);
    CollaborationStore::shared().reload();
}

UndoOutcome finishUndo(UndoJournal& journal, const UndoableRecord& record, const UndoRunResult& result) {
    // One reversed item is enough to close the entry: with 2 of 3 brought back, the third is
    // reported but not offered again.
    if (!result.cancelled && result.done >= 1) {
        journal.lastFailedUndoID.reset();
        markUndone(journal, record, result.skipped);
        markCollaborationUndone(record);
        if (result.skipped.empty()) return UndoOutcome::full(result.done);
        return UndoOutcome::partial(result.done, static_cast<long long>(result.skipped.size()), result.reasons.front());
    }
    if (!result.cancelled) {
        // The first complete failure keeps the entry and remembers its id; a second one for the
        // same id closes it, since it would otherwise block the older entries beneath it.
        if (journal.lastFailedUndoID == record.id) {
            journal.lastFailedUndoID.reset();
            markUndone(journal, record, result.skipped);
            return UndoOutcome::none(Lq("已放弃无法撤销的「%@」，再撤销会撤更早的操作", shownUndoName(record.name)));
        }
        journal.lastFailedUndoID = record.id;
        QString first = result.reasons.empty() ? Lq("文件已不在记录的位置") : result.reasons.front();
        return UndoOutcome::none(Lq("无法撤销「%@」：%@（再按一次撤销会放弃这一条）", shownUndoName(record.name), first));
    }
    // Nothing was reversed, so the entry stays open and the next undo starts again with the whole
    // of it.
    if (result.done == 0) return UndoOutcome::none(Lq("已取消撤销，没有改动任何文件"));
    markUndone(journal, record, result.skipped);
    markCollaborationUndone(record);
    if (auto c = compactActions(result.remaining, record.kind)) {
        std::optional<std::vector<UndoStep>> steps;
        if (!c->steps.empty()) steps = c->steps;
        // The remainder becomes an entry with a new id. It keeps the recorded identities, so
        // replaced items are still noticed, but no transaction id, as that transaction has just
        // been dealt with.
        journal.record(record.name, c->kind, c->pairs, steps, std::nullopt, record.identities);
    }
    return UndoOutcome::none(Lq("已取消撤销：撤回了 %lld 项，其余 %lld 项可以继续撤销", result.done,
                                static_cast<long long>(result.remaining.size())));
}

void startUndo(UndoJournal& journal, UndoCompletion completion) {
    if (journal.isUndoing) {
        completion(UndoOutcome::none(Lq("撤销正在进行中")), std::nullopt);
        return;
    }
    std::optional<UndoableRecord> record = journal.peekUndoable();
    if (!record) {
        completion(UndoOutcome::none(Lq("没有可撤销的操作")), std::nullopt);
        return;
    }
    // Set before the run starts and cleared ahead of finishUndo and the completion, so the
    // completion may already start the next undo. The journal is held by a plain pointer and must
    // outlive the run.
    journal.isUndoing = true;
    TrashOperation trash = journal.trashAction;
    UndoJournal* j = &journal;
    UndoableRecord r = *record;
    FileTaskCenter::shared().run<UndoRunResult>(
        Lq("正在撤销"), [r, trash](FileTaskControl& c) { return performUndo(r, trash, c); },
        [j, r, completion](UndoRunResult result) {
            j->isUndoing = false;
            UndoOutcome outcome = finishUndo(*j, r, result);
            completion(outcome, r);
        });
}

}  // namespace brindlex
