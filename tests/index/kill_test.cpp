// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed between any two writes: a child that indexes or migrates
// is ended with SIGKILL at random moments (the seed is printed); each time
// the file stays whole, and a new pass finds every file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        EXPECT_TRUE(integrityOk(db));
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
