// SPDX-License-Identifier: GPL-3.0-or-later
// Document maintenance: the change test, the text limits, rewriting a row,
// deletions by folder and by pruning (counted in transactions), emptying,
// and the full-text tables staying whole through random work.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "indextestdb.h"
#include "platform/text.h"

using namespace brindlex;

namespace {

// SQLite calls this before each commit. It must return 0: any other value would turn the commit
// into a rollback and change what the test measures.
int countCommit(void* n) {
    ++*static_cast<int*>(n);
    return 0;
}

// Reads the paths in byte order, on which the tests rely when they compare by position. Each text
// is copied into a string at once, because SQLite's pointer is valid only until the next step.
std::vector<std::string> paths(ContentIndexDatabase& db) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT path FROM documents ORDER BY path", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

}  // namespace

TEST(IndexDocuments, ChangeTestComparesDateWithinAMillisecondAndSize) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    db.upsert(makeDoc("/r/a", "x", 1000.0, 10));
    struct Case {
        const char* path;
        double modified;
        std::int64_t size;
        bool needs;
    };
    // Half a millisecond of difference counts as unchanged and two milliseconds as changed. A size
    // off by one is enough by itself, and a path with no row always needs indexing.
    for (const Case& c : {Case{"/r/a", 1000.0005, 10, false}, Case{"/r/a", 1000.002, 10, true},
                          Case{"/r/a", 1000.0, 11, true}, Case{"/r/b", 1000.0, 10, true}}) {
        SCOPED_TRACE(std::to_string(c.modified) + " " + std::to_string(c.size));
        EXPECT_EQ(db.needsIndexing(c.path, c.modified, c.size), c.needs);
    }
}

TEST(IndexDocuments, TextIsCutByTheExtensionsLimit) {
    struct Case {
        std::string text;
        std::string ext;
        std::size_t kept;  // characters
    };
    std::string chinese;
    for (int i = 0; i < 20000; ++i) chinese += "报";
    // "LOG" in capitals gets the limit of 5000, so case does not matter. The 20000 Chinese
    // characters take 60000 bytes and are kept whole under the txt limit of 50000, which shows
    // that characters are counted, not bytes.
    for (const Case& c : {Case{std::string(60000, 'a'), "LOG", 5000}, Case{std::string(60000, 'a'), "txt", 50000},
                          Case{chinese, "txt", 20000}, Case{std::string(4000, 'a'), "json", 4000}}) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(platform::graphemeCount(ContentIndexDatabase::cutText(c.text, c.ext)), c.kept);
    }
}

TEST(IndexDocuments, RewritingAPathKeepsItsRowAndReplacesItsWords) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    db.upsert(makeDoc("/r/a", "oldword 旧的文字"));
    // The id must survive the second upsert, since the full-text tables refer to a document by it.
    // The old words must also leave the index, for ASCII words and for Chinese pairs alike.
    const std::string id = scalar(db.handle(), "SELECT id FROM documents");
    db.upsert(makeDoc("/r/a", "newword 新的文字"));
    EXPECT_EQ(db.count(), 1);
    EXPECT_EQ(scalar(db.handle(), "SELECT id FROM documents"), id);
    EXPECT_EQ(db.search("newword", 5).size(), 1u);
    EXPECT_TRUE(db.search("oldword", 5).empty());
    EXPECT_EQ(db.search("新的", 5).size(), 1u);
    EXPECT_TRUE(db.search("旧的", 5).empty());
    EXPECT_TRUE(integrityOk(db));
}

TEST(IndexDocuments, RemoveSubtreeDeletesThePathAndBelowInBatches) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    // /a/bc and /a/b0 begin with the same letters but are not below /a/b. '0' is the byte right
    // after '/', so /a/b0 is the first path past the subtree and catches a range that ends one too
    // late.
    for (const char* p : {"/a/b", "/a/b/c/d", "/a/bc", "/a/b0", "/a/b/x"}) db.upsert(makeDoc(p, "t"));
    for (int i = 0; i < 447; ++i) db.upsert(makeDoc("/big/f" + std::to_string(i), "t"));
    db.removeSubtree("/a/b");
    // /a/b and everything below it would sort before /a/b0, so finding /a/b0 at the front proves
    // that they are gone.
    EXPECT_EQ(paths(db).front(), "/a/b0");
    EXPECT_EQ(paths(db)[1], "/a/bc");
    int commits = 0;
    // The hook is set only after the first removal, so it counts the transactions for /big alone.
    sqlite3_commit_hook(db.handle(), countCommit, &commits);
    db.removeSubtree("/big");
    sqlite3_commit_hook(db.handle(), nullptr, nullptr);
    EXPECT_EQ(commits, 3);  // 200, 200, 47
    EXPECT_EQ(db.count(), 2);
}

