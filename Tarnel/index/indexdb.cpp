// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, the schema, migration and recovery of the content index's
// database (the design notes are in indexdb.h).
#include "index/indexdb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "brindlex/loc.h"
#include "index/pairstore.h"
#include "index/walcheckpointer.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {

const char* const kDocumentsSQL =
    "CREATE TABLE IF NOT EXISTS documents (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    path TEXT NOT NULL UNIQUE,\n"
    "    name TEXT NOT NULL,\n"
    "    directory TEXT NOT NULL,\n"
    "    extension TEXT NOT NULL,\n"
    "    modified REAL NOT NULL,\n"
    "    size INTEGER NOT NULL,\n"
    "    source TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    indexed_at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS documents_modified ON documents(modified);";

const char* const kFtsSQL =
    "CREATE VIRTUAL TABLE IF NOT EXISTS content_fts USING fts5(\n"
    "    name,\n"
    "    text,\n"
    "    content='documents',\n"
    "    content_rowid='id',\n"
    "    tokenize='unicode61 remove_diacritics 2'\n"
    ");";

// The mark of the last write (pairstore.h): a random number for the file
// and a generation that every write transaction moves on.
const char* const kMarkSQL =
    "CREATE TABLE IF NOT EXISTS pair_mark (file INTEGER NOT NULL, generation INTEGER NOT NULL);\n"
    "INSERT INTO pair_mark SELECT abs(random() >> 1) + 1, 0 WHERE NOT EXISTS (SELECT 1 FROM pair_mark);";

const char* const kStagingFtsSQL =
    "CREATE VIRTUAL TABLE content_fts USING fts5(\n"
    "    name, text, content='documents', content_rowid='id', tokenize='unicode61 remove_diacritics 2'\n"
    ");";

// The staging copy is made with the live definitions less "IF NOT EXISTS".
std::string stagingDocumentsSQL() {
    std::string sql = kDocumentsSQL;
    for (std::size_t at; (at = sql.find("IF NOT EXISTS ")) != std::string::npos;) sql.erase(at, 14);
    return sql;
}

constexpr int kSchemaVersion = 2;
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;

// A failed step of a migration; it leads to the fallback, never to the caller.
struct MigrationFailure {
    std::string description;
};

fs::path withSuffix(const fs::path& file, const char* suffix) {
    fs::path p = file;
    p += suffix;
    return p;
}

bool documentsHasRows(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM documents LIMIT 1", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const bool any = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return any;
}

// Creates one full-text table when missing; a new table over existing rows
// is rebuilt, so that its deletes find the tokens they remove. False when
// the table cannot be made (FTS5 or our tokenizer missing).
bool createFullTextTable(sqlite3* db, const char* name, const char* sql) {
    const bool existed = tableExists(db, name);
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (!existed && documentsHasRows(db)) {
        const std::string rebuild = std::string("INSERT INTO ") + name + "(" + name + ") VALUES('rebuild')";
        execSQL(db, rebuild.c_str());
    }
    return true;
}

std::uint64_t fileSizeOrZero(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void syncFile(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// ---- errors ----

ContentIndexError::ContentIndexError(Kind kind, std::string message, int sqliteCode)
    : kind_(kind), message_(std::move(message)), code_(sqliteCode & 0xff) {}

bool ContentIndexError::damaged() const { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }

std::string ContentIndexError::description() const {
    return kind_ == Kind::open ? L("本地索引无法打开：%@", message_) : L("本地索引读写失败：%@", message_);
}

std::string describeIndexError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ContentIndexError& err) {
        return err.description();
    } catch (const std::exception& err) {
        return err.what();
    } catch (...) {
        return L("未知 SQLite 错误");
    }
}

// ---- helpers on a connection ----

void execSQL(sqlite3* db, const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc == SQLITE_OK) return;
    std::string message = err ? err : (db ? sqlite3_errmsg(db) : L("未知 SQLite 错误"));
    sqlite3_free(err);
    throw ContentIndexError(ContentIndexError::Kind::query, std::move(message), rc);
}

bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = ? LIMIT 1", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw ContentIndexError(ContentIndexError::Kind::query, sqlite3_errmsg(db), rc);
    }
    sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
    const int step = sqlite3_step(st);
    sqlite3_finalize(st);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw ContentIndexError(ContentIndexError::Kind::query, sqlite3_errmsg(db), step);
    return step == SQLITE_ROW;
}

int userVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw ContentIndexError(ContentIndexError::Kind::query, sqlite3_errmsg(db), rc);
    }
    const int step = sqlite3_step(st);
    const int v = step == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw ContentIndexError(ContentIndexError::Kind::query, sqlite3_errmsg(db), step);
    return v;
}

sqlite3* openContentDatabase(const fs::path& file, bool readOnly) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI : kOpenFlags,
                                   nullptr);
    if (rc != SQLITE_OK || !db) {
        std::string message = db ? sqlite3_errmsg(db) : L("sqlite3_open_v2 失败");
        if (db) sqlite3_close_v2(db);
        throw ContentIndexError(ContentIndexError::Kind::open, std::move(message), rc);
    }
    try {
        sqlite3_extended_result_codes(db, 0);
        sqlite3_busy_timeout(db, 5000);
        registerCjkTokenizer(db);
        registerExcerptFunction(db);
        if (!readOnly) {
            if (!tableExists(db, "documents") && !tableExists(db, "content_fts"))
                execSQL(db, "PRAGMA auto_vacuum=INCREMENTAL;");
            execSQL(db, "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;");
        }
        // A search reads the same few megabytes of the full-text index each
        // time (the term's pages in every segment, then again for the rank's
        // row count and for each row excerpted). With SQLite's default 2 MB
        // cache they were read from the file again at every search: a word
        // in a few files of a 1 GB index took 2 to 3 times as long.
        execSQL(db, "PRAGMA cache_size=-16384;");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

namespace {

// FTS5 writes its pending tokens out as a segment whenever they pass its
// hash size (1 MB unless set), even inside a transaction. A batch of the
// full pass holds up to 8 MB of text, and a CJK text's pairs are mostly
// distinct: at 1 MB a batch became dozens of small segments, each sorted,
// written and merged again. The setting is the table's own (its config
// row), so it is written once; a file that cannot be written keeps the
// default.
constexpr int kPendingTokenBytes = 16 << 20;

void keepBatchesPending(sqlite3* db, const std::string& table) {
    const std::string wanted = std::to_string(kPendingTokenBytes);
    sqlite3_stmt* st = nullptr;
    std::string current;
    if (sqlite3_prepare_v2(db, ("SELECT v FROM " + table + "_config WHERE k = 'hashsize'").c_str(), -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(st, 0);
        current = v ? reinterpret_cast<const char*>(v) : "";
    }
    sqlite3_finalize(st);
    if (current == wanted) return;
    const std::string sql = "INSERT INTO " + table + "(" + table + ", rank) VALUES('hashsize', " + wanted + ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

SchemaState createSchema(sqlite3* db) {
    execSQL(db, kDocumentsSQL);
    SchemaState s;
    execSQL(db, kMarkSQL);
    s.fts = createFullTextTable(db, "content_fts", kFtsSQL);
    s.cjk = s.fts && registerCjkTokenizer(db);
    // Files written before the pairs had a file of their own hold them in a
    // table here, and so does a file an older build wrote to since. Its rows
    // may have moved on without the mark: the table goes, and a new mark has
    // the pair file filled again from the rows.
    if (s.cjk && tableExists(db, "content_cjk")) {
        execSQL(db, "DROP TABLE content_cjk");
        execSQL(db, "UPDATE pair_mark SET file = abs(random() >> 1) + 1, generation = 0");
    }
    if (s.fts) keepBatchesPending(db, "content_fts");
    if (userVersion(db) < kSchemaVersion) execSQL(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    return s;
}

void removeDatabaseFiles(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink(withSuffix(file, suffix).c_str());
}

void removeIndexFiles(const fs::path& file) {
    removeDatabaseFiles(file);
    removeDatabaseFiles(pairFileOf(file));
}

namespace {

// A path as an SQLite URI that opens it read-only: every byte but the
// unreserved ones percent-encoded.
std::string readOnlyURI(const fs::path& p) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out = "file:";
    for (const unsigned char c : p.native()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "?mode=ro";
}

// Attaches the pair file read-only as "cjk"; false when it cannot be read.
bool attachPairs(sqlite3* db, const fs::path& indexFile) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS cjk", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const std::string uri = readOnlyURI(pairFileOf(indexFile));
    sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    if (sqlite3_exec(db, "SELECT cursor FROM cjk.pair_mark; SELECT rowid FROM cjk.content_cjk LIMIT 0", nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "DETACH DATABASE cjk", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

}  // namespace

// ---- the database ----

ContentIndexDatabase::ContentIndexDatabase(fs::path file) : file_(std::move(file)) {
    fs::create_directories(file_.parent_path());
    try {
        openWriter();
        prepareFile();
    } catch (const ContentIndexError& e) {
        if (!e.damaged() || !recover()) throw;
    }
    removeDatabaseFiles(withSuffix(file_, ".migrating"));
}

ContentIndexDatabase::ContentIndexDatabase(fs::path file, ReadOnly) : file_(std::move(file)) {
    db_ = openContentDatabase(file_, true);
    try {
        if (!tableExists(db_, "documents") || userVersion(db_) < kSchemaVersion)
            throw ContentIndexError(ContentIndexError::Kind::open, L("数据库连接已关闭"));
        ftsAvailable_ = tableExists(db_, "content_fts");
        cjkAvailable_ = ftsAvailable_ && attachPairs(db_, file_);
    } catch (...) {
        closeConnection();
        throw;
    }
}

ContentIndexDatabase::~ContentIndexDatabase() { closeConnection(); }

PairMark ContentIndexDatabase::readMark() {
    sqlite3_stmt* st = prepare("SELECT file, generation FROM main.pair_mark");
    PairMark m;
    if (sqlite3_step(st) == SQLITE_ROW) m = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
    sqlite3_finalize(st);
    return m;
}

// The pair file and its thread, for the file open now; readers attach it.
void ContentIndexDatabase::openPairs() {
    closePairs();
    cjkAvailable_ = false;
    if (!ftsAvailable_ || !registerCjkTokenizer(db_)) return;
    pairs_ = std::make_unique<CjkPairStore>(file_, readMark());
    pairsRemadeAt_ = std::chrono::steady_clock::now();
    if (pairs_->remade()) ++replacements_;
    cjkAvailable_ = pairs_->usable() && attachPairs(db_, file_);
}

void ContentIndexDatabase::closePairs() {
    if (db_ && cjkAvailable_) {
        dropCachedStatements();
        sqlite3_exec(db_, "DETACH DATABASE cjk", nullptr, nullptr, nullptr);
    }
    cjkAvailable_ = false;
    pairs_.reset();
}

bool ContentIndexDatabase::waitForPairs(std::chrono::milliseconds timeout) {
    if (!pairs_ || !pairs_->waitComplete(timeout)) return false;
    execSQL(db_, "BEGIN");
    const bool inStep = pairsInStep();
    execSQL(db_, "COMMIT");
    return inStep;
}

namespace {

// A test of the pair file's mark, with the complete cursor bound as ?1;
// false when it cannot be read.
bool pairTest(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_int64(st, 1, kPairsComplete);
    const bool yes = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
    sqlite3_finalize(st);
    return yes;
}

}  // namespace

bool ContentIndexDatabase::pairsWhole() {
    return cjkAvailable_ && db_ && pairTest(db_, "SELECT cursor = ?1 FROM cjk.pair_mark");
}

bool ContentIndexDatabase::pairsInStep() {
    return cjkAvailable_ && db_ &&
           pairTest(db_,
                    "SELECT m.file = p.file AND m.generation = p.generation AND p.cursor = ?1\n"
                    "FROM main.pair_mark AS m, cjk.pair_mark AS p");
}

void ContentIndexDatabase::openWriter() {
    db_ = openContentDatabase(file_);
    if (checkpointer_) checkpointer_->watch(db_);
}

void ContentIndexDatabase::checkpointOnWorker() {
    if (checkpointer_) return;
    checkpointer_ = std::make_unique<WalCheckpointer>(file_);
    if (db_) checkpointer_->watch(db_);
}

bool ContentIndexDatabase::checkpoint() {
    requireConnection();
    if (checkpointer_) checkpointer_->waitIdle();
    if (pairs_) pairs_->checkpoint();
    // "main": the attached pair file is the pair thread's to copy.
    return sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void ContentIndexDatabase::closeConnection() {
    closePairs();
    dropCachedStatements();
    if (checkpointer_) checkpointer_->detach();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void ContentIndexDatabase::prepareFile() {
    if (tableExists(db_, "documents") && userVersion(db_) < kSchemaVersion) {
        legacySchema_ = true;
        ftsAvailable_ = cjkAvailable_ = false;
        return;
    }
    const SchemaState s = createSchema(db_);
    ftsAvailable_ = s.fts;
    // A damaged page shows at the first read of the tables; read them once.
    sqlite3_stmt* st = prepare("SELECT COUNT(*) FROM documents");
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) throwQuery();
    openPairs();
}

void ContentIndexDatabase::openFresh() {
    closeConnection();
    removeIndexFiles(file_);
    ++replacements_;
    openWriter();
    const SchemaState s = createSchema(db_);
    ftsAvailable_ = s.fts;
    legacySchema_ = false;
    openPairs();
}

std::string ContentIndexDatabase::takeRecoveryNote() {
    std::string note;
    note.swap(recoveryNote_);
    return note;
}

bool ContentIndexDatabase::recover() {
    dropCachedStatements();
    // First the mend that keeps the rows: the full-text tables are derived
    // from `documents` and can be made again from it.
    // The pair file is made from `documents` too: it is emptied and filled
    // again whenever this file is mended or replaced.
    closePairs();
    if (db_) {
        try {
            if (tableExists(db_, "content_fts")) execSQL(db_, "INSERT INTO content_fts(content_fts) VALUES('rebuild')");
            execSQL(db_, kMarkSQL);
            execSQL(db_, "UPDATE pair_mark SET file = abs(random() >> 1) + 1, generation = 0");
            sqlite3_stmt* st = prepare("PRAGMA quick_check");
            std::string verdict;
            if (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                verdict = t ? reinterpret_cast<const char*>(t) : "";
            }
            sqlite3_finalize(st);
            if (verdict == "ok") {
                prepareFile();
                recoveryNote_ = L("本地索引已损坏，已从保存的内容重建");
                return true;
            }
        } catch (const ContentIndexError&) {
        }
    }
    // Then the file is set aside and a fresh one made; the next pass fills it.
    closeConnection();
    const fs::path aside = withSuffix(file_, ".corrupt");
    removeDatabaseFiles(aside);
    if (::rename(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return false;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::rename(withSuffix(file_, suffix).c_str(), withSuffix(aside, suffix).c_str());
    // Its pair file goes aside with it.
    removeDatabaseFiles(pairFileOf(aside));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::rename(withSuffix(pairFileOf(file_), suffix).c_str(), withSuffix(pairFileOf(aside), suffix).c_str());
    try {
        openFresh();
    } catch (const ContentIndexError&) {
        return false;
    }
    replacedDamaged_ = true;
    recoveryNote_ = L("本地索引已损坏，已另存为“%@”并重新建立", aside.filename().string());
    return true;
}

// ---- migration ----

namespace {

void buildStagingCopy(const fs::path& legacy, const fs::path& staging) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(staging.c_str(), &db, kOpenFlags, nullptr) != SQLITE_OK || !db) {
        std::string message = db ? sqlite3_errmsg(db) : "open";
        if (db) sqlite3_close_v2(db);
        throw MigrationFailure{message};
    }
    sqlite3_stmt* count = nullptr;
    try {
        registerCjkTokenizer(db);
        execSQL(db, "PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        execSQL(db, stagingDocumentsSQL().c_str());
        const bool fts = sqlite3_exec(db, kStagingFtsSQL, nullptr, nullptr, nullptr) == SQLITE_OK;
        execSQL(db, kMarkSQL);
        sqlite3_stmt* attach = nullptr;
        if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS legacy", -1, &attach, nullptr) != SQLITE_OK) {
            sqlite3_finalize(attach);
            throw MigrationFailure{sqlite3_errmsg(db)};
        }
        sqlite3_bind_text(attach, 1, legacy.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(attach);
        sqlite3_finalize(attach);
        if (rc != SQLITE_DONE) throw MigrationFailure{sqlite3_errmsg(db)};
        execSQL(db, "BEGIN");
        execSQL(db,
                "INSERT INTO main.documents (path, name, directory, extension, modified, size, source, text, indexed_at)\n"
                "SELECT path, name, directory, extension, modified, size, source, text, indexed_at\n"
                "FROM legacy.documents ORDER BY rowid");
        if (fts) execSQL(db, "INSERT INTO content_fts(content_fts) VALUES('rebuild')");
        execSQL(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        execSQL(db, "COMMIT");
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM main.documents", -1, &count, nullptr) != SQLITE_OK)
            throw MigrationFailure{sqlite3_errmsg(db)};
        if (sqlite3_step(count) != SQLITE_ROW) throw MigrationFailure{sqlite3_errmsg(db)};
        sqlite3_exec(db, "DETACH DATABASE legacy", nullptr, nullptr, nullptr);
        sqlite3_finalize(count);
        if (sqlite3_close(db) != SQLITE_OK) {
            sqlite3_close_v2(db);
            throw MigrationFailure{"close"};
        }
    } catch (...) {
        sqlite3_finalize(count);
        sqlite3_close_v2(db);
        throw;
    }
}

}  // namespace

void ContentIndexDatabase::migrateLegacyIfNeeded() {
    if (!legacySchema_) return;
    const fs::path staging = withSuffix(file_, ".migrating");
    removeDatabaseFiles(staging);
    try {
        const std::uint64_t needed = fileSizeOrZero(file_) + fileSizeOrZero(withSuffix(file_, "-wal"));
        struct statvfs vfs {};
        if (::statvfs(file_.parent_path().c_str(), &vfs) == 0 &&
            static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < needed)
            throw MigrationFailure{"space"};
        buildStagingCopy(file_, staging);
        syncFile(staging);
        closeConnection();
        // The old file's companions go first; the rename then swaps the whole
        // file at once, so a kill leaves either the legacy file or the new one.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink(withSuffix(file_, suffix).c_str());
        if (::rename(staging.c_str(), file_.c_str()) != 0) throw MigrationFailure{std::strerror(errno)};
        ++replacements_;
        syncFolder(file_.parent_path());
        openWriter();
        ftsAvailable_ = tableExists(db_, "content_fts");
        legacySchema_ = false;
        // The pair file's mark is not the new file's: it is filled again.
        openPairs();
    } catch (const MigrationFailure&) {
        removeDatabaseFiles(staging);
        openFresh();
    } catch (const ContentIndexError&) {
        removeDatabaseFiles(staging);
        openFresh();
    }
}

// ---- statements ----

void ContentIndexDatabase::requireConnection() const {
    if (!db_) throw ContentIndexError(ContentIndexError::Kind::open, L("数据库连接已关闭"));
}

void ContentIndexDatabase::throwQuery() {
    if (!db_) throw ContentIndexError(ContentIndexError::Kind::query, L("未知 SQLite 错误"));
    throw ContentIndexError(ContentIndexError::Kind::query, sqlite3_errmsg(db_), sqlite3_errcode(db_));
}

sqlite3_stmt* ContentIndexDatabase::prepare(std::string_view sql) {
    requireConnection();
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        throwQuery();
    }
    return st;
}

void ContentIndexDatabase::bindText(sqlite3_stmt* st, int index, std::string_view text) {
    if (sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        sqlite3_finalize(st);
        throwQuery();
    }
}

void ContentIndexDatabase::failStatement(sqlite3_stmt* st) {
    const int code = sqlite3_errcode(db_);
    std::string message = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    throw ContentIndexError(ContentIndexError::Kind::query, std::move(message), code);
}

void ContentIndexDatabase::stepDone(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) failStatement(st);
    sqlite3_finalize(st);
}

sqlite3_stmt* ContentIndexDatabase::cached(const char* sql) {
    for (const auto& [key, st] : cache_)
        if (key == sql) return st;
    sqlite3_stmt* st = prepare(sql);
    cache_.emplace_back(sql, st);
    return st;
}

void ContentIndexDatabase::dropCachedStatements() {
    for (const auto& entry : cache_) sqlite3_finalize(entry.second);
    cache_.clear();
}

ContentIndexDatabase::CachedUse::~CachedUse() {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
}

void ContentIndexDatabase::CachedUse::text(int index, std::string_view value) {
    if (sqlite3_bind_text(st, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK) fail();
}

void ContentIndexDatabase::CachedUse::fail() {
    const int code = sqlite3_errcode(db.db_);
    std::string message = sqlite3_errmsg(db.db_);
    throw ContentIndexError(ContentIndexError::Kind::query, std::move(message), code);
}

void ContentIndexDatabase::CachedUse::done() {
    if (sqlite3_step(st) != SQLITE_DONE) fail();
}

bool ContentIndexDatabase::CachedUse::row() {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail();
    return false;
}

}  // namespace brindlex
