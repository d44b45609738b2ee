// SPDX-License-Identifier: GPL-3.0-or-later
// The database thread: jobs that only read go before the writes that wait,
// and into a batch being written, between two of its rows; searches read
// the last commit on their own connection, which follows the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <random>
#include <utility>

#include "index/indexstore.h"
#include "indextestdb.h"

using namespace brindlex;

namespace {

struct Seen {
    bool inTransaction = false;
    std::int64_t count = -1;
};

int countCommit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
}

}  // namespace

TEST(IndexThread, AReadGoesAheadOfWaitingWritesAndIntoARunningBatch) {
    IndexFolder f;
    IndexStore store(f.file);
    std::vector<ContentIndexDocument> docs;
    for (int i = 0; i < 50; ++i) docs.push_back(makeDoc("/r/f" + std::to_string(i), "报告 word"));

    // Behind a job that holds the thread: a batch, then a read posted after
    // it. The read runs first and sees none of the batch.
    std::promise<void> release;
    auto held = release.get_future().share();
    store.post([held](ContentIndexDatabase&) { held.wait(); });
    std::promise<void> batchDone;
    store.post([&](ContentIndexDatabase& db) {
        db.upsertMany({docs[0]});
        batchDone.set_value();
    });
    std::promise<std::int64_t> first;
    store.postReading([&](ContentIndexDatabase& db) { first.set_value(db.count()); });
    release.set_value();
    EXPECT_EQ(first.get_future().get(), 0);
    batchDone.get_future().wait();

    // A read that arrives while a batch is written runs before the batch's
    // next row, inside its transaction; the batch still commits once, whole.
    int commits = 0;
    std::promise<void> started;
    std::promise<void> posted;
    auto postedDone = posted.get_future().share();
    bool once = true;
    std::function<void(const char*)> onWrite = [&](const char* table) {
        if (!once || std::string(table) != "documents") return;
        once = false;
        started.set_value();
        postedDone.wait();
    };
    store.call([&](ContentIndexDatabase& db) {
        sqlite3_commit_hook(db.handle(), countCommit, &commits);
        sqlite3_update_hook(
            db.handle(),
            [](void* self, int, const char*, const char* table, sqlite3_int64) {
                (*static_cast<std::function<void(const char*)>*>(self))(table);
            },
            &onWrite);
    });
    std::vector<ContentIndexDocument> rest(docs.begin() + 1, docs.end());
    std::promise<void> restDone;
    store.post([&](ContentIndexDatabase& db) {
        db.upsertMany(rest);
        restDone.set_value();
    });
    started.get_future().wait();
    std::promise<Seen> during;
    store.postReading([&](ContentIndexDatabase& db) {
        Seen s;
        s.inTransaction = sqlite3_get_autocommit(db.handle()) == 0;
        s.count = db.count();
        during.set_value(s);
    });
    posted.set_value();
    const Seen seen = during.get_future().get();
    restDone.get_future().wait();
    EXPECT_TRUE(seen.inTransaction);
    EXPECT_EQ(seen.count, 2);  // the earlier batch and the running batch's first row
    EXPECT_EQ(commits, 1);
    store.call([&](ContentIndexDatabase& db) {
        sqlite3_commit_hook(db.handle(), countCommit, &commits);
        sqlite3_update_hook(db.handle(), nullptr, nullptr);
        sqlite3_commit_hook(db.handle(), nullptr, nullptr);
        EXPECT_EQ(db.count(), 50);
        EXPECT_EQ(db.search("报告", 100).size(), 50u);
        EXPECT_TRUE(integrityOk(db));
    });
}

