// SPDX-License-Identifier: GPL-3.0-or-later
// The content index's database: one SQLite file holding the text of the
// indexed files, its full-text tables and the operations on them.
//
// Design notes:
//  1. One object owns the one connection to the live file, and exactly one
//     thread calls it (the index's database thread, indexstore.h). Nothing
//     here locks.
//  2. Schema version 2 (user_version): the table `documents`, the index
//     `documents_modified`, the external-content FTS5 table `content_fts`
//     over it (unicode61 words) and `pair_mark`, the mark of the last write.
//     Every pair of adjacent CJK code points is in `content_cjk`, in a file
//     of its own written on a thread of its own (pairstore.h); it only
//     narrows the substring searches of CJK queries, and the rows found are
//     always those of the plain LIKE. A pair table found in this file (an
//     earlier layout, or an older build writing here) is dropped and the
//     mark moved on, so the pair file is filled again.
//  3. Every write is one IMMEDIATE transaction in WAL mode with synchronous
//     NORMAL, so a process killed between two writes leaves the last
//     committed state; a disk that fills rolls the write back and leaves the
//     old rows readable. The pair file commits its part of a write just
//     before; files a kill left disagreeing are told apart by their marks.
//  4. A file of an older schema ("legacy") is migrated through a staging
//     copy ("….migrating") that is renamed over it; any failed step gives
//     an empty current index in its place, and the next pass refills it.
//  5. A damaged file (not a database, or a corrupt page) is mended by
//     rebuilding the full-text tables; when that is not enough the file is
//     set aside as "….corrupt" (its pair file beside it) and a fresh one is
//     made (`recoveryNote`). Either way the pairs are made again from the
//     rows.
//  6. Paths are bytes: bound as text as they are, compared byte-wise.
//  7. User text never changes SQL: every value is a bound parameter, and a
//     match expression is made only of quoted terms.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct fts5_api;
struct sqlite3_stmt;

namespace brindlex {

class WalCheckpointer;
class CjkPairStore;
struct PairMark;

// A failure of the index's database.
class ContentIndexError : public std::exception {
public:
    enum class Kind { open, query };
    ContentIndexError(Kind kind, std::string message, int sqliteCode = 0);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // SQLite's primary result code (0 when none is known).
    int code() const { return code_; }
    // The file is damaged: SQLITE_CORRUPT or SQLITE_NOTADB.
    bool damaged() const;
    // "本地索引无法打开：%@" or "本地索引读写失败：%@", localised.
    std::string description() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
    int code_;
};

// Thrown by a search whose stop token was set before it began.
struct ContentIndexCancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// One file's row as the indexing pipeline hands it over.
struct ContentIndexDocument {
    std::string path;  // bytes
    std::string name;
    std::string directory;
    std::string extensionName;
    double modified = 0;  // seconds since 1970
    std::int64_t size = 0;
    std::string source;
    std::string text;
    // Set by the pipeline, off the database thread: `text` is then already
    // cut (cutText), and these are its distinct CJK pairs as the pair
    // table's tokenizer gives them (cjkPairsOf). Without them the text is
    // cut and paired as it is written.
    std::optional<std::vector<std::uint32_t>> textPairs;
};

// One row of a search result, in database order.
struct ContentIndexSearchRow {
    std::string path;
    std::string name;
    std::string directory;
    double modified = 0;
    std::int64_t size = 0;
    std::string source;
    std::string snippet;
    bool operator==(const ContentIndexSearchRow&) const = default;
};

class ContentIndexDatabase {
public:
    // Opens (creating the folder and the file when missing) and prepares the
    // file. Throws ContentIndexError, or std::filesystem::filesystem_error
    // when the folder cannot be made.
    explicit ContentIndexDatabase(std::filesystem::path file);
    // Opens the file for reading alone, beside the connection that writes
    // it: a search's own connection (WAL lets it read the last commit while
    // a write goes on). Throws ContentIndexError when the file is missing,
    // of an older schema or unreadable. Its writes fail.
    struct ReadOnly {};
    ContentIndexDatabase(std::filesystem::path file, ReadOnly);
    ~ContentIndexDatabase();
    ContentIndexDatabase(const ContentIndexDatabase&) = delete;
    ContentIndexDatabase& operator=(const ContentIndexDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }
    bool ftsAvailable() const { return ftsAvailable_; }
    bool cjkAvailable() const { return cjkAvailable_; }
    bool legacySchema() const { return legacySchema_; }
    // Set when opening found a damaged file and mended it or set it aside
    // (a localised text for the user); empty otherwise. takeRecoveryNote()
    // reads and clears it.
    std::string takeRecoveryNote();
    // True once a damaged file was replaced by a fresh one: the caller owes
    // a full pass.
    bool replacedDamagedFile() const { return replacedDamaged_; }
    // How many times this object put another file at its path (a fresh
    // file, a migrated one); a reader of the path then opens it again.
    std::uint64_t replacements() const { return replacements_; }

    // Migrates a legacy file; does nothing for a current one.
    void migrateLegacyIfNeeded();

