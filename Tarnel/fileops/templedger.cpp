// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/templedger.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include "brindlex/json.h"
#include "brindlex/paths.h"
#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "platform/filecopy.h"
#include "platform/fs.h"

namespace brindlex {

namespace {

// Keeps a JSON array on disk of items sitting under hidden names and, at a later start, sorts what
// is left into items to offer back and items to delete. add, addPartialCopy and addStaging go
// through addEntry, and remove mirrors it: take the lock, read the whole file, change the list,
// write the whole file. prepareRecovery builds the lists that alertInformativeText describes and
// restore acts on. The mutex is not recursive, so functions ending in Locked expect the caller to
// hold it, and code holding it must not call remove or entries.
std::mutex& ledgerLock() {
    static std::mutex m;
    return m;
}

// Ids of the entries this process added and has not removed.
std::set<QString>& ownIds() {
    // Read and changed with ledgerLock held, so that the set and the file agree whenever
    // prepareRecovery copies both.
    static std::set<QString> ids;
    return ids;
}

// ISO 8601 in UTC with whole seconds and "Z".
std::string formatTs(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
}

// The pattern pins the exact shape formatTs writes, since Qt::ISODate alone also takes other
// forms. The validity check then rejects text of the right shape that is no date, such as month
// 13.
std::optional<QDateTime> parseTs(const std::string& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    QString s = QString::fromStdString(text);
    if (!form.match(s).hasMatch()) return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

// Drops the milliseconds, which the file does not store, so an entry in memory equals the same
// entry read back.
QDateTime nowSeconds() {
    QDateTime t = QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch(), Qt::UTC);
}

// The outcomes are kept apart because a change treats them differently: a missing file may be
// created, an undecodable one is moved aside first, and an unreadable one blocks the change.
enum class ReadState { ok, missing, undecodable, unreadable };

// One bad element rejects the whole file. By then `out` may already hold the elements before it,
// so callers clear it on any state other than ok or missing.
ReadState readLocked(std::vector<TempLedgerEntry>& out) {
    out.clear();
    std::string text;
    platform::FsResult r = platform::readFile(TempLedger::file(), text, 64ull << 20);
    if (!r) return r.err == ENOENT ? ReadState::missing : ReadState::unreadable;
    // With exceptions switched off by the last argument, a syntax error comes back as a discarded
    // value.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return ReadState::undecodable;
    for (const auto& e : doc) {
        if (!e.is_object()) return ReadState::undecodable;
        auto id = e.find("id"), temp = e.find("temp"), original = e.find("original"), ts = e.find("ts");
        if (id == e.end() || temp == e.end() || original == e.end() || ts == e.end() || !id->is_string() ||
            !temp->is_string() || !original->is_string() || !ts->is_string())
            return ReadState::undecodable;
        auto date = parseTs(ts->get<std::string>());
        if (!date) return ReadState::undecodable;
        TempLedgerEntry entry{QString::fromStdString(id->get<std::string>()),
                              pathBytes(QString::fromStdString(temp->get<std::string>())),
                              pathBytes(QString::fromStdString(original->get<std::string>())), *date};
        auto kind = e.find("kind"), pid = e.find("pid");
        // Anything but the string "copy" leaves the flag false, so an entry of an unknown kind
        // that has an original is offered back to the user, not deleted.
        entry.partialCopy = kind != e.end() && kind->is_string() && kind->get<std::string>() == "copy";
        if (pid != e.end() && pid->is_number_integer()) entry.pid = pid->get<qint64>();
        out.push_back(std::move(entry));
    }
    return ReadState::ok;
}

// Moves an undecodable file aside so that its records are not written over.
bool setAsideLocked() {
    std::filesystem::path f = TempLedger::file();
    std::string stamp = formatTs(nowSeconds());
    // The time's colons become hyphens for the file name: 12:30:05 gives 12-30-05.
    for (char& c : stamp)
        if (c == ':') c = '-';
    // The first try has no number, the second ends in "-2", the last in "-99". The exclusive
    // rename keeps a file set aside in the same second from being replaced; any error other than
    // EEXIST ends the search.
    for (int n = 1; n < 100; ++n) {
        std::filesystem::path aside = f;
        aside += ".corrupt-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        platform::FsResult r = platform::renameExclusive(f, aside);
        if (r) return true;
        if (r.err != EEXIST) return false;
    }
    return false;
}

// Reads for a change: false when the file must not be written over.
bool readForChangeLocked(std::vector<TempLedgerEntry>& out) {
    switch (readLocked(out)) {
        case ReadState::ok:
        case ReadState::missing: return true;
        case ReadState::undecodable: out.clear(); return setAsideLocked();
        case ReadState::unreadable: return false;
    }
    return false;
}

// `durable`: fsynced before it counts (a parked user's item must survive a
// power cut too). A partial copy's record only needs to outlive a kill, which
// the page cache does; on a power cut a leftover copy is as before.
bool saveLocked(const std::vector<TempLedgerEntry>& entries, bool durable = true) {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& e : entries) {
        nlohmann::json item = {{"id", e.id.toStdString()},
                               {"temp", pathText(e.temp).toStdString()},
                               {"original", pathText(e.original).toStdString()},
                               {"ts", formatTs(e.ts)}};
        // A parked item gets neither field, so its pid reads back as 0.
        if (e.partialCopy) {
            item["kind"] = "copy";
            item["pid"] = e.pid;
        }
        doc.push_back(std::move(item));
    }
    std::filesystem::path f = TempLedger::file();
    platform::mkdirs(f.parent_path());
    if (durable) return platform::replaceAtomically(f, writeCompact(doc)).ok();
    // The temporary's name is one the sweep of killed writes knows.
    const std::filesystem::path temp =
        f.parent_path() / (".bx-" + QUuid::createUuid().toString(QUuid::Id128).toUpper().toStdString());
    if (!platform::createExclusive(temp, writeCompact(doc), 0644)) return false;
    // The rename swaps the file in one step: a reader finds the whole old list or the whole new
    // one.
    if (platform::fsSyscalls().renameat(AT_FDCWD, temp.c_str(), AT_FDCWD, f.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

namespace TempLedger {

std::filesystem::path file() { return BrindlexPaths::base() / "temp-ledger.json"; }

namespace {

std::optional<QString> addEntry(TempLedgerEntry entry) {
    // Held until the id is in ownIds. Otherwise prepareRecovery could see the stored entry without
    // its id and treat a running task's item as left over.
    std::lock_guard<std::mutex> g(ledgerLock());
    std::vector<TempLedgerEntry> list;
    if (!readForChangeLocked(list)) return std::nullopt;
    list.push_back(entry);
    if (!saveLocked(list, !entry.partialCopy)) return std::nullopt;
    ownIds().insert(entry.id);
    return entry.id;
}

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A partial copy whose writer may still be at work (another instance).
bool writerAlive(const TempLedgerEntry& e) {
    // kill() would take 0 or a negative number as a process group. Entries this process added are
    // filtered out before this call, so our own pid here means the number was reused after the
    // writer ended.
    if (e.pid <= 0 || e.pid == static_cast<qint64>(::getpid())) return false;
    // Signal 0 delivers nothing and just tests for the process; EPERM means it exists but belongs
    // to another user.
    return ::kill(static_cast<pid_t>(e.pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<QString> add(const QByteArray& temp, const QByteArray& original) {
    // An empty original marks our own working items, which prepareRecovery deletes, so a user's
    // item must not be stored that way.
    if (original.isEmpty()) return std::nullopt;
    return addEntry(TempLedgerEntry{newId(), temp, original, nowSeconds()});
}

std::optional<QString> addPartialCopy(const QByteArray& temp, const QByteArray& source) {
    TempLedgerEntry entry{newId(), temp, source, nowSeconds()};
    entry.partialCopy = true;
    entry.pid = static_cast<qint64>(::getpid());
    return addEntry(std::move(entry));
}

// A working folder is recorded as a partial copy of nothing: removed at the
// next start once its writer is gone, and only under its hidden name.
std::optional<QString> addStaging(const QByteArray& temp) { return addPartialCopy(temp, {}); }

void remove(const std::optional<QString>& id) {
    if (!id) return;
    std::lock_guard<std::mutex> g(ledgerLock());
    ownIds().erase(*id);
    std::vector<TempLedgerEntry> list;
    if (!readForChangeLocked(list)) return;
    std::vector<TempLedgerEntry> kept;
    // Picks the durability of the write: dropping a parked item's record is fsynced, dropping a
    // partial copy's is not.
    bool parked = false;
    for (auto& e : list)
        if (e.id != *id)
            kept.push_back(std::move(e));
        else
            parked = !e.partialCopy;
    saveLocked(kept, parked);
}

std::vector<TempLedgerEntry> entries() {
    std::lock_guard<std::mutex> g(ledgerLock());
    std::vector<TempLedgerEntry> list;
    // Clears the elements read before a bad one, so callers get the full list or nothing.
    if (readLocked(list) != ReadState::ok) list.clear();
    return list;
}

RecoveryLists prepareRecovery() {
    std::vector<TempLedgerEntry> list;
    std::set<QString> own;
    {
        // The scope ends before the loop because remove() takes the same lock and would deadlock.
        std::lock_guard<std::mutex> g(ledgerLock());
        if (readLocked(list) != ReadState::ok) list.clear();
        own = ownIds();
    }
    RecoveryLists out;
    for (const auto& e : list) {
        if (own.count(e.id)) continue;
        // Our own working items: partial copies and unpacking folders (no
        // original). Removed once their writer is gone, and only under one
        // of our hidden names; a record that names anything else is dropped
        // and the item left alone.
        if (e.partialCopy || e.original.isEmpty()) {
            if (writerAlive(e)) continue;
            if (!lastComponent(e.temp).startsWith(".bx-")) {
                remove(e.id);
                continue;
            }
            platform::FsResult gone = platform::removeTree(std::filesystem::path(e.temp.toStdString()), nullptr, true);
            struct stat folder;
            // A path on an unmounted volume also gives ENOENT, but then its parent folder is
            // missing too and the record stays for a later start.
            if (gone.ok() || (gone.err == ENOENT && ::stat(parentPath(e.temp).constData(), &folder) == 0))
                remove(e.id);
            continue;
        }
        struct stat st;
        // Looks at the link itself, so a parked symbolic link counts as present even when its
        // target is gone.
        if (platform::fsSyscalls().fstatat(AT_FDCWD, e.temp.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Saved now because the stat() below may overwrite errno.
            int err = errno;
            struct stat folder;
            bool folderThere = ::stat(parentPath(e.temp).constData(), &folder) == 0 && S_ISDIR(folder.st_mode);
            if (err == ENOENT && folderThere) remove(e.id);
            continue;  // gone for certain, or out of reach for now
        }
        (itemExists(e.original) ? out.taken : out.free).push_back(e);
    }
    return out;
}

QString alertMessage() { return Lq("上次有文件正在被替换或改名时被打断"); }

QString alertInformativeText(const RecoveryLists& lists) {
    std::vector<TempLedgerEntry> all = lists.free;
    all.insert(all.end(), lists.taken.begin(), lists.taken.end());
    QStringList lines;
    lines << Lq("下面这些文件的原件暂存在了同一文件夹里的隐藏文件中，可以放回原来的位置：");
    for (size_t i = 0; i < all.size() && i < 5; ++i)
        lines << QStringLiteral("\u00B7 ") + QString::fromUtf8(lastComponent(all[i].original));
    // With 7 items, five names are listed and this line counts the other 2; with exactly 5 it is
    // left out.
    if (all.size() >= 6) lines << Lq("……另有 %lld 项", static_cast<long long>(all.size() - 5));
    if (!lists.taken.empty()) {
        lines << QString();
        lines << Lq("其中 %lld 项的原位置已经有了别的文件，不会覆盖：会改成同一文件夹里的「名称（找回的原件）」。",
                    static_cast<long long>(lists.taken.size()));
    }
    return lines.join(QLatin1Char('\n'));
}

OpResult<QByteArray> restoreUnderRetrievalName(const TempLedgerEntry& entry) {
    // The marker follows the name in every language ("%@" leads the text).
    const QByteArray marker = QByteArray::fromStdString(L("%@（找回的原件）", std::string()));
    // Taken from the hidden item, not from the original path, so the rename stays within one
    // folder.
    const QByteArray folder = parentPath(entry.temp);
    QByteArray destination = childPath(folder, FileOps::uniqueURL(folder, lastComponent(entry.original), {}, marker));
    // If the chosen name is taken after uniqueURL looked, the rename fails instead of overwriting,
    // and the entry stays.
    if (OpStatus s = renameExclusive(entry.temp, destination); !s) return OpResult<QByteArray>::failure(*s.error);
    // Comes after the rename: a kill between the two leaves an entry without its hidden item,
    // which the next prepareRecovery drops.
    remove(entry.id);
    return OpResult<QByteArray>::success(destination);
}

std::vector<QByteArray> restore(const RecoveryLists& lists, RecoveryChoice choice) {
    std::vector<QByteArray> shown;
    switch (choice) {
        case RecoveryChoice::restore:
            // The lists may be out of date by now. If something has appeared at the origin since,
            // the exclusive rename fails and the entry waits for the next start.
            for (const auto& e : lists.free)
                if (renameExclusive(e.temp, e.original)) remove(e.id);
            for (const auto& e : lists.taken) {
                auto r = restoreUnderRetrievalName(e);
                if (r.ok()) shown.push_back(r.value);
            }
            break;
        // Items whose origin is free also get the retrieval name here. One that cannot be renamed
        // is shown under its hidden path and keeps its entry.
        case RecoveryChoice::reveal:
            for (const auto* group : {&lists.free, &lists.taken})
                for (const auto& e : *group) {
                    auto r = restoreUnderRetrievalName(e);
                    shown.push_back(r.ok() ? r.value : e.temp);
                }
            break;
        // Touches neither items nor ledger, so the same entries come up again at the next start.
        case RecoveryChoice::later: break;
    }
    return shown;
}

}  // namespace TempLedger

}  // namespace brindlex