TEST(IndexDocuments, PruneDeletesOnlyUnkeptRowsUnderTheRoots) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (const char* p : {"/r/x", "/r/y", "/s/z", "/rr/q"}) db.upsert(makeDoc(p, "t"));
    // With no roots nothing is in scope, so an empty keep list deletes nothing.
    db.prune({}, {});
    EXPECT_EQ(db.count(), 4);
    // Only /r/x goes. /s/z is outside the root, and /rr/q shares the letters of /r without lying
    // under it.
    db.prune({"/r"}, {"/r/y"});
    EXPECT_EQ(paths(db), (std::vector<std::string>{"/r/y", "/rr/q", "/s/z"}));
}

TEST(IndexDocuments, PruneGivesSpaceBackOnlyAboveATenth) {
    // Of 100 rows, 10 deleted is exactly a tenth and leaves the log alone; 11 is above it and
    // makes prune give the space back.
    for (int stale : {10, 11}) {
        SCOPED_TRACE(stale);
        IndexFolder f;
        ContentIndexDatabase db(f.file);
        std::unordered_set<std::string> keep;
        for (int i = 0; i < 100; ++i) {
            const std::string p = "/r/f" + std::to_string(i);
            db.upsert(makeDoc(p, std::string(3000, 'w')));
            if (i >= stale) keep.insert(p);
        }
        const auto walBefore = std::filesystem::file_size(f.file.string() + "-wal");
        db.prune({"/r"}, keep);
        EXPECT_EQ(db.count(), 100 - stale);
        const auto walAfter = std::filesystem::file_size(f.file.string() + "-wal");
        // A checkpoint with TRUNCATE empties the log.
        if (stale == 11)
            EXPECT_EQ(walAfter, 0u);
        else
            EXPECT_GE(walAfter, walBefore);
    }
}

TEST(IndexDocuments, ResetEmptiesEverything) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (int i = 0; i < 50; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "word 报告"));
    db.reset();
    EXPECT_EQ(db.count(), 0);
    EXPECT_TRUE(db.search("word", 5).empty());
    EXPECT_TRUE(db.search("报告", 5).empty());
    EXPECT_TRUE(integrityOk(db));
}

TEST(IndexDocuments, ARowsStepErrorIsAnErrorNotTheEnd) {
    // A row-id lookup that fails part-way must not read as "nothing left".
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (int i = 0; i < 300; ++i) db.upsert(makeDoc("/a/f" + std::to_string(i), "t"));
    int calls = 0;
    // The handler runs after about every instruction of SQLite's virtual machine, and its third
    // call returns 1, which interrupts the statement then running. Later calls return 0 again, so
    // just one statement fails.
    sqlite3_progress_handler(
        db.handle(), 1, [](void* n) { return ++*static_cast<int*>(n) == 3 ? 1 : 0; }, &calls);
    EXPECT_THROW(db.removeSubtree("/a"), ContentIndexError);
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    // The handler is removed before this count. All 300 rows are still there: the failed lookup
    // deleted nothing.
    EXPECT_EQ(db.count(), 300);
}

// The seed is fixed, so a failure can be repeated. There are only 8 x 40 = 320 possible paths, so
// many upserts rewrite a row instead of adding one.
TEST(IndexDocuments, FullTextTablesStayWholeThroughRandomWork) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::mt19937 rng(12345);
    const char* words[] = {"alpha", "beta", "报告", "季度", "数据", "gamma", "文件", "delta"};
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(rng() % 10);
        const std::string path = "/r/d" + std::to_string(rng() % 8) + "/f" + std::to_string(rng() % 40);
        if (op < 7) {
            std::string text;
            // The space is left out half the time, so neighbouring Chinese words often join and
            // form pairs across their border.
            for (int w = 0; w < 12; ++w) text += std::string(words[rng() % 8]) + (rng() % 2 ? " " : "");
            db.upsert(makeDoc(path, text, static_cast<double>(rng() % 100), static_cast<std::int64_t>(rng() % 50)));
        } else if (op < 9) {
            db.removeSubtree("/r/d" + std::to_string(rng() % 8));
        } else {
            // Keeps at most the one path, which may not exist, so this step nearly or wholly
            // empties the index and the following upserts start over.
            db.prune({"/r"}, {path});
        }
    }
    EXPECT_TRUE(integrityOk(db));
}

