// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/pairstore.h"

#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "index/indexdb.h"
#include "platform/ownedthread.h"

namespace brindlex {

namespace fs = std::filesystem;

namespace {

// Keeps an FTS5 table of CJK pairs in a side database in step with an index file, with both SQLite
// connections used by one thread. Callers queue closures, and loop() runs them in order, outside
// the lock. When the queue is empty and no batch is open, loop() copies missing rows from the
// index file in bounded steps. A batch is begin(), then inserts and removes, then commit() or
// rollback(); the last two wait, so they see how the earlier closures ended. The first failure
// clears `usable`, which no later step sets again.
const char* const kPairSchemaSQL =
    "CREATE VIRTUAL TABLE IF NOT EXISTS content_cjk USING fts5(\n"
    "    name,\n"
    "    text,\n"
    "    content='',\n"
    "    tokenize='brindlex_cjk distinct',\n"
    "    detail=none\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS pair_mark (file INTEGER NOT NULL, generation INTEGER NOT NULL, cursor INTEGER NOT NULL);\n"
    "INSERT INTO pair_mark SELECT 0, -1, 0 WHERE NOT EXISTS (SELECT 1 FROM pair_mark);";

// FTS5 writes its pending tokens out as a segment whenever they pass its
// hash size (1 MB unless set), even inside a transaction; a batch's pairs
// are mostly distinct, so at 1 MB a batch became dozens of small segments.
constexpr const char* kPendingTokensSQL = "INSERT INTO content_cjk(content_cjk, rank) VALUES('hashsize', 16777216)";

// A refill step reads about this much text from the index file.
constexpr std::size_t kRefillBytes = 2u << 20;

// Reports only success or failure: the message is dropped, and so are the rows of a SELECT.
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

// `+=` adds to the last path component without a separator, so /a/index.sqlite gives
// /a/index.sqlite-cjk; `/=` would name a child of the index file.
fs::path pairFileOf(const fs::path& indexFile) {
    fs::path p = indexFile;
    p += "-cjk";
    return p;
}

struct CjkPairStore::Shared {
    fs::path indexFile;
    fs::path file;
    std::mutex lock;
    // Shared by the pair thread, callers waiting in runAndWait() and begin(), each with its own
    // condition, so it is signalled with notify_all; notify_one could wake the wrong one.
    std::condition_variable wake;
    // First in, first out: a batch relies on its BEGIN running before its rows and its rows before
    // its commit.
    std::deque<std::function<void()>> ops;
    bool batchOpen = false;   // set by begin(), cleared when commit or rollback ends
    bool refilling = false;   // a refill step runs
    bool stopping = false;
    // Atomic, like `cursor`, because callers read it without taking the lock.
    std::atomic<bool> usable{false};
    // Written only by open(), which the constructor waits for, so a plain bool is enough.
    bool remade = false;
    std::atomic<std::int64_t> cursor{0};
    // Touched by the pair thread only.
    sqlite3* db = nullptr;
    sqlite3* source = nullptr;  // the index file, read-only, for refills
    // The mark last committed in the pair file; a refill step runs only against an index file that
    // carries the same one.
    PairMark mark;
    // A transaction is open on `db`, either a caller's batch or a refill step; `batchOpen` stands
    // for the caller's batch alone.
    bool inBatch = false;
    bool batchFailed = false;

    // Gives up on the pair file for the life of this object. The rollback leaves the old mark in
    // the file, so it no longer matches once the index file commits. begin() sets batchFailed from
    // `usable`, so later batches skip their writes as well.
    void fail() {
        if (inBatch) exec(db, "ROLLBACK");
        inBatch = false;
        batchFailed = true;
        usable = false;
    }

