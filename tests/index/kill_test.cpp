// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed between any two writes: a child that indexes or migrates
// is ended with SIGKILL at random moments (the seed is printed); each time
// the file stays whole, and a new pass finds every file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <random>
#include <thread>

#include "index/indexstore.h"
#include "index/pipeline.h"
#include "indextestdb.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

pid_t spawnChild(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string exe = KILL_CHILD;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

void killAfter(pid_t pid, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

unsigned seedFromClock() {
    return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffff);
}

// Kills a child indexing `files` files at random moments, checks the file
// after each kill, then indexes the tree again and finds every file.
void killWhileIndexing(const char* mode, int files, std::size_t filler, int killWithinMs) {
    const unsigned seed = seedFromClock();
    std::printf("kill seed %u\n", seed);
    std::mt19937 rng(seed);
    IndexFolder f;
    const fs::path root = f.dir / "tree";
    const std::u32string han = U"季度报告会议预算市场项目总结";
    for (int i = 0; i < files; ++i) {
        fs::create_directories(root / ("d" + std::to_string(i % 7)));
        std::u32string cjk;
        for (std::size_t k = rng() % (filler + 1); k > 0; --k) cjk += han[rng() % han.size()];
        put(root / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".txt"),
            "unique" + std::to_string(i) + " 季度报告" + std::string(static_cast<std::size_t>(rng() % (filler + 1)), 'x') +
                " " + platform::encodeUtf8(cjk));
    }
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        const pid_t pid = spawnChild({mode, f.file.string(), root.string()});
        ASSERT_GT(pid, 0);
        killAfter(pid, 20 + static_cast<int>(rng() % static_cast<unsigned>(killWithinMs)));
        ContentIndexDatabase db(f.file);
        EXPECT_TRUE(db.takeRecoveryNote().empty());
        // Whether the kill left the two files agreeing or not, a CJK search
        // finds what the plain LIKE finds, before the pairs catch up and after.
        EXPECT_EQ(foundPaths(db.search("季度报告", 500)), plainLike(db.handle(), {"季度报告"}, 500));
        EXPECT_TRUE(integrityOk(db));
        EXPECT_EQ(foundPaths(db.search("季度报告", 500)), plainLike(db.handle(), {"季度报告"}, 500));
    }
    IndexStore store(f.file);
    PipelineHooks hooks;
    hooks.extract = [](const std::string& path, std::stop_token) { return ExtractionResult{slurp(path), "text"}; };
    store.call([](ContentIndexDatabase& db) { db.reset(); });
    const auto outcome = ContentIndexPipeline::runFullPass({root.string()}, {}, store, {}, hooks);
    EXPECT_EQ(outcome.indexedCount, files);
    for (int i = 0; i < files; ++i) {
        const std::string word = "unique" + std::to_string(i);
        const auto rows = store.call([&](ContentIndexDatabase& db) { return db.search(word, 50); });
        const std::string name = "/f" + std::to_string(i) + ".txt";
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.path.ends_with(name); })) << word;
    }
    EXPECT_EQ(store.call([](ContentIndexDatabase& db) { return db.search("季度报告", 500); }).size(),
              static_cast<std::size_t>(files));
}

}  // namespace

TEST(IndexKill, AKilledPassLeavesAWholeFileAndAReindexFindsEverything) {
    killWhileIndexing("index", 80, 3000, 250);
}

// The log copied on the worker and caught up by the writer, many times per
// pass: a kill in either copy leaves a whole file.
TEST(IndexKill, AKillWhileTheLogIsCopiedLeavesAWholeFile) { killWhileIndexing("index-small-log", 99, 6000, 900); }

TEST(IndexKill, AKilledMigrationLosesNothing) {
    const unsigned seed = seedFromClock();
    std::printf("kill seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        IndexFolder f;
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(f.file.c_str(), &raw), SQLITE_OK);
            execSQL(raw,
                    "CREATE TABLE documents (path TEXT, name TEXT, directory TEXT, extension TEXT, modified REAL, "
                    "size INTEGER, source TEXT, text TEXT, indexed_at REAL);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                    "INSERT INTO documents SELECT '/r/f' || i, 'f' || i, '/r', 'txt', 1, 1, 'text', "
                    "'word' || i || ' ' || printf('%.200c', 'y'), 1 FROM n;");
            sqlite3_close(raw);
        }
        const pid_t pid = spawnChild({"migrate", f.file.string()});
        ASSERT_GT(pid, 0);
        killAfter(pid, 5 + static_cast<int>(rng() % 400));
        ContentIndexDatabase db(f.file);
        EXPECT_EQ(db.count(), 20000);  // the legacy rows, migrated now or before the kill
        EXPECT_FALSE(fs::exists(f.file.string() + ".migrating"));
        EXPECT_TRUE(integrityOk(db));
        const auto rows = db.search("word777", 50);
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.path == "/r/f777"; }));
    }
}