TEST(IndexDocuments, ADocumentGivesEachPairOnceAndThePairTableHoldsWhatEveryRepeatGave) {
    // The pair table keeps only which rows hold a pair, so giving a pair once
    // per document column stores what giving each repeat stored. Random
    // rewrites and deletes of repetitive CJK text, then the table against one
    // of the older form (every repeat) rebuilt from the same rows.
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::mt19937 rng(4242);
    const auto pick = randomText(rng, U"季度报告数据文件、。カ a");
    for (int step = 0; step < 500; ++step) {
        const std::string path = "/r/d" + std::to_string(rng() % 4) + "/" + pick(2) + std::to_string(rng() % 30);
        if (rng() % 8 != 0)
            db.upsert(makeDoc(path, pick(static_cast<int>(rng() % 300)), static_cast<double>(step)));
        else
            db.removeSubtree("/r/d" + std::to_string(rng() % 4));
    }
    EXPECT_TRUE(integrityOk(db));
    // The comparison table reads its content from the same documents rows, and 'rebuild' tokenizes
    // them all afresh. The vocabulary table then lists each term with the number of rows that hold
    // it, a number that repeats inside a row do not change.
    execSQL(db.handle(),
            "CREATE VIRTUAL TABLE every_pair USING fts5(name, text, content='documents', content_rowid='id',"
            " tokenize='brindlex_cjk', detail=none);"
            "INSERT INTO every_pair(every_pair) VALUES('rebuild');"
            "CREATE VIRTUAL TABLE pairs_every USING fts5vocab(every_pair, 'row');");
    const std::string vocab = "SELECT group_concat(term || ':' || doc, ' ') FROM (SELECT term, doc FROM ";
    EXPECT_EQ(pairVocabulary(db.handle()), scalar(db.handle(), vocab + "pairs_every ORDER BY term)"));
    // Two empty vocabularies would be equal too, so this makes sure that the comparison above had
    // something to compare.
    EXPECT_NE(pairVocabulary(db.handle()), "");
    // Repeats are given once: 报告 告报 报告 are two pairs, 报告 in the name and
    // the text one in each.
    db.upsert(makeDoc("/r/报告报告", "报告报告"));
    // The size record holds one number per column, here 02 for the name and 02 for the text.
    // Giving every repeat would have made it 0303.
    EXPECT_EQ(scalar(db.handle(), "SELECT hex(sz) FROM content_cjk_docsize WHERE id = "
                                  "(SELECT id FROM documents WHERE path = '/r/报告报告')"),
              "0202");
}

TEST(IndexDocuments, PairsWorkedOutAheadStoreWhatTheTokenizerGives) {
    // The pipeline pairs a text off the database thread; the pair table must
    // hold what its tokenizer would have given (its integrity check
    // tokenizes the rows again), and the name, tokenized while the text's
    // pairs are at hand, keeps its own.
    struct Case {
        const char* name;
        std::string file;
        std::string text;
    };
    // 60000 characters, more than the txt limit of 50000, made of 报季季 over and over.
    const std::string longCjk = [] {
        std::string t;
        for (int i = 0; i < 60000; ++i) t += i % 3 ? "季" : "报";
        return t;
    }();
    const Case cases[] = {
        {"ascii only", "f0.txt", "plain words only"},
        {"repeats", "f1.txt", "报告报告 季度报告 报告"},
        {"malformed and four-byte", "f2.txt", "季\xe5\xad度\xff报告\xf0\x9f\x98\x80告报"},
        {"cut by the limit", "f3.txt", longCjk},
        {"a name as long as its text", "季度会议", "报告报告"},
    };
    IndexFolder ahead, plain;
    ContentIndexDatabase a(ahead.dir / "a.sqlite"), b(plain.dir / "b.sqlite");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentIndexDocument doc = makeDoc("/r/" + c.file, c.text);
        b.upsert(doc);
        // The text is cut before it is paired, so that the pairs belong to the text that is
        // stored. Pairs from beyond the cut would not match what the integrity check finds in the
        // row.
        doc.text = ContentIndexDatabase::cutText(c.text, doc.extensionName);
        doc.textPairs = cjkPairsOf(doc.text);
        a.upsert(doc);
    }
    EXPECT_TRUE(integrityOk(a));
    EXPECT_EQ(pairVocabulary(a.handle()), pairVocabulary(b.handle()));
    EXPECT_EQ(scalar(a.handle(), "SELECT group_concat(length(text)) FROM documents"),
              scalar(b.handle(), "SELECT group_concat(length(text)) FROM documents"));
    // 季报 occurs only in the long text, where one 报季季 meets the next. 度报 is found only in the
    // repeats case: in the malformed one a bad byte stands between the two characters and keeps
    // them from being a pair.
    EXPECT_EQ(a.search("季报", 10).size(), 1u);
    EXPECT_EQ(a.search("度报", 10).size(), 1u);
    EXPECT_EQ(a.search("会议", 10).size(), 1u);  // by its name alone
}

TEST(IndexDocuments, ResetSucceedsWhenOnlyGivingSpaceBackFails) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (int i = 0; i < 20; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "word"));
    // A statement still reading makes VACUUM fail, as a full disk does,
    // after the delete has committed.
    sqlite3_stmt* reading = nullptr;
    // VACUUM refuses to run while another statement on the connection is active. The step below
    // has to return a row, since only a statement that has started and not finished counts as
    // active.
    sqlite3_prepare_v2(db.handle(), "SELECT name FROM sqlite_master", -1, &reading, nullptr);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    EXPECT_NO_THROW(db.reset());
    sqlite3_finalize(reading);
    EXPECT_EQ(db.count(), 0);
    EXPECT_TRUE(integrityOk(db));
}