    bool openFile() {
        db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK ||
            !db) {
            // SQLite usually hands out a connection even when opening fails, and it must still be
            // closed.
            if (db) sqlite3_close_v2(db);
            db = nullptr;
            return false;
        }
        sqlite3_extended_result_codes(db, 0);
        sqlite3_busy_timeout(db, 5000);
        // Must come before the schema and any use of the table, since content_cjk names this
        // tokenizer.
        registerCjkTokenizer(db);
        bool fresh = false;
        try {
            // Asked before the schema runs, which would create the table and make every file look
            // old. An error here counts as an unreadable file, so open() makes it again.
            fresh = !tableExists(db, "pair_mark");
        } catch (const ContentIndexError&) {
            return false;
        }
        // SQLite takes this setting only before the first table exists. Without it the
        // incremental_vacuum in restartFor() would free nothing.
        if (fresh && !exec(db, "PRAGMA auto_vacuum=INCREMENTAL")) return false;
        if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=NORMAL") ||
            !exec(db, kPairSchemaSQL) || !exec(db, "PRAGMA user_version = 1") || !exec(db, kPendingTokensSQL))
            return false;
        sqlite3_stmt* st = nullptr;
        bool read = false;
        if (sqlite3_prepare_v2(db, "SELECT file, generation, cursor FROM pair_mark", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            mark = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
            cursor = sqlite3_column_int64(st, 2);
            read = true;
        }
        sqlite3_finalize(st);
        // A damaged page shows at the first read of the table.
        return read && exec(db, "SELECT count(*) FROM content_cjk_idx");
    }

    // Runs once, on the pair thread. When the second try fails too, `usable` stays false and `db`
    // null, and the store lives on without writing.
    void open(PairMark current) {
        if (!openFile()) {
            // The pairs are made from `documents` alone: an unreadable file
            // is made again.
            if (db) sqlite3_close_v2(db);
            db = nullptr;
            removeDatabaseFiles(file);
            remade = true;
            if (!openFile()) {
                if (db) sqlite3_close_v2(db);
                db = nullptr;
                return;
            }
        }
        usable = true;
        // A new file holds the mark {0, -1} from the schema. Against a current mark of {7, 12} it
        // differs, so the table is emptied and {7, 12} is stored with cursor 0.
        if (!(mark == current)) restartFor(current);
    }

    // Empties the table for the index file's mark; the rows come back by
    // refill steps.
    void restartFor(PairMark current) {
        // Emptying the table and changing the mark share one transaction, so a crash leaves either
        // the old rows with the old mark or no rows with the new one. The copies in memory change
        // only after the commit.
        sqlite3_stmt* st = nullptr;
        const bool ok = exec(db, "BEGIN IMMEDIATE") &&
                        exec(db, "INSERT INTO content_cjk(content_cjk) VALUES('delete-all')") &&
                        sqlite3_prepare_v2(db, "UPDATE pair_mark SET file = ?, generation = ?, cursor = 0", -1, &st,
                                           nullptr) == SQLITE_OK &&
                        sqlite3_bind_int64(st, 1, current.file) == SQLITE_OK &&
                        sqlite3_bind_int64(st, 2, current.generation) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (!ok || !exec(db, "COMMIT")) {
            exec(db, "ROLLBACK");
            usable = false;
            return;
        }
        mark = current;
        cursor = 0;
        exec(db, "PRAGMA incremental_vacuum");  // the emptied table's pages go back
    }

    // Must be called inside the transaction that writes the pairs, so that rows, mark and cursor
    // land together. The UPDATE has no WHERE because the table holds a single row.
    bool writeMark(PairMark m, std::int64_t c) {
        sqlite3_stmt* st = nullptr;
        const bool ok = sqlite3_prepare_v2(db, "UPDATE pair_mark SET file = ?, generation = ?, cursor = ?", -1, &st,
                                           nullptr) == SQLITE_OK &&
                        sqlite3_bind_int64(st, 1, m.file) == SQLITE_OK &&
                        sqlite3_bind_int64(st, 2, m.generation) == SQLITE_OK &&
                        sqlite3_bind_int64(st, 3, c) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }

    bool insertRow(std::int64_t id, std::string_view name, std::string_view text) {
        static const char* const sql = "INSERT INTO content_cjk(rowid, name, text) VALUES (?, ?, ?)";
        return runRow(sql, id, name, text);
    }

    // FTS5 splits these values into tokens again to find the entries to take out, so they must be
    // exactly what insertRow() was given; other values would leave wrong entries in the index.
    bool deleteRow(std::int64_t id, std::string_view name, std::string_view text) {
        static const char* const sql =
            "INSERT INTO content_cjk(content_cjk, rowid, name, text) VALUES ('delete', ?, ?, ?)";
        return runRow(sql, id, name, text);
    }