    // Document maintenance.
    bool needsIndexing(const std::string& path, double modified, std::int64_t size);
    void upsert(const ContentIndexDocument& doc);
    // Several rows in one transaction: all written, or none.
    void upsertMany(const std::vector<ContentIndexDocument>& docs);
    // Called between two rows that one transaction writes (upsertMany, the
    // deletes of removeSubtree and prune), inside the transaction: it may
    // run statements that only read, such as a search.
    void setBetweenRows(std::function<void()> hook) { betweenRows_ = std::move(hook); }
    // Copies the write-ahead log into the file on a thread of its own
    // (walcheckpointer.h) rather than in the commits of this connection,
    // from now on and for every file this object opens later.
    void checkpointOnWorker();
    // Copies the whole log into the file and empties it (waiting for the
    // worker's copy in progress); false when a reader kept it.
    bool checkpoint();
    // Helpers a search ranks its full-text matches on, `count` ranges of
    // rows at once, each on a read-only connection of its own: `run` runs
    // job i on helper i, waits for them all and throws the first error. The
    // rows and their order are those of one statement: bm25 takes its row
    // count and each term's frequency from the whole table, whatever the
    // range, and ties go by row id in the merge as in the statement.
    using ReadJob = std::function<void(ContentIndexDatabase&)>;
    void setRankHelpers(std::size_t count, std::function<void(std::vector<ReadJob>&)> run) {
        helperCount_ = count;
        runOnHelpers_ = std::move(run);
    }
    void removeSubtree(const std::string& path);
    void prune(const std::vector<std::string>& roots, const std::unordered_set<std::string>& keeping);
    void reset();
    std::int64_t count();

    // Search: the rows for a query, at most `limit`; an empty list for an
    // empty query. A stop request interrupts the running statement, which
    // then gives the rows read so far. Throws ContentIndexCancelled when
    // `stop` is already set on entry.
    std::vector<ContentIndexSearchRow> search(std::string_view query, int limit, std::stop_token stop = {});

    // Mends a damaged file: rebuilds the full-text tables, and when the file
    // is still unreadable sets it aside as "….corrupt" and opens a fresh
    // one. Returns false when even the fresh file cannot be made.
    bool recover();

    // The raw connection, for tests. The pair file is attached read-only
    // as "cjk".
    sqlite3* handle() const { return db_; }
    // Waits until the pair table holds every row and is in step with this
    // file; false on timeout or when the pair file cannot be written.
    bool waitForPairs(std::chrono::milliseconds timeout);

