// SPDX-License-Identifier: GPL-3.0-or-later
// The write-ahead log copied into the file on a worker: the copy happens
// without the writer, the log stays under its limit, and the rows written
// are whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <random>
#include <thread>

#include "index/walcheckpointer.h"
#include "indextestdb.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

struct SmallLimits {
    explicit SmallLimits(WalCheckpointer::Limits l) { WalCheckpointer::setLimits(l); }
    ~SmallLimits() { WalCheckpointer::setLimits({}); }
};

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

std::vector<ContentIndexDocument> batch(std::mt19937& rng, int from, int count) {
    auto text = randomText(rng, U"季度报告会议预算市场项目总结abcdefgh ");
    std::vector<ContentIndexDocument> docs;
    for (int i = from; i < from + count; ++i)
        docs.push_back(makeDoc("/r/f" + std::to_string(i) + ".txt", "word" + std::to_string(i) + " " + text(3000)));
    return docs;
}

}  // namespace

TEST(WalCheckpoint, TheWorkerCopiesTheLogIntoTheFileAfterACommit) {
    SmallLimits limits({16, 1 << 20});  // the writer never copies itself
    IndexFolder f;
    std::mt19937 rng(7);
    ContentIndexDatabase db(f.file);
    db.checkpointOnWorker();
    const auto before = sizeOf(f.file);
    db.upsertMany(batch(rng, 0, 40));
    // Only the worker copies here; SQLite's own checkpoint is off.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sizeOf(f.file) <= before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(sizeOf(f.file), before + 40 * 3000);
    EXPECT_EQ(db.search("word17", 5).size(), 1u);
    EXPECT_TRUE(integrityOk(db));
}

// The largest the log file grew over 30 batches written one after another,
// and the size of the first batch's log.
static std::pair<std::uintmax_t, std::uintmax_t> largestLog(WalCheckpointer::Limits limits) {
    SmallLimits set(limits);
    IndexFolder f;
    std::mt19937 rng(11);
    ContentIndexDatabase db(f.file);
    db.checkpointOnWorker();
    const fs::path wal = f.file.string() + "-wal";
    std::uintmax_t largest = 0, first = 0;
    for (int b = 0; b < 30; ++b) {
        db.upsertMany(batch(rng, b * 20, 20));
        if (b == 0) first = sizeOf(wal);
        largest = std::max(largest, sizeOf(wal));
    }
    EXPECT_EQ(db.count(), 600);
    EXPECT_EQ(db.search("word599", 5).size(), 1u);
    EXPECT_TRUE(integrityOk(db));
    return {largest, first};
}

TEST(WalCheckpoint, TheLogStaysUnderItsLimitWhileBatchesFollowEachOther) {
    // Without the writer's catch-up the log never starts again: the worker
    // is still copying the last commit when the next write begins.
    const auto [bounded, batchLog] = largestLog({16, 256});
    const auto [unbounded, unused] = largestLog({16, 1 << 20});
    EXPECT_LT(bounded, 256 * (4096 + 24) + 5 * batchLog);
    EXPECT_GT(unbounded, 2 * bounded);
}

TEST(WalCheckpoint, AWholeCheckpointWaitsForTheWorkersCopy) {
    // SQLite refuses a second checkpoint at once while one runs; the
    // explicit one after a pass (or a prune, a reset) must not be lost so.
    SmallLimits limits({16, 1 << 20});
    IndexFolder f;
    std::mt19937 rng(3);
    ContentIndexDatabase db(f.file);
    db.checkpointOnWorker();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        db.upsertMany(batch(rng, round * 200, 200));
        std::this_thread::sleep_for(std::chrono::microseconds(300));  // the worker's copy under way
        EXPECT_TRUE(db.checkpoint());
        EXPECT_EQ(sizeOf(f.file.string() + "-wal"), 0u);
    }
    EXPECT_TRUE(integrityOk(db));
}
