// SPDX-License-Identifier: GPL-3.0-or-later
// The undo journal: "undo-journal.jsonl" in the base folder, one compact
// JSON object a line, only ever appended to. An "applied" line records an
// operation; a later line with the same id ("undone", or any other event)
// closes it. The journal object keeps the stack of entries that can still
// be undone and notices by a cheap signature of the file (size and
// modification time) when anything else appended, and then reads it again.
//
// Invariants:
//  - every line goes in with platform::appendLine (O_APPEND|O_CREAT, one
//    write, a line feed first when the file ends in a torn line), so a
//    failed or short write never glues onto the next record and two writers
//    never lose each other's lines;
//  - a line that does not decode is skipped, the others count;
//  - every path is recorded as its bytes, in the lossless path text of the
//    state files (journalPath): a name that is not UTF-8 is undone as
//    itself, never as another item spelt with replacement characters;
//  - the stack equals what undoableEntries() makes of the whole file.
// Main thread only, except the undo run's work (undorun.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include "fileops/records.h"

namespace brindlex {

struct UndoJournalEntry {
    int v = 2;
    QString id;
    QString event = QStringLiteral("applied");
    QString name;
    UndoKind kind = UndoKind::move;
    std::vector<UndoPair> pairs;
    std::int64_t ts = 0;  // seconds since 1970, UTC
    std::optional<QString> collabTxID;
    std::optional<std::vector<QByteArray>> skipped;
    std::optional<std::vector<UndoStep>> steps;
    bool operator==(const UndoJournalEntry&) const = default;
};

// One pair as the journal writes it, and back (throws on a pair that does
// not decode); the intent records of tasks use the same form.
nlohmann::json pairToJson(const UndoPair& pair);
UndoPair pairFromJson(const nlohmann::json& j);

// A path as the journal and the intent records write it: the lossless path
// text of the state files (a UTF-8 path as it is, any other as "%" and its
// escaped bytes), so that lines written before it read as they did.
std::string journalPath(const QByteArray& path);
QByteArray journalPathFrom(const nlohmann::json& j);

// An entry's name as the user reads it: entries store the key of their name
// (LqKey) and show it in the language of the moment; a name stored before
// that, already in a language, shows as stored. A key with a count
// ("改名（%lld 个）") is stored with its count filled in (undoNameKey) and
// shown with the same count.
QString shownUndoName(const QString& stored);
// The stored name of a counted key: the key with "%lld" filled in, in the
// key's own language.
QString undoNameKey(std::string_view key, long long count);

// One line without its line feed.
std::optional<std::string> encodeEntry(const UndoJournalEntry& entry);
std::optional<UndoJournalEntry> decodeEntry(std::string_view line);
std::optional<UndoKind> undoKindFromName(std::string_view name);

struct DiskSignature {
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool operator==(const DiskSignature&) const = default;
};

struct TagChange {
    QStringList before, after;
    bool operator==(const TagChange&) const = default;
};

// What the next undo reverses.
struct UndoableRecord {
    QString id;
    QString name;
    UndoKind kind = UndoKind::move;
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    std::optional<QString> collabTxID;
    struct Step {
        UndoKind kind = UndoKind::move;
        std::vector<std::pair<QByteArray, QByteArray>> pairs;
    };
    std::optional<std::vector<Step>> steps;
    std::map<QByteArray, FileIdentity> identities;
    std::map<QByteArray, std::int64_t> sizes;
    std::map<QByteArray, std::int64_t> mtimes;
    std::map<QByteArray, TagChange> tagChanges;
};

class UndoJournal {
public:
    // The journal of the base folder.
    static UndoJournal& shared();
    explicit UndoJournal(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Records an operation; the new entry's id, or nothing when nothing was
    // written (no pairs, a failed write). `id`
    // names the entry (a task's intent record); a new one when empty.
    std::optional<QString> record(const QString& name, UndoKind kind,
                                  const std::vector<std::pair<QByteArray, QByteArray>>& pairs,
                                  const std::optional<std::vector<UndoStep>>& steps,
                                  const std::optional<QString>& collabTxID,
                                  const std::map<QByteArray, FileIdentity>& identities, const QString& id = {});
    bool append(const UndoJournalEntry& entry);
    // The first call of a process also turns the intent records of tasks
    // that were interrupted (killed, power lost) into entries.
    void syncFromDisk();
    std::vector<UndoJournalEntry> readAllEntries() const;
    static std::vector<UndoJournalEntry> undoableEntries(const std::vector<UndoJournalEntry>& entries);
    void applyToStack(const UndoJournalEntry& entry);
    std::optional<DiskSignature> diskSignature() const;
    // Items in a Trash mapped to the places they were trashed from.
    static std::map<QByteArray, QByteArray> trashOrigins(const std::vector<QByteArray>& trashed,
                                                        const std::vector<UndoJournalEntry>& entries);

    // The entry that the next undo reverses, or nothing.
    std::optional<UndoableRecord> peekUndoable();

    const std::vector<UndoJournalEntry>& undoableStack() const { return undoableStack_; }
    int fullReloadCount() const { return fullReloadCount_; }
    bool synced() const { return synced_; }

    // Moves an item to the Trash in the undo of copies and created items.
    std::function<OpResult<QByteArray>(const QByteArray&)> trashAction;
    bool isUndoing = false;
    std::optional<QString> lastFailedUndoID;

private:
    std::filesystem::path file_;
    std::mutex writeLock_;  // every write, one at a time, in call order
    std::vector<UndoJournalEntry> undoableStack_;
    std::set<QString> undoableIDs_;
    bool synced_ = false;
    bool intentsChecked_ = false;
    std::optional<DiskSignature> syncedSignature_;
    int fullReloadCount_ = 0;
};

}  // namespace brindlex