TEST(IndexThread, ASearchReadsTheLastCommitWithoutWaitingForAWrite) {
    IndexFolder f;
    IndexStore store(f.file);
    // Before the database thread has a file open, a search runs there.
    EXPECT_TRUE(store.callCommitted([](ContentIndexDatabase& db) { return db.search("alpha", 10); }).empty());
    store.call([](ContentIndexDatabase& db) { db.upsert(makeDoc("/r/a", "alpha")); });

    // A batch held after its first row: a search neither waits for it nor
    // sees its rows.
    std::promise<void> started, release;
    auto released = release.get_future().share();
    bool once = true;
    std::function<void()> onWrite = [&] {
        if (!once) return;
        once = false;
        started.set_value();
        released.wait();
    };
    store.call([&](ContentIndexDatabase& db) {
        sqlite3_update_hook(
            db.handle(), [](void* self, int, const char*, const char*, sqlite3_int64) {
                (*static_cast<std::function<void()>*>(self))();
            },
            &onWrite);
    });
    std::vector<ContentIndexDocument> batch;
    for (int i = 0; i < 10; ++i) batch.push_back(makeDoc("/r/b" + std::to_string(i), "beta"));
    std::promise<void> written;
    store.post([&](ContentIndexDatabase& db) {
        db.upsertMany(batch);
        written.set_value();
    });
    started.get_future().wait();
    auto during = std::async(std::launch::async, [&] {
        return std::pair(store.callCommitted([](ContentIndexDatabase& db) { return db.search("beta", 50).size(); }),
                         store.callCommitted([](ContentIndexDatabase& db) { return db.search("alpha", 50).size(); }));
    });
    const bool answered = during.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    written.get_future().wait();
    ASSERT_TRUE(answered);
    EXPECT_EQ(during.get(), std::pair(std::size_t{0}, std::size_t{1}));
    store.call([](ContentIndexDatabase& db) { sqlite3_update_hook(db.handle(), nullptr, nullptr); });
    EXPECT_EQ(store.callCommitted([](ContentIndexDatabase& db) { return db.search("beta", 50).size(); }), 10u);
}

TEST(IndexThread, ASearchReadsTheFreshFileOnceADamagedOneIsSetAside) {
    IndexFolder f;
    IndexStore store(f.file);
    store.call([](ContentIndexDatabase& db) { db.upsert(makeDoc("/r/a", "alpha")); });
    EXPECT_EQ(store.callCommitted([](ContentIndexDatabase& db) { return db.search("alpha", 5).size(); }), 1u);
    // Another writer leaves a schema no reader can parse: the next write
    // meets the damage, and the file is set aside for a fresh one.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(f.file.c_str(), &other), SQLITE_OK);
    const int version = std::stoi(scalar(other, "PRAGMA schema_version"));
    execSQL(other, ("PRAGMA writable_schema=ON;"
                    "UPDATE sqlite_master SET sql = 'CREATE TABLE documents(' WHERE name = 'documents';"
                    "PRAGMA schema_version=" + std::to_string(version + 1) + ";")
                       .c_str());
    sqlite3_close(other);
    EXPECT_THROW(store.call([](ContentIndexDatabase& db) { db.upsert(makeDoc("/r/b", "beta")); }), ContentIndexError);
    bool replaced = false;
    EXPECT_FALSE(store.takeNote(&replaced).empty());
    ASSERT_TRUE(replaced);
    store.call([](ContentIndexDatabase& db) { db.upsert(makeDoc("/r/c", "gamma")); });
    EXPECT_EQ(store.callCommitted([](ContentIndexDatabase& db) { return db.search("gamma", 5).size(); }), 1u);
    EXPECT_TRUE(store.callCommitted([](ContentIndexDatabase& db) { return db.search("alpha", 5); }).empty());
}

TEST(IndexThread, RankingOnHelpersGivesTheRowsAndOrderOfOneStatement) {
    // Enough rows to be ranked in ranges, many with equal texts (equal ranks,
    // ordered by id), some longer (other ranks); the database thread ranks in
    // one statement, the search thread on its helpers.
    IndexFolder f;
    IndexStore store(f.file);
    std::mt19937 rng(99);
    const char* words[] = {"budget", "budgets", "river", "stone", "report", "north", "lamp", "quiet"};
    std::vector<ContentIndexDocument> docs;
    for (int i = 0; i < 9000; ++i) {
        std::string text;
        const int n = i % 3 == 0 ? 4 : 4 + static_cast<int>(rng() % 40);
        for (int w = 0; w < n; ++w) text += std::string(words[i % 3 == 0 ? w : rng() % 8]) + " ";
        docs.push_back(makeDoc("/r/d" + std::to_string(i % 7) + "/f" + std::to_string(i), text));
    }
    store.call([&](ContentIndexDatabase& db) { db.upsertMany(docs); });
    store.call([](ContentIndexDatabase& db) { db.removeSubtree("/r/d3"); });  // gaps in the ids
    for (const auto& [query, limit] : std::vector<std::pair<std::string, int>>{
             {"budget", 500}, {"budget", 7}, {"river stone", 500}, {"budg", 500}, {"lamp", 20000}, {"nothing", 500}}) {
        SCOPED_TRACE(query + " " + std::to_string(limit));
        const auto one = store.call([&](ContentIndexDatabase& db) { return db.search(query, limit); });
        const auto ranged = store.callCommitted([&](ContentIndexDatabase& db) { return db.search(query, limit); });
        EXPECT_EQ(ranged, one);
        EXPECT_EQ(one.empty(), query == "nothing");
    }
}
