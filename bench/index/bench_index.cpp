// SPDX-License-Identifier: GPL-3.0-or-later
// bench_index: the content index on a generated corpus of English and
// Chinese text files (8-48 KB, under the text cap), beside its peers:
//  - recollindex with a temporary configuration (a desktop indexer);
//  - a one-transaction FTS5 loop over the same files (the floor), and
//    apart the same loop also writing the CJK pair table, and the same
//    again with the pair table in a file of its own written on a second
//    thread while the first writes the words;
//  - rg -l for the queries.
// It prints the ratios of a cold full pass, of the database size and of
// queries with few hits (words, CJK of 2 and 4 characters), and apart: a
// word in thousands of files and queries during a pass.
//   bench_index [--mb N (1024)] [--dir DIR] [--keep] [--no-recoll]
//   bench_index --queries FILE [WORD]: only the common-word search, on a
//     kept index (for a profiler), 20 times.
//   bench_index --pass CORPUS: only our cold full pass over a kept corpus,
//     into a new index file beside it.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <fstream>
#include <random>
#include <thread>

#include "benchsupport.h"
#include "corpus.h"
#include "index/indexstore.h"
#include "index/pipeline.h"

using namespace brindlex;
using namespace benchtools;

namespace {

std::uint64_t folderBytes(const fs::path& p) {
    std::uint64_t n = 0;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
}

// The floor: every file read and written into one FTS5 table in one
// transaction. With `cjkPairs` the loop also writes what the index's CJK
// pair table holds (the same tokenizer, detail=none and the same pending
// token size as the index's tables): the plain loop does not do that part
// of a pass's work, which in a corpus a third Chinese is most of it.
double ftsLoop(const Corpus& corpus, const fs::path& dbFile, bool cjkPairs, std::uint64_t* size) {
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.c_str(), &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(path, text)", nullptr, nullptr, nullptr);
    if (cjkPairs) {
        registerCjkTokenizer(db);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE c USING fts5(path, text, content='', tokenize='brindlex_cjk distinct', detail=none);"
                     "INSERT INTO t(t, rank) VALUES('hashsize', 16777216);"
                     "INSERT INTO c(c, rank) VALUES('hashsize', 16777216)",
                     nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::vector<const char*> sqls{"INSERT INTO t(path, text) VALUES (?2, ?3)"};
    if (cjkPairs) sqls.push_back("INSERT INTO c(rowid, path, text) VALUES (?1, ?2, ?3)");
    std::vector<sqlite3_stmt*> inserts;
    for (const char* sql : sqls) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        inserts.push_back(st);
    }
    std::int64_t id = 0;
    for (const auto& f : corpus.files) {
        std::ifstream in(f, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++id;
        for (sqlite3_stmt* st : inserts) {
            sqlite3_bind_int64(st, 1, id);
            sqlite3_bind_text(st, 2, f.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
    }
    for (sqlite3_stmt* st : inserts) sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    *size = folderBytes(dbFile);
    return ms(Clock::now() - start);
}

// Binds the text as parameter 2 (without a copy), runs and resets.
void stepWithText(sqlite3_stmt* st, const std::string& text) {
    sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
}

// The plain loop with the pair table beside it in a file of its own
// (contentless, the same tokenizer and pending-token size), written on a
// second thread while the first writes the words: each file's text is read
// once and handed over. The bound of a pass whose pair table has its own
// writer. `pairOnly` gets the second thread's own time.
double twoFileLoop(const Corpus& corpus, const fs::path& dbFile, const fs::path& pairFile, double* pairOnly,
                   std::uint64_t* size) {
    const auto start = Clock::now();
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const std::string>> queue;
    bool ended = false;
    std::thread pairs([&] {
        const auto begun = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open(pairFile.c_str(), &db);
        registerCjkTokenizer(db);
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE c USING fts5(path, text, content='', tokenize='brindlex_cjk distinct', detail=none);"
                     "INSERT INTO c(c, rank) VALUES('hashsize', 16777216);"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO c(rowid, path, text) VALUES (?1, '', ?2)", -1, &st, nullptr);
        std::int64_t id = 0;
        for (;;) {
            std::shared_ptr<const std::string> text;
            {
                std::unique_lock g(lock);
                changed.wait(g, [&] { return ended || !queue.empty(); });
                if (queue.empty()) break;
                text = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            sqlite3_bind_int64(st, 1, ++id);
            stepWithText(st, *text);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        *pairOnly = ms(Clock::now() - begun);
    });
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.c_str(), &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(path, text); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(path, text) VALUES (?1, ?2)", -1, &st, nullptr);
    for (const auto& f : corpus.files) {
        std::ifstream in(f, std::ios::binary);
        auto text = std::make_shared<const std::string>((std::istreambuf_iterator<char>(in)),
                                                        std::istreambuf_iterator<char>());
        {
            std::unique_lock g(lock);
            changed.wait(g, [&] { return queue.size() < 256; });
            queue.push_back(text);
        }
        changed.notify_all();
        sqlite3_bind_text(st, 1, f.c_str(), -1, SQLITE_TRANSIENT);
        stepWithText(st, *text);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
        std::lock_guard g(lock);
        ended = true;
    }
    changed.notify_all();
    pairs.join();
    *size = folderBytes(dbFile) + folderBytes(pairFile);
    return ms(Clock::now() - start);
}

bool noRecoll = false;

std::optional<double> recoll(const fs::path& corpus, const fs::path& conf, std::uint64_t* size) {
    if (noRecoll) return std::nullopt;
    const auto exe = onPath("recollindex");
    if (!exe) return std::nullopt;
    fs::create_directories(conf);
    std::ofstream(conf / "recoll.conf") << "topdirs = " << corpus.string() << "\nloglevel = 1\n";
    ::setenv("RECOLL_CONFDIR", conf.c_str(), 1);
    const auto t = timeRun({exe->string(), "-c", conf.string(), "-z"});
    *size = folderBytes(conf / "xapiandb");
    return t;
}

std::optional<double> rgQuery(const fs::path& corpus, const std::string& word) {
    const auto exe = onPath("rg");
    if (!exe) return std::nullopt;
    return medianRun({exe->string(), "-l", "-F", word, corpus.string()}, 3);
}

// The common-word search alone on an existing index file.
int queriesOnly(const fs::path& file, const std::string& word) {
    IndexStore store(file);
    std::vector<double> samples;
    std::size_t hits = 0;
    for (int i = 0; i < 20; ++i) {
        const auto s = Clock::now();
        hits = store.callCommitted([&](ContentIndexDatabase& db) { return db.search(word, 500); }).size();
        samples.push_back(ms(Clock::now() - s));
    }
    std::printf("\"%s\": %zu rows, p50 %.1f ms\n", word.c_str(), hits, median(samples));
    return 0;
}

}  // namespace

// A cold full pass alone over an existing corpus.
int passOnly(const fs::path& corpus) {
    const fs::path file = corpus.parent_path() / "pass-only" / "content-index.sqlite";
    std::error_code ec;
    fs::remove_all(file.parent_path(), ec);
    double took = 0;
    PassOutcome outcome;
    {
        IndexStore store(file);
        const auto t0 = Clock::now();
        outcome = ContentIndexPipeline::runFullPass({corpus.string()}, {}, store, {}, {});
        took = ms(Clock::now() - t0);
    }
    std::printf("pass: %lld documents, %.0f ms, %.1f MB\n", static_cast<long long>(outcome.indexedCount), took,
                static_cast<double>(folderBytes(file.parent_path())) / 1048576.0);
    fs::remove_all(file.parent_path(), ec);
    return 0;
}

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--queries") return queriesOnly(argv[i + 1], i + 2 < argc ? argv[i + 2] : "budget");
        if (std::string(argv[i]) == "--pass") return passOnly(argv[i + 1]);
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-recoll") == 0) noRecoll = true;
    Scratch scratch(argc, argv);
    const std::uint64_t mb = argValue(argc, argv, "--mb", 1024);
    std::mt19937 rng(20261227);
    const fs::path corpusDir = scratch.root() / "corpus";
    std::printf("generating %llu MB...\n", static_cast<unsigned long long>(mb));
    const Corpus corpus = makeCorpus(corpusDir, mb << 20, rng);
    std::printf("corpus: %zu files, %.1f MB\n", corpus.files.size(), static_cast<double>(corpus.bytes) / 1048576.0);

    // Ours: a cold full pass with the real extraction.
    const fs::path dbFile = scratch.root() / "index" / "content-index.sqlite";
    IndexStore store(dbFile);
    std::atomic<bool> passing{true};
    std::vector<double> duringPass;
    std::thread searcher([&] {
        while (passing) {
            const auto t0 = Clock::now();
            try {
                store.callCommitted([](ContentIndexDatabase& db) { return db.search("zephyrine3", 100); });
            } catch (...) {
            }
            duringPass.push_back(ms(Clock::now() - t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const auto t0 = Clock::now();
    const PassOutcome outcome = ContentIndexPipeline::runFullPass({corpusDir.string()}, {}, store, {}, {});
    const double ours = ms(Clock::now() - t0);
    passing = false;
    searcher.join();
    store.call([](ContentIndexDatabase& db) { db.checkpoint(); });
    const std::uint64_t ourSize = folderBytes(dbFile.parent_path());
    std::printf("ours: %lld documents, %.0f ms, %.1f MB\n", static_cast<long long>(outcome.indexedCount), ours,
                static_cast<double>(ourSize) / 1048576.0);

    std::uint64_t loopSize = 0, pairLoopSize = 0;
    const double loop = ftsLoop(corpus, scratch.root() / "loop.sqlite", false, &loopSize);
    const double pairLoop = ftsLoop(corpus, scratch.root() / "loop-cjk.sqlite", true, &pairLoopSize);
    std::uint64_t twoFileSize = 0;
    double pairOnly = 0;
    const double twoFile = twoFileLoop(corpus, scratch.root() / "loop-2.sqlite", scratch.root() / "loop-2-cjk.sqlite",
                                       &pairOnly, &twoFileSize);
    std::uint64_t recollSize = 0;
    const auto recollMs = recoll(corpusDir, scratch.root() / "recoll", &recollSize);

    reportRatio("cold full pass vs recollindex", ours, recollMs, "recollindex", 0.25);
    reportRatio("cold full pass vs FTS5 loop", ours, loop, "fts5-loop", 2.0);
    std::printf("apart, the same work as the pass (the loop with the CJK pair table):\n");
    reportRatio("cold full pass vs FTS5 loop + CJK pairs", ours, pairLoop, "fts5-loop+cjk", 2.0);
    std::printf("apart, the pair table in its own file on a second thread:\n");
    reportRatio("two-file loop vs FTS5 loop", twoFile, loop, "fts5-loop", 2.0);
    reportRatio("its pair thread alone vs FTS5 loop", pairOnly, loop, "fts5-loop", 2.0);
    if (recollMs)
        std::printf("database size: ours %.1f MB  recoll %.1f MB  ratio %s (goal <= 0.5)\n",
                    static_cast<double>(ourSize) / 1048576.0, static_cast<double>(recollSize) / 1048576.0,
                    fixed(static_cast<double>(ourSize) / static_cast<double>(std::max<std::uint64_t>(recollSize, 1))).c_str());
    std::printf("database size vs FTS5 loop: %s\n",
                fixed(static_cast<double>(ourSize) / static_cast<double>(std::max<std::uint64_t>(loopSize, 1))).c_str());

    // Queries with few hits: words, and CJK of 2 and 4 characters.
    auto ourQuery = [&](const std::string& q, std::size_t* hits) {
        std::vector<double> samples;
        for (int i = 0; i < 7; ++i) {
            const auto s = Clock::now();
            const auto rows = store.callCommitted([&](ContentIndexDatabase& db) { return db.search(q, 500); });
            samples.push_back(ms(Clock::now() - s));
            *hits = rows.size();
        }
        return median(samples);
    };
    for (const std::string q : {"zephyrine3", "麒麟", "麒麟瑞雪"}) {
        std::size_t hits = 0;
        const double t = ourQuery(q, &hits);
        const std::string what = "query \"" + q + "\" (" + std::to_string(hits) + " hits) p50 vs rg -l";
        reportRatio(what.c_str(), t, rgQuery(corpusDir, q), "rg", 0.05);
    }
    // Reported apart: a word in thousands of files (500 rows returned), and
    // queries while the pass ran.
    {
        std::size_t hits = 0;
        const double t = ourQuery("budget", &hits);
        const std::string what = "common word (" + std::to_string(hits) + " rows) vs rg -l";
        reportRatio(what.c_str(), t, rgQuery(corpusDir, "budget"), "rg", 1.0);
    }
    if (!duringPass.empty())
        std::printf("queries during the pass: %zu, p50 %.1f ms, p95 %.1f ms\n", duringPass.size(), median(duringPass),
                    percentile(duringPass, 95));
    return 0;
}
