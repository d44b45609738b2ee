// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the content index's rows in step with the files: the change test,
// writing one file's row, deleting by folder, pruning after a full pass,
// emptying and counting. Every write keeps `documents` and the word table
// in step in one IMMEDIATE transaction (a full-text row goes before its
// document row changes and comes back after it is written), and gives the
// pair thread the same rows for the pair file (pairstore.h).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "brindlex/loc.h"
#include "index/indexdb.h"
#include "index/pairstore.h"
#include "platform/text.h"

namespace brindlex {

namespace {

constexpr std::size_t kShortLimit = 5000;
constexpr std::size_t kLongLimit = 50000;

bool hasShortLimit(std::string_view extensionName) {
    static const std::unordered_set<std::string> shortOnes{"json", "jsonl", "ndjson", "log", "csv",
                                                           "tsv",  "xml",   "sql",    "plist", "har"};
    std::string lower(extensionName);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return shortOnes.count(lower) != 0;
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string columnText(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

}  // namespace

std::string ContentIndexDatabase::cutText(std::string_view text, std::string_view extensionName) {
    const std::size_t limit = hasShortLimit(extensionName) ? kShortLimit : kLongLimit;
    if (text.size() <= limit) return std::string(text);
    return platform::firstGraphemes(text, limit);
}

std::vector<std::int64_t> ContentIndexDatabase::ids(std::string_view sql, const std::vector<std::string>& bindings) {
    sqlite3_stmt* st = prepare(sql);
    for (std::size_t i = 0; i < bindings.size(); ++i) bindText(st, static_cast<int>(i + 1), bindings[i]);
    std::vector<std::int64_t> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    // An error is not the end of the rows: a caller that took it so would
    // report a deletion that never happened.
    if (rc != SQLITE_DONE) failStatement(st);
    sqlite3_finalize(st);
    return out;
}

std::optional<std::int64_t> ContentIndexDatabase::documentID(const std::string& path) {
    CachedUse q(*this, "SELECT id FROM documents WHERE path = ?1");
    q.text(1, path);
    if (!q.row()) return std::nullopt;
    return sqlite3_column_int64(q.st, 0);
}

void ContentIndexDatabase::rollbackQuietly() {
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void ContentIndexDatabase::deleteFtsRow(std::int64_t id) {
    if (ftsAvailable_) {
        CachedUse q(*this, "DELETE FROM content_fts WHERE rowid = ?");
        sqlite3_bind_int64(q.st, 1, id);
        q.done();
    }
    // The pair table is contentless: its row goes with the values it was
    // written with, which are the row's until it changes.
    if (pairs_ && id < pairCursor_) {
        CachedUse q(*this, "SELECT name, text FROM main.documents WHERE id = ?");
        sqlite3_bind_int64(q.st, 1, id);
        if (q.row()) pairs_->remove(id, columnText(q.st, 0), columnText(q.st, 1));
    }
}

void ContentIndexDatabase::beginWrite(bool emptying) {
    requireConnection();
    execSQL(db_, "BEGIN IMMEDIATE");
    pairCursor_ = 0;
    if (pairs_ && !pairs_->usable() &&
        (emptying || std::chrono::steady_clock::now() - pairsRemadeAt_ > std::chrono::seconds(30))) {
        // A pair file that failed (a full disk, a damaged page) is made
        // again; until then searches scan.
        execSQL(db_, "ROLLBACK");
        closePairs();
        removeDatabaseFiles(pairFileOf(file_));
        openPairs();
        ++replacements_;
        execSQL(db_, "BEGIN IMMEDIATE");
    }
    if (pairs_) pairCursor_ = pairs_->begin();
}

void ContentIndexDatabase::commitWrite() {
    requireConnection();
    CachedUse bump(*this, "UPDATE main.pair_mark SET generation = generation + 1 RETURNING file, generation");
    if (!bump.row()) bump.fail();
    const PairMark mark{sqlite3_column_int64(bump.st, 0), sqlite3_column_int64(bump.st, 1)};
    bump.done();
    pairsCommitted_ = pairs_ && pairs_->commit(mark);
    execSQL(db_, "COMMIT");  // on failure the caller abandons the write
    pairsCommitted_ = false;
    pairCursor_ = 0;
}

void ContentIndexDatabase::abandonWrite() {
    rollbackQuietly();
    if (pairs_ && pairsCommitted_) {
        // The pair file has this batch and this file has not: its pairs are
        // made again.
        PairMark now;
        try {
            now = readMark();
        } catch (const ContentIndexError&) {
        }
        pairs_->restart(now);
    } else if (pairs_) {
        pairs_->rollback();
    }
    pairsCommitted_ = false;
    pairCursor_ = 0;
}

void ContentIndexDatabase::insertFtsRow(std::int64_t id, const std::string& name, std::string_view text,
                                        const std::vector<std::uint32_t>* textPairs, std::string* ownedText) {
    if (ftsAvailable_) {
        CachedUse q(*this, "INSERT INTO content_fts(rowid, name, text) VALUES (?, ?, ?)");
        sqlite3_bind_int64(q.st, 1, id);
        q.text(2, name);
        q.text(3, text);
        q.done();
    }
    // The pair table's tokenizer takes the text's pairs worked out ahead;
    // it compares the bytes, so a text that differs is read as before. The
    // pair thread writes while the rest of the batch is written here.
    if (pairs_ && id < pairCursor_)
        pairs_->insert(id, name, text, textPairs, ownedText ? std::move(*ownedText) : std::string());
}

bool ContentIndexDatabase::needsIndexing(const std::string& path, double modified, std::int64_t size) {
    migrateLegacyIfNeeded();
    CachedUse q(*this, "SELECT modified, size FROM documents WHERE path = ? LIMIT 1");
    q.text(1, path);
    bool needs = true;
    if (sqlite3_step(q.st) == SQLITE_ROW) {
        const double storedModified = sqlite3_column_double(q.st, 0);
        const std::int64_t storedSize = sqlite3_column_int64(q.st, 1);
        needs = std::fabs(storedModified - modified) > 0.001 || storedSize != size;
    }
    return needs;
}

void ContentIndexDatabase::writeRow(const ContentIndexDocument& doc) {
    std::string cut;
    std::string_view text = doc.text;
    if (!doc.textPairs) text = cut = cutText(doc.text, doc.extensionName);
    // The row's fields after its path, in the order both statements name them.
    auto bindFields = [&](CachedUse& q, int first) {
        q.text(first, doc.name);
        q.text(first + 1, doc.directory);
        q.text(first + 2, doc.extensionName);
        sqlite3_bind_double(q.st, first + 3, doc.modified);
        sqlite3_bind_int64(q.st, first + 4, doc.size);
        q.text(first + 5, doc.source);
        q.text(first + 6, text);
        sqlite3_bind_double(q.st, first + 7, nowSeconds());
    };
    std::optional<std::int64_t> id = documentID(doc.path);
    if (id) {
        deleteFtsRow(*id);
        CachedUse q(*this,
                    "UPDATE documents SET name = ?, directory = ?, extension = ?, modified = ?, size = ?,\n"
                    "                     source = ?, text = ?, indexed_at = ?\n"
                    "WHERE id = ?");
        bindFields(q, 1);
        sqlite3_bind_int64(q.st, 9, *id);
        q.done();
    } else {
        CachedUse q(*this,
                    "INSERT INTO documents\n"
                    "(path, name, directory, extension, modified, size, source, text, indexed_at)\n"
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.text(1, doc.path);
        bindFields(q, 2);
        q.done();
        id = sqlite3_last_insert_rowid(db_);
    }
    insertFtsRow(*id, doc.name, text, doc.textPairs ? &*doc.textPairs : nullptr, doc.textPairs ? nullptr : &cut);
}

void ContentIndexDatabase::upsert(const ContentIndexDocument& doc) { upsertMany({doc}); }

void ContentIndexDatabase::upsertMany(const std::vector<ContentIndexDocument>& docs) {
    migrateLegacyIfNeeded();
    if (docs.empty()) return;
    beginWrite();
    try {
        for (std::size_t i = 0; i < docs.size(); ++i) {
            if (i > 0 && betweenRows_) betweenRows_();
            writeRow(docs[i]);
        }
        commitWrite();
    } catch (...) {
        abandonWrite();
        throw;
    }
}

void ContentIndexDatabase::deleteDocuments(const std::vector<std::int64_t>& list) {
    if (list.empty()) return;
    beginWrite();
    try {
        for (std::int64_t id : list) {
            if (id != list.front() && betweenRows_) betweenRows_();
            deleteFtsRow(id);
            CachedUse q(*this, "DELETE FROM documents WHERE id = ?");
            sqlite3_bind_int64(q.st, 1, id);
            q.done();
        }
        commitWrite();
    } catch (...) {
        abandonWrite();
        throw;
    }
}

void ContentIndexDatabase::removeSubtree(const std::string& path) {
    migrateLegacyIfNeeded();
    for (;;) {
        const auto batch = ids(
            "SELECT id FROM documents\n"
            "WHERE path = ?1 OR (path >= ?2 AND path < ?3)\n"
            "LIMIT 200",
            {path, path + "/", path + "0"});
        if (batch.empty()) return;
        deleteDocuments(batch);
    }
}

void ContentIndexDatabase::prune(const std::vector<std::string>& roots, const std::unordered_set<std::string>& keeping) {
    migrateLegacyIfNeeded();
    std::vector<std::string> stale;
    std::int64_t counted = 0;
    {
        sqlite3_stmt* st = prepare("SELECT path FROM documents");
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++counted;
            if (sqlite3_column_type(st, 0) == SQLITE_NULL) continue;
            const std::string path = columnText(st, 0);
            const bool under = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
                return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                        path[root.size()] == '/');
            });
            if (under && !keeping.count(path)) stale.push_back(path);
        }
        if (rc != SQLITE_DONE) failStatement(st);
        sqlite3_finalize(st);
    }
    for (std::size_t i = 0; i < stale.size(); i += 500) {
        std::vector<std::int64_t> chunk;
        for (std::size_t j = i; j < std::min(stale.size(), i + 500); ++j) {
            const auto found = ids("SELECT id FROM documents WHERE path = ?1", {stale[j]});
            chunk.insert(chunk.end(), found.begin(), found.end());
        }
        deleteDocuments(chunk);
    }
    if (counted > 0 && static_cast<double>(stale.size()) / static_cast<double>(counted) > 0.1) {
        requireConnection();
        checkpoint();
        execSQL(db_, "PRAGMA incremental_vacuum");
        checkpoint();
        return;
    }
    // The end of a full pass: a log copied on the worker, which a pass lets
    // grow to its limit (walcheckpointer.h), goes into the file and is
    // emptied.
    if (checkpointer_) {
        requireConnection();
        checkpoint();
    }
}

void ContentIndexDatabase::reset() {
    migrateLegacyIfNeeded();
    requireConnection();
    try {
        beginWrite(true);
        try {
            if (ftsAvailable_) execSQL(db_, "INSERT INTO content_fts(content_fts) VALUES('delete-all')");
            if (pairs_) pairs_->removeAll();
            execSQL(db_, "DELETE FROM documents");
            commitWrite();
        } catch (...) {
            abandonWrite();
            throw;
        }
    } catch (const ContentIndexError& e) {
        // On a full disk the delete cannot even be logged; emptying the index
        // is then done by making the file again, which frees its space.
        if (e.code() != SQLITE_FULL) throw;
        openFresh();
        return;
    }
    // Giving the space back is best effort: the rows are gone once the
    // delete committed, and a VACUUM that cannot finish (a full disk) leaves
    // the file as it was.
    checkpoint();
    dropCachedStatements();  // VACUUM wants no statement of the connection pending
    sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
    if (pairs_) pairs_->vacuum();
}

std::int64_t ContentIndexDatabase::count() {
    migrateLegacyIfNeeded();
    sqlite3_stmt* st = prepare("SELECT COUNT(*) FROM documents");
    if (sqlite3_step(st) != SQLITE_ROW) failStatement(st);
    const std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

}  // namespace brindlex