// The two files disagree however a process ended between their commits, or
// however the pair file was lost: the pairs are made again from the rows in
// the background, and a CJK search finds every row meanwhile.
TEST(IndexKill, FilesThatDisagreeAgreeAgainAndCJKSearchesFindEverythingMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file, const fs::path& earlierPairs)> disagree;
    };
    const auto pairFile = [](const fs::path& file) { return fs::path(file.string() + "-cjk"); };
    const Case cases[] = {
        {"the index file committed, the pair file did not",
         [&](const fs::path& file, const fs::path& earlier) {
             removeDatabaseFiles(pairFile(file));
             fs::copy_file(earlier, pairFile(file));
         }},
        {"the pair file committed, the index file did not",
         [](const fs::path& file, const fs::path&) {
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
             execSQL(raw, "UPDATE pair_mark SET generation = generation - 1");
             sqlite3_close(raw);
         }},
        {"the pair file is gone", [&](const fs::path& file, const fs::path&) { removeDatabaseFiles(pairFile(file)); }},
        {"the pair file is not a database",
         [&](const fs::path& file, const fs::path&) {
             removeDatabaseFiles(pairFile(file));
             put(pairFile(file), std::string(8192, '\x5a'));
         }},
        {"a refill was under way",
         [&](const fs::path& file, const fs::path&) {
             sqlite3* raw = nullptr;
             ASSERT_EQ(sqlite3_open(pairFile(file).c_str(), &raw), SQLITE_OK);
             execSQL(raw, "UPDATE pair_mark SET cursor = 1500");
             sqlite3_close(raw);
         }},
    };
    std::mt19937 rng(7);
    const auto pick = randomText(rng, U"季度报告数据文件今年的会议预算 ab");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexFolder f;
        const fs::path earlier = f.dir / "earlier-pairs";
        {
            ContentIndexDatabase db(f.file);
            for (int i = 0; i < 3000; i += 100) {
                std::vector<ContentIndexDocument> batch;
                for (int k = i; k < i + 100; ++k) batch.push_back(makeDoc("/r/f" + std::to_string(k), pick(900)));
                db.upsertMany(batch);
            }
            db.checkpoint();
            fs::copy_file(pairFile(f.file), earlier);
            // Rows rewritten and removed after the copy: an old pair file
            // lacks their new pairs and holds their old ones.
            for (int i = 0; i < 300; ++i) db.upsert(makeDoc("/r/f" + std::to_string(rng() % 3000), pick(900)));
            db.removeSubtree("/r/f7");
            if (std::string(c.name).starts_with("the pair file committed")) {
                db.upsert(makeDoc("/r/late", "季度会议"));
            }
            db.checkpoint();
        }
        c.disagree(f.file, earlier);
        {
            // A reader of the files as they are, before the writer mends them
            // (as between the two commits of a batch).
            ContentIndexDatabase reader(f.file, ContentIndexDatabase::ReadOnly{});
            for (const char* q : {"季度", "会议预", "告数据文"}) {
                SCOPED_TRACE(q);
                EXPECT_EQ(foundPaths(reader.search(q, 5000)), plainLike(reader.handle(), {q}, 5000));
            }
        }
        ContentIndexDatabase db(f.file);
        for (const char* q : {"季度", "会议预", "告数据文", "报"}) {
            SCOPED_TRACE(q);
            EXPECT_EQ(foundPaths(db.search(q, 5000)), plainLike(db.handle(), {q}, 5000));
        }
        EXPECT_TRUE(integrityOk(db));  // waits until the pairs agree with the rows
        for (const char* q : {"季度", "会议预", "告数据文", "报"}) {
            SCOPED_TRACE(q);
            EXPECT_EQ(foundPaths(db.search(q, 5000)), plainLike(db.handle(), {q}, 5000));
        }
    }
}
