// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/undojournal.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/paths.h"
#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/primitives.h"
#include "fileops/undointent.h"
#include "platform/fs.h"
#include "platform/isodate.h"
#include "platform/trash.h"

namespace brindlex {

using nlohmann::json;

namespace {

// Stores undoable file operations as lines of JSON appended to one file and keeps the stack of
// those still undoable in memory. record builds an entry and append writes it and updates the
// stack; peekUndoable returns the top. Both go through syncFromDisk, which reloads when the file's
// size or time differs from the last signature seen, so lines from another program are picked up.
// The last line with a given id decides: "applied" makes the entry undoable, any other event takes
// it off. The pair and path converters also serve the intent files.
json identityJson(const FileIdentity& id) { return json{{"dev", id.device}, {"ino", id.inode}}; }

// dev was once written as a signed 32-bit number; either width reads back.
std::optional<FileIdentity> identityFrom(const json& j) {
    if (!j.is_object() || !j.contains("dev") || !j.contains("ino")) return std::nullopt;
    const json& dev = j.at("dev");
    const json& ino = j.at("ino");
    if (!dev.is_number_integer() || !ino.is_number_integer()) return std::nullopt;
    FileIdentity id;
    if (dev.is_number_unsigned())
        id.device = dev.get<std::uint64_t>();
    else
        id.device = static_cast<std::uint32_t>(static_cast<std::int32_t>(dev.get<std::int64_t>()));
    id.inode = ino.get<std::uint64_t>();
    return id;
}

std::string str(const QString& s) { return s.toStdString(); }

}  // namespace

QString shownUndoName(const QString& stored) {
    const std::string key = stored.toStdString();
    // A result equal to the key counts as no translation, and the counted form is tried next.
    if (std::string shown = L(key); shown != key) return QString::fromStdString(shown);
    // A counted key: its first run of digits was the "%lld".
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // "Move 12 Items" becomes the key "Move %lld Items" with the count 12. Later digits stay as
    // they are.
    const auto first = std::find_if(key.begin(), key.end(), digit);
    if (first == key.end()) return stored;
    const auto last = std::find_if_not(first, key.end(), digit);
    // Eighteen digits always fit a long long; a longer run could make stoll throw, so the name is
    // shown as stored.
    if (last - first > 18) return stored;
    const std::string counted = std::string(key.begin(), first) + "%lld" + std::string(last, key.end());
    return Lq(counted, std::stoll(std::string(first, last)));
}

// Puts the count into the stored name itself; shownUndoName takes it out again to look up the
// translation.
QString undoNameKey(std::string_view key, long long count) {
    return QString::fromStdString(formatLocalized(key, {LocArg(count)}));
}

// journalPathFrom is the inverse. Change the two together, as both journal and intent files
// already on disk are read back through it.
std::string journalPath(const QByteArray& path) { return pathText(path).toStdString(); }

QByteArray journalPathFrom(const json& j) { return pathBytes(QString::fromStdString(j.get<std::string>())); }

// Optional fields are written only when set, so pairFromJson can tell "not known" from a value.
json pairToJson(const UndoPair& p) {
    json j{{"from", journalPath(p.from)}, {"to", journalPath(p.to)}};
    if (p.identity) j["identity"] = identityJson(*p.identity);
    if (p.size) j["size"] = *p.size;
    if (p.mtime) j["mtime"] = *p.mtime;
    auto tags = [](const QStringList& l) {
        json a = json::array();
        for (const QString& t : l) a.push_back(t.toStdString());
        return a;
    };
    if (p.tagsBefore) j["tagsBefore"] = tags(*p.tagsBefore);
    if (p.tagsAfter) j["tagsAfter"] = tags(*p.tagsAfter);
    return j;
}

namespace {
// A missing key means the tags were not recorded, while an empty array means the item had none.
std::optional<QStringList> tagsFrom(const json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    QStringList out;
    for (const json& t : j.at(key)) out << QString::fromStdString(t.get<std::string>());
    return out;
}
}  // namespace

// Throws on a missing path or a wrong type. decodeEntry and readIntent catch it and skip the line.
UndoPair pairFromJson(const json& j) {
    UndoPair p;
    p.from = journalPathFrom(j.at("from"));
    p.to = journalPathFrom(j.at("to"));
    if (j.contains("identity")) {
        p.identity = identityFrom(j.at("identity"));
        // An identity that is there but unreadable rejects the pair; dropping it would make the
        // pair look as if none had been recorded.
        if (!p.identity) throw std::runtime_error("identity");
    }
    if (j.contains("size")) p.size = j.at("size").get<std::int64_t>();
    if (j.contains("mtime")) p.mtime = j.at("mtime").get<std::int64_t>();
    p.tagsBefore = tagsFrom(j, "tagsBefore");
    p.tagsAfter = tagsFrom(j, "tagsAfter");
    return p;
}

namespace {

std::vector<UndoPair> pairsFrom(const json& a) {
    std::vector<UndoPair> out;
    for (const json& p : a) out.push_back(pairFromJson(p));
    return out;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<UndoKind> undoKindFromName(std::string_view name) {
    // A kind missing from this list can be written but not read back, so add new kinds here too.
    for (UndoKind k : {UndoKind::move, UndoKind::rename, UndoKind::trash, UndoKind::copy, UndoKind::create, UndoKind::tags})
        if (undoKindName(k).toStdString() == name) return k;
    return std::nullopt;
}

std::optional<std::string> encodeEntry(const UndoJournalEntry& e) {
    json j{{"v", e.v}, {"id", str(e.id)}, {"event", str(e.event)}, {"name", str(e.name)},
           {"kind", str(undoKindName(e.kind))}};
    json pairs = json::array();
    for (const UndoPair& p : e.pairs) pairs.push_back(pairToJson(p));
    j["pairs"] = pairs;
    j["ts"] = platform::formatIsoDate(std::chrono::sys_seconds(std::chrono::seconds(e.ts)));
    if (e.collabTxID) j["collabTxID"] = str(*e.collabTxID);
    if (e.skipped) {
        json s = json::array();
        for (const QByteArray& p : *e.skipped) s.push_back(journalPath(p));
        j["skipped"] = s;
    }
    if (e.steps) {
        json steps = json::array();
        for (const UndoStep& s : *e.steps) {
            json ps = json::array();
            for (const UndoPair& p : s.pairs) ps.push_back(pairToJson(p));
            steps.push_back(json{{"kind", str(undoKindName(s.kind))}, {"pairs", ps}});
        }
        j["steps"] = steps;
    }
    // dump() throws on text that is not valid UTF-8; append() then writes nothing and reports
    // failure.
    try {
        return j.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// All or nothing: a bad field anywhere gives no entry, and readAllEntries goes on with the next
// line.
std::optional<UndoJournalEntry> decodeEntry(std::string_view line) {
    try {
        json j = json::parse(line);
        if (!j.is_object()) return std::nullopt;
        UndoJournalEntry e;
        e.v = j.at("v").get<int>();
        e.id = QString::fromStdString(j.at("id").get<std::string>());
        e.event = QString::fromStdString(j.at("event").get<std::string>());
        e.name = QString::fromStdString(j.at("name").get<std::string>());
        auto kind = undoKindFromName(j.at("kind").get<std::string>());
        if (!kind) return std::nullopt;
        e.kind = *kind;
        e.pairs = pairsFrom(j.at("pairs"));
        auto ts = platform::parseIsoDate(j.at("ts").get<std::string>());
        if (!ts) return std::nullopt;
        e.ts = ts->time_since_epoch().count();
        if (j.contains("collabTxID")) e.collabTxID = QString::fromStdString(j.at("collabTxID").get<std::string>());
        if (j.contains("skipped")) {
            std::vector<QByteArray> s;
            for (const json& p : j.at("skipped")) s.push_back(journalPathFrom(p));
            e.skipped = s;
        }
        if (j.contains("steps")) {
            std::vector<UndoStep> steps;
            for (const json& s : j.at("steps")) {
                auto k = undoKindFromName(s.at("kind").get<std::string>());
                // One unknown step rejects the entry, since undoing the remaining steps alone
                // would leave the operation half undone.
                if (!k) return std::nullopt;
                steps.push_back(UndoStep{*k, pairsFrom(s.at("pairs"))});
            }
            e.steps = steps;
        }
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

UndoJournal& UndoJournal::shared() {
    // Deliberately not deleted, so the journal stays usable while other static objects are being
    // destroyed at exit.
    static UndoJournal* journal = new UndoJournal(BrindlexPaths::base() / "undo-journal.jsonl");
    return *journal;
}

UndoJournal::UndoJournal(std::filesystem::path file) : trashAction(FileOps::trashItem), file_(std::move(file)) {}

std::optional<QString> UndoJournal::record(const QString& name, UndoKind kind,
                                           const std::vector<std::pair<QByteArray, QByteArray>>& pairs,
                                           const std::optional<std::vector<UndoStep>>& steps,
                                           const std::optional<QString>& collabTxID,
                                           const std::map<QByteArray, FileIdentity>& identities,
                                           const QString& id) {
    if (pairs.empty()) return std::nullopt;
    lastFailedUndoID.reset();
    // Identities by destination path. Those in the steps replace the caller's for the same path.
    std::map<QByteArray, FileIdentity> known = identities;
    if (steps)
        for (const UndoStep& s : *steps)
            for (const UndoPair& p : s.pairs)
                if (p.identity) known[p.to] = *p.identity;
    // For trash, copy and create, an identity nobody supplied is read from disk at the
    // destination, so record() has to run while the items are still there. Other kinds get none
    // from here.
    auto measured = [&known](UndoKind k, const QByteArray& to) -> std::optional<FileIdentity> {
        if (k != UndoKind::trash && k != UndoKind::copy && k != UndoKind::create) return std::nullopt;
        auto it = known.find(to);
        if (it != known.end()) return it->second;
        return fileIdentityOf(to);
    };

    UndoJournalEntry e;
    // Recovery passes the interrupted task's id, which keeps that task from being recorded twice.
    e.id = id.isEmpty() ? QString::fromStdString(newUUID()) : id;
    e.name = name;
    e.kind = kind;
    for (const auto& [from, to] : pairs) {
        UndoPair p;
        p.from = from;
        p.to = to;
        p.identity = measured(kind, to);
        e.pairs.push_back(p);
    }
    if (steps) {
        // Set whenever steps are given, even an empty list.
        e.v = 3;
        std::vector<UndoStep> out = *steps;
        for (UndoStep& s : out)
            for (UndoPair& p : s.pairs)
                if (!p.identity) p.identity = measured(s.kind, p.to);
        e.steps = out;
    }
    e.ts = nowSeconds();
    e.collabTxID = collabTxID;
    if (!append(e)) return std::nullopt;
    return e.id;
}

bool UndoJournal::append(const UndoJournalEntry& entry) {
    std::optional<std::string> line = encodeEntry(entry);
    if (!line) return false;
    *line += '\n';
    // Comes first so that the expected size is current and the entry lands on top of lines other
    // programs added.
    syncFromDisk();
    std::int64_t expected = syncedSignature_ ? syncedSignature_->size : 0;
    bool written;
    {
        std::lock_guard<std::mutex> g(writeLock_);
        written = platform::mkdirs(file_.parent_path(), 0777).ok() && platform::appendLine(file_, *line).ok();
    }
    if (!written) {
        // A failed write may have left part of a line, so the next sync reads the file afresh.
        synced_ = false;
        return false;
    }
    applyToStack(entry);
    std::optional<DiskSignature> sig = diskSignature();
    // With 1000 bytes before and a line of 200, a size of 1200 means nobody else wrote. At 1350
    // another program's line is in the file but not in the stack, so the next sync reloads.
    if (sig && sig->size == expected + static_cast<std::int64_t>(line->size()))
        syncedSignature_ = sig;
    else
        synced_ = false;
    return true;
}

std::optional<DiskSignature> UndoJournal::diskSignature() const {
    struct ::stat st;
    if (::stat(file_.c_str(), &st) != 0) return std::nullopt;
    return DiskSignature{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void UndoJournal::syncFromDisk() {
    if (!intentsChecked_) {
        // Set before the call: recovery records entries through append(), which comes back here
        // and would otherwise start the recovery again.
        intentsChecked_ = true;
        recoverInterruptedTasks(*this);
    }
    // Taken before the file is read. A line added during the read then makes this signature out of
    // date and brings another reload, instead of being missed.
    std::optional<DiskSignature> sig = diskSignature();
    // Two absent signatures are equal as well, so a journal that still does not exist is not read
    // again.
    if (synced_ && sig == syncedSignature_) return;
    ++fullReloadCount_;
    undoableStack_ = undoableEntries(readAllEntries());
    undoableIDs_.clear();
    for (const auto& e : undoableStack_) undoableIDs_.insert(e.id);
    syncedSignature_ = sig;
    synced_ = true;
}

std::vector<UndoJournalEntry> UndoJournal::readAllEntries() const {
    std::vector<UndoJournalEntry> out;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return out;
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string all = buf.str();
    std::size_t start = 0;
    while (start < all.size()) {
        // The last line may lack its newline; it is decoded like the others and skipped if it was
        // cut short.
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        if (end > start)
            if (auto e = decodeEntry(std::string_view(all).substr(start, end - start))) out.push_back(std::move(*e));
        start = end + 1;
    }
    return out;
}

std::vector<UndoJournalEntry> UndoJournal::undoableEntries(const std::vector<UndoJournalEntry>& entries) {
    // For the lines A applied, B applied, A undone, the last positions are A=2 and B=1, so just B
    // is kept. If A is applied again, it comes after B.
    std::map<QString, std::size_t> last;
    for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].id] = i;
    std::vector<std::size_t> kept;
    for (const auto& [id, i] : last)
        if (entries[i].event == QLatin1String("applied")) kept.push_back(i);
    // The map is ordered by id; sorting the positions restores file order, with the newest entry
    // last.
    std::sort(kept.begin(), kept.end());
    std::vector<UndoJournalEntry> out;
    out.reserve(kept.size());
    for (std::size_t i : kept) out.push_back(entries[i]);
    return out;
}

// Does for one new line what undoableEntries does for the whole file; the two must agree, or the
// stack would change at the next reload.
void UndoJournal::applyToStack(const UndoJournalEntry& entry) {
    // The set spares a search of the stack for ids that are not on it.
    if (undoableIDs_.erase(entry.id)) {
        for (auto it = undoableStack_.rbegin(); it != undoableStack_.rend(); ++it)
            if (it->id == entry.id) {
                // A reverse iterator's base() points one past its element, so the next one's
                // base() is the element itself.
                undoableStack_.erase(std::next(it).base());
                break;
            }
    }
    if (entry.event == QLatin1String("applied")) {
        undoableStack_.push_back(entry);
        undoableIDs_.insert(entry.id);
    }
}

std::map<QByteArray, QByteArray> UndoJournal::trashOrigins(const std::vector<QByteArray>& trashed,
                                                          const std::vector<UndoJournalEntry>& entries) {
    struct Origin {
        QByteArray from;
        std::optional<FileIdentity> identity;
        std::int64_t ts = 0;
    };
    std::map<QByteArray, Origin> index;
    for (const UndoJournalEntry& e : undoableEntries(entries)) {
        auto add = [&](const std::vector<UndoPair>& pairs) {
            // Entries come oldest first, so when a Trash path was used again the newest one wins.
            for (const UndoPair& p : pairs) index[pathKey(p.to)] = Origin{p.from, p.identity, e.ts};
        };
        // When there are steps, the trash steps are used and the entry's own pairs are ignored.
        if (!e.steps) {
            if (e.kind == UndoKind::trash) add(e.pairs);
        } else {
            for (const UndoStep& s : *e.steps)
                if (s.kind == UndoKind::trash) add(s.pairs);
        }
    }
    std::map<QByteArray, QByteArray> out;
    for (const QByteArray& url : trashed) {
        auto it = index.find(pathKey(url));
        if (it == index.end()) continue;
        const Origin& o = it->second;
        if (o.identity) {
            // A name in the Trash can be reused by another item, so the path counts only if the
            // same object is still there.
            auto now = fileIdentityOf(url);
            if (now && *now == *o.identity) out[url] = o.from;
            continue;
        }
        // The date the item was added to the Trash: its DeletionDate.
        auto trash = platform::trashHolding(std::filesystem::path(url.toStdString()));
        if (!trash) continue;
        // The Trash keeps a record beside the item's folder: "a.txt" is described by
        // "a.txt.trashinfo".
        QFile info(QString::fromStdString(
            (trash->info() / (std::filesystem::path(url.toStdString()).filename().string() + ".trashinfo")).string()));
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("DeletionDate=")) continue;
            // "DeletionDate=" is 13 characters long. The date carries no zone and is read as local
            // time.
            QDateTime added = QDateTime::fromString(QString::fromLatin1(line.mid(13).trimmed()), Qt::ISODate);
            // Allows 60 seconds between the two clocks' readings: for an entry at 1000, a deletion
            // at 1060 still matches, while one at 1061 counts as a later item of the same name.
            if (added.isValid() && added.toSecsSinceEpoch() <= o.ts + 60) out[url] = o.from;
        }
    }
    return out;
}

std::optional<UndoableRecord> UndoJournal::peekUndoable() {
    syncFromDisk();
    if (undoableStack_.empty()) return std::nullopt;
    // Refers into the stack, so everything needed is copied into the result before anything can
    // change the stack.
    const UndoJournalEntry& e = undoableStack_.back();
    UndoableRecord r;
    r.id = e.id;
    r.name = e.name;
    r.kind = e.kind;
    r.collabTxID = e.collabTxID;
    // Keys the details by destination path. Steps are visited after the entry's own pairs, so a
    // step's value replaces the pair's for the same path.
    auto visit = [&r](const UndoPair& p) {
        if (p.identity) r.identities[p.to] = *p.identity;
        if (p.size) r.sizes[p.to] = *p.size;
        if (p.mtime) r.mtimes[p.to] = *p.mtime;
        // Needs both lists, as one alone does not describe a change.
        if (p.tagsBefore && p.tagsAfter) r.tagChanges[p.to] = TagChange{*p.tagsBefore, *p.tagsAfter};
    };
    for (const UndoPair& p : e.pairs) {
        visit(p);
        r.pairs.emplace_back(p.from, p.to);
    }
    // Left unset for an entry without steps, so the caller can tell it from one with an empty
    // list.
    if (e.steps) {
        std::vector<UndoableRecord::Step> steps;
        for (const UndoStep& s : *e.steps) {
            UndoableRecord::Step step{s.kind, {}};
            for (const UndoPair& p : s.pairs) {
                visit(p);
                step.pairs.emplace_back(p.from, p.to);
            }
            steps.push_back(step);
        }
        r.steps = steps;
    }
    return r;
}

}  // namespace brindlex