    // The text limit of one stored document: 5000 characters for data and
    // log formats, 50000 otherwise; a text within the limit in bytes is kept.
    static std::string cutText(std::string_view text, std::string_view extensionName);

private:
    sqlite3_stmt* prepare(std::string_view sql);
    void bindText(sqlite3_stmt* st, int index, std::string_view text);
    // The statements a write runs for every row, prepared once for the
    // connection (a full pass runs a handful per file). `sql` is a string
    // literal and keys the cache by address. A cached statement is used
    // through a CachedUse, which resets it and clears its bindings after:
    // they are bound without a copy and never outlive their values.
    sqlite3_stmt* cached(const char* sql);
    struct CachedUse {
        ContentIndexDatabase& db;
        sqlite3_stmt* st;
        CachedUse(ContentIndexDatabase& d, const char* sql) : db(d), st(d.cached(sql)) {}
        ~CachedUse();
        CachedUse(const CachedUse&) = delete;
        CachedUse& operator=(const CachedUse&) = delete;
        void text(int index, std::string_view value);  // bound without a copy
        void done();                                     // steps to the end; throws its error
        bool row();                                      // steps once: true on a row; throws an error
        [[noreturn]] void fail();
    };
    void dropCachedStatements();
    void stepDone(sqlite3_stmt* st);
    // Finalises a statement whose step failed and throws its error.
    [[noreturn]] void failStatement(sqlite3_stmt* st);
    [[noreturn]] void throwQuery();
    void requireConnection() const;
    std::vector<std::int64_t> ids(std::string_view sql, const std::vector<std::string>& bindings);
    std::optional<std::int64_t> documentID(const std::string& path);
    void deleteDocuments(const std::vector<std::int64_t>& ids);
    void writeRow(const ContentIndexDocument& doc);  // inside a transaction
    void deleteFtsRow(std::int64_t id);
    // A write transaction over both files: BEGIN IMMEDIATE here and a batch
    // of the pair file; the commit writes the new mark in both, the pair
    // file first.
    // `emptying` (a reset): a pair file that failed is made again at once,
    // otherwise at most every 30 seconds.
    void beginWrite(bool emptying = false);
    void commitWrite();
    void abandonWrite();
    void openPairs();
    void closePairs();
    PairMark readMark();
    // True when, in the read transaction the caller holds, the pair table
    // is whole and its mark is this file's.
    bool pairsInStep();
    // True when the pair table holds every row of its mark (it may still
    // lag this file's by a commit).
    bool pairsWhole();
    // `ownedText`, when given, holds `text` and may be taken by the pair
    // thread.
    void insertFtsRow(std::int64_t id, const std::string& name, std::string_view text,
                      const std::vector<std::uint32_t>* textPairs = nullptr, std::string* ownedText = nullptr);
    void rollbackQuietly();
    void prepareFile();
    void openWriter();
    void openFresh();
    void closeConnection();
    std::vector<ContentIndexSearchRow> ftsRows(const std::string& match, int limit);
    std::vector<ContentIndexSearchRow> rankedOnHelpers(const std::string& match, int limit, std::int64_t low,
                                                       std::int64_t high);
    std::vector<ContentIndexSearchRow> likeSearch(const std::vector<std::string>& terms, int limit,
                                                  const std::string& query);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    bool ftsAvailable_ = false;
    bool cjkAvailable_ = false;     // the pair file is attached
    bool narrowWithPairs_ = false;  // during a CJK search: the pairs are in step
    bool legacySchema_ = false;
    bool replacedDamaged_ = false;
    std::string recoveryNote_;
    std::function<void()> betweenRows_;
    std::size_t helperCount_ = 0;
    std::function<void(std::vector<ReadJob>&)> runOnHelpers_;
    const std::stop_token* searchStop_ = nullptr;  // during a search
    std::uint64_t replacements_ = 0;
    std::vector<std::pair<const char*, sqlite3_stmt*>> cache_;
    std::unique_ptr<WalCheckpointer> checkpointer_;
    std::unique_ptr<CjkPairStore> pairs_;
    std::int64_t pairCursor_ = 0;  // during a write: rows below it have their pairs written
    bool pairsCommitted_ = false;  // during a commit: the pair file's is done
    std::chrono::steady_clock::time_point pairsRemadeAt_{};
};

// Helpers on a connection.
void execSQL(sqlite3* db, const char* sql);
bool tableExists(sqlite3* db, const char* name);
int userVersion(sqlite3* db);
// Opens a connection as the live file wants it (busy timeout, WAL,
// incremental auto-vacuum on a new file) and registers the pair tokenizer
// and the excerpt function.
sqlite3* openContentDatabase(const std::filesystem::path& file, bool readOnly = false);
struct SchemaState {
    bool fts = false;
    bool cjk = false;
};
// Creates what is missing of the current schema; a full-text table made
// over existing rows is rebuilt at once.
SchemaState createSchema(sqlite3* db);
// Removes F, F-wal, F-shm and F-journal; missing ones are passed over.
void removeDatabaseFiles(const std::filesystem::path& file);
// The same for the index file and its pair file (pairstore.h).
void removeIndexFiles(const std::filesystem::path& file);
// The connection's FTS5 interface, or null when FTS5 is missing.
fts5_api* fts5ApiOf(sqlite3* db);
// Registers the "brindlex_cjk" FTS5 tokenizer on a connection; false when
// FTS5 is missing.
bool registerCjkTokenizer(sqlite3* db);
// The distinct pairs of a text in the order the pair table's tokenizer gives
// them for a document, as byte offsets: begin, end, begin, end...
std::vector<std::uint32_t> cjkPairsOf(std::string_view utf8);
// While it lives, the pair tokenizer of this thread gives a document whose
// text is `utf8` (the same bytes) the pairs listed instead of reading it.
class CjkPairsAhead {
public:
    CjkPairsAhead(std::string_view utf8, const std::vector<std::uint32_t>* pairs);
    ~CjkPairsAhead();
    CjkPairsAhead(const CjkPairsAhead&) = delete;
    CjkPairsAhead& operator=(const CjkPairsAhead&) = delete;
};
// Registers "brindlex_excerpt", the FTS5 auxiliary function that gives what
// snippet() gives for the same arguments without its cost for rows with many
// hits; false when FTS5 is missing.
bool registerExcerptFunction(sqlite3* db);

// The pieces of a search, for tests.
bool isCJKCodePoint(char32_t c);
// Calls `pair` with the byte range [begin, end) of every two adjacent CJK
// code points of the text, in order, until it returns false; false then.
bool forEachCJKPair(std::string_view utf8, const std::function<bool(std::size_t begin, std::size_t end)>& pair);
// The user-facing text of an error of the index (ContentIndexError's
// description, else the exception's own text).
std::string describeIndexError(std::exception_ptr error);
bool containsCJK(std::string_view utf8);
std::string ftsTerm(std::string_view token);
std::string ftsMatchExpression(std::string_view query);
std::vector<std::string> cjkBigrams(std::string_view query);
std::string makeSnippet(std::string_view text, std::string_view query);
// The match expression over content_cjk that narrows the rows a set of LIKE
// terms can match: each term's adjacent CJK code-point pairs ANDed, the
// terms ORed. Empty when some term holds no pair (it cannot be narrowed).
std::string cjkNarrowingExpression(const std::vector<std::string>& terms);
// The query trimmed of white space at both ends, then without NUL bytes.
std::string normalizedQuery(std::string_view query);

}  // namespace brindlex