    // Prepared statements kept for reuse. The key is compared by address, not by content, which
    // works because each SQL string is a static pointer in its own method.
    std::vector<std::pair<const char*, sqlite3_stmt*>> cache;
    bool runRow(const char* sql, std::int64_t id, std::string_view name, std::string_view text) {
        sqlite3_stmt* st = nullptr;
        for (const auto& [key, s] : cache)
            if (key == sql) st = s;
        if (!st) {
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                return false;
            }
            cache.emplace_back(sql, st);
        }
        sqlite3_bind_int64(st, 1, id);
        // SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so they must
        // live until the step is done. The bindings are cleared afterwards so that the cached
        // statement keeps no pointer to them.
        sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return ok;
    }

    // Runs on the pair thread after its loop ends. Statements are finalized before their
    // connection closes, and an unfinished transaction is rolled back.
    void closeAll() {
        for (const auto& entry : cache) sqlite3_finalize(entry.second);
        cache.clear();
        if (inBatch && db) exec(db, "ROLLBACK");
        inBatch = false;
        if (source) sqlite3_close_v2(source);
        source = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    // One refill step: the rows above the cursor from the index file's last
    // commit, when it carries the mark this file has (a commit of the index
    // file may still be on its way; the step is then tried again later).
    // False when the step must wait.
    bool refillStep(std::stop_token& stop) {
        if (!source) {
            if (sqlite3_open_v2(indexFile.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) !=
                SQLITE_OK) {
                if (source) sqlite3_close_v2(source);
                source = nullptr;
                return false;
            }
            sqlite3_busy_timeout(source, 5000);
        }
        // One read transaction, so the mark and the rows come from the same commit even if the
        // index file is written meanwhile.
        if (!exec(source, "BEGIN")) return false;
        struct End {
            sqlite3* db;
            ~End() { exec(db, "COMMIT"); }
        } end{source};
        sqlite3_stmt* st = nullptr;
        std::optional<PairMark> at;
        if (sqlite3_prepare_v2(source, "SELECT file, generation FROM pair_mark", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            at = PairMark{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
        sqlite3_finalize(st);
        // This file commits first: it may already hold {7, 13} while the index file still shows
        // {7, 12}. That is no failure, so the step returns false and is tried again.
        if (!at || !(*at == mark)) return false;
        // Errors on this file return true rather than false: fail() has cleared `usable`, so no
        // further step is due and there is nothing to wait for.
        if (!exec(db, "BEGIN IMMEDIATE")) {
            fail();
            return true;
        }
        inBatch = true;
        const std::int64_t from = cursor;
        // Stands unless the loop below stops early, so running out of rows marks the table
        // complete.
        std::int64_t next = kPairsComplete;
        std::size_t bytes = 0;
        if (sqlite3_prepare_v2(source, "SELECT id, name, text FROM documents WHERE id >= ? ORDER BY id", -1, &st,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            fail();
            return true;
        }
        sqlite3_bind_int64(st, 1, from);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(st, 0);
            // Tested before the row is written, so `next` is the first id not copied. If rows 1 to
            // 3 reach 2 MiB, row 4 ends the step with next = 4, and the next step starts at id >=
            // 4. A single 5 MiB row is still written whole, so a large row cannot block progress.
            if (bytes >= kRefillBytes || stop.stop_requested()) {
                next = id;
                break;
            }
            const auto text = [&](int i) {
                // The text is fetched before its byte count, the order SQLite asks for. The views
                // last until the next step of the statement, and insertRow() is finished with them
                // by then.
                const unsigned char* t = sqlite3_column_text(st, i);
                return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                         : std::string_view();
            };
            const std::string_view name = text(1), body = text(2);
            bytes += name.size() + body.size();
            if (!insertRow(id, name, body)) {
                sqlite3_finalize(st);
                fail();
                return true;
            }
        }
        sqlite3_finalize(st);
        // After an early break rc is still SQLITE_ROW, and after the last row SQLITE_DONE;
        // anything else is a read error, and the partial step is rolled back.
        if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || !writeMark(mark, next) || !exec(db, "COMMIT")) {
            fail();
            return true;
        }
        inBatch = false;
        cursor = next;
        if (next == kPairsComplete) {
            sqlite3_close_v2(source);
            source = nullptr;
        }
        return true;
    }

    void loop(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "brindlex.ixpair");
        // Registered before the lock is taken: if the stop was already requested, the callback
        // runs right here on this thread and would deadlock on a held lock.
        std::stop_callback onStop(stop, [this] {
            std::lock_guard g(lock);
            stopping = true;
            wake.notify_all();
        });
        bool refillWaits = false;
        std::unique_lock g(lock);
        for (;;) {
            // Evaluated with the lock held, so a batch cannot open between this test and the
            // setting of `refilling`.
            auto refillDue = [&] { return !batchOpen && usable && cursor != kPairsComplete; };
            // The last step had to wait for the index file, whose commit sends no signal here, so
            // it is tried again after 20 ms. Queued work still wakes the thread at once.
            if (refillWaits)
                wake.wait_for(g, std::chrono::milliseconds(20), [&] { return stopping || !ops.empty(); });
            else
                wake.wait(g, [&] { return stopping || !ops.empty() || refillDue(); });
            if (stopping) break;
            // Queued work goes before refills, so a waiting caller is held up by at most the step
            // already running.
            if (!ops.empty()) {
                auto op = std::move(ops.front());
                ops.pop_front();
                // The closure runs unlocked: callers can go on queueing, and the wrapper made by
                // runAndWait() takes this lock itself.
                g.unlock();
                op();
                g.lock();
                continue;
            }
            // A batch may have opened during the timed wait. Clearing the flag returns to the
            // untimed wait instead of waking every 20 ms.
            if (!refillDue()) {
                refillWaits = false;
                continue;
            }
            refilling = true;
            g.unlock();
            refillWaits = !refillStep(stop);
            g.lock();
            refilling = false;
            wake.notify_all();
        }
        g.unlock();
        closeAll();
    }

    // Runs `op` on the pair thread and waits for it.
    void runAndWait(std::function<void()> op) {
        // Must not be called on the pair thread, which would wait for itself. As the queue keeps
        // its order, all work posted before this call has also run once `done` is set.
        std::unique_lock g(lock);
        bool done = false;
        ops.push_back([&, op = std::move(op)] {
            op();
            std::lock_guard d(lock);
            done = true;
            wake.notify_all();
        });
        wake.notify_all();
        wake.wait(g, [&] { return done || stopping; });
    }

    void post(std::function<void()> op) {
        std::lock_guard g(lock);
        ops.push_back(std::move(op));
        wake.notify_all();
    }
};

struct CjkPairStore::Thread {
    platform::OwnedThread thread;
    // The thread's closure holds its own reference to Shared, so the state lasts as long as the
    // loop uses it.
    explicit Thread(std::shared_ptr<Shared> s)
        : thread([s](std::stop_token stop) { s->loop(stop); }, std::chrono::milliseconds(3000)) {}
};

CjkPairStore::CjkPairStore(const fs::path& indexFile, PairMark current) : shared_(std::make_shared<Shared>()) {
    // Both paths are set before the thread starts, as it reads them without a lock.
    shared_->indexFile = indexFile;
    shared_->file = pairFileOf(indexFile);
    thread_ = std::make_unique<Thread>(shared_);
    auto s = shared_;
    s->runAndWait([s, current] { s->open(current); });
}

CjkPairStore::~CjkPairStore() {
    // The rollback is itself run by the pair thread, so it has to come before the thread is ended.
    if (shared_->batchOpen) rollback();
    thread_.reset();
}

bool CjkPairStore::usable() const { return shared_->usable; }
bool CjkPairStore::remade() const { return shared_->remade; }

std::int64_t CjkPairStore::begin() {
    auto s = shared_;
    {
        std::unique_lock g(s->lock);
        // Waiting for `refilling` and setting `batchOpen` happen under one lock, so no refill step
        // can start in between and move the cursor.
        s->wake.wait(g, [&] { return !s->refilling || s->stopping; });
        s->batchOpen = true;
    }
    s->post([s] {
        s->batchFailed = !s->usable;
        if (s->batchFailed) return;
        if (!exec(s->db, "BEGIN IMMEDIATE")) {
            s->fail();
            return;
        }
        s->inBatch = true;
    });
    // The BEGIN may not have run yet, but the cursor is already fixed. With a cursor of 500 the
    // caller gives row 499 and leaves row 500 to a refill. An unusable store answers 0, so no row
    // with a positive id is given.
    return s->usable ? s->cursor.load() : 0;
}

void CjkPairStore::insert(std::int64_t id, std::string_view name, std::string_view text,
                          const std::vector<std::uint32_t>* pairs, std::string owned) {
    auto s = shared_;
    s->post([s, id, name, text, pairs, owned = std::move(owned)] {
        if (s->batchFailed) return;
        // Given pairs belong to `text`, so `text` is used with them; without pairs a non-empty
        // `owned` wins. The view points into the closure's own string, which lives until the
        // closure has run.
        const std::string_view body = pairs || owned.empty() ? text : std::string_view(owned);
        const CjkPairsAhead ahead(body, pairs);
        if (!s->insertRow(id, name, body)) s->fail();
    });
}

// Takes the strings by value and moves them into the closure, so unlike with insert() the caller
// need not keep them alive.
void CjkPairStore::remove(std::int64_t id, std::string name, std::string text) {
    auto s = shared_;
    s->post([s, id, name = std::move(name), text = std::move(text)] {
        if (!s->batchFailed && !s->deleteRow(id, name, text)) s->fail();
    });
}

void CjkPairStore::removeAll() {
    auto s = shared_;
    s->post([s] {
        if (s->batchFailed) return;
        // Needs no old values, unlike remove(), which must supply them for each row.
        if (!exec(s->db, "INSERT INTO content_cjk(content_cjk) VALUES('delete-all')")) s->fail();
        s->cursor = kPairsComplete;  // written with the mark at the commit
    });
}

bool CjkPairStore::commit(PairMark mark) {
    auto s = shared_;
    bool ok = false;
    s->runAndWait([s, mark, &ok] {
        // Earlier inserts and removes report nothing to their caller; a failure in one of them
        // shows up here as a false result.
        if (s->batchFailed || !s->inBatch) return;
        if (!s->writeMark(mark, s->cursor) || !exec(s->db, "COMMIT")) {
            s->fail();
            return;
        }
        s->inBatch = false;
        s->mark = mark;
        ok = true;
    });
    // Only now may refills resume; the notify wakes the pair thread, which may have rows left to
    // copy.
    std::lock_guard g(s->lock);
    s->batchOpen = false;
    s->wake.notify_all();
    return ok;
}

void CjkPairStore::rollback() {
    auto s = shared_;
    s->runAndWait([s] {
        if (s->inBatch) exec(s->db, "ROLLBACK");
        s->inBatch = false;
        // A removeAll() of the batch moved the cursor; the file's own is
        // what the table holds.
        sqlite3_stmt* st = nullptr;
        if (s->db && sqlite3_prepare_v2(s->db, "SELECT cursor FROM pair_mark", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            s->cursor = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    });
    std::lock_guard g(s->lock);
    s->batchOpen = false;
    s->wake.notify_all();
}

// Call it between batches, because restartFor() opens a transaction of its own. The cursor falls
// to 0, which makes a refill due as soon as this closure ends.
void CjkPairStore::restart(PairMark current) {
    auto s = shared_;
    s->runAndWait([s, current] {
        if (s->usable) s->restartFor(current);
    });
}

void CjkPairStore::checkpoint() {
    auto s = shared_;
    s->runAndWait([s] {
        if (s->db) sqlite3_wal_checkpoint_v2(s->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    });
}

void CjkPairStore::vacuum() {
    auto s = shared_;
    s->runAndWait([s] {
        if (!s->db) return;
        // The cached statements are dropped first and prepared again at their next use. VACUUM
        // cannot run inside a transaction, so this belongs between batches.
        for (const auto& entry : s->cache) sqlite3_finalize(entry.second);
        s->cache.clear();
        exec(s->db, "VACUUM");
        sqlite3_wal_checkpoint_v2(s->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    });
}

// Polls every 5 ms instead of using the condition variable. A timeout of zero skips the loop and
// just reports the cursor's present state.
bool CjkPairStore::waitComplete(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (!usable()) return false;
        if (shared_->cursor == kPairsComplete) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, so that a refill which finished during the final sleep still counts.
    return shared_->cursor == kPairsComplete;
}

}  // namespace brindlex
