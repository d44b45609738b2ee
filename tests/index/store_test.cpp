// SPDX-License-Identifier: GPL-3.0-or-later
// The database file: its schema as another reader sees it, migration of a
// legacy file with its fallbacks, and damaged files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "indextestdb.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

std::string cli(const fs::path& file, const std::string& sql) {
    // Runs the sqlite3 shell as a process of its own, so the file is seen as committed on disk and
    // not through this library. Error output is merged in, so a failure shows up in the compared
    // text. The SQL sits in double quotes for the shell and may therefore use single quotes but no
    // double ones. Results end in a newline.
    return capture("sqlite3 '" + file.string() + "' \"" + sql + "\" 2>&1");
}

// A legacy file: a documents table of the nine columns (and one more),
// user_version 0.
void makeLegacy(const fs::path& file, int rows, bool dropColumn = false) {
    sqlite3* db = nullptr;
    // ASSERT leaves this function and not the calling test, which goes on with whatever file there
    // is.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string create =
        "CREATE TABLE documents (id INTEGER PRIMARY KEY, path TEXT, name TEXT, directory TEXT, extension TEXT, "
        "modified REAL, size INTEGER, source TEXT, ";
    // With dropColumn the text column is the one left out, and the inserts below must leave out
    // its name and value too.
    create += dropColumn ? "indexed_at REAL, extra TEXT);" : "text TEXT, indexed_at REAL, extra TEXT);";
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // One transaction for all rows, as a commit for each would be slow with a thousand of them.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string sql = "INSERT INTO documents(path,name,directory,extension,modified,size,source," +
                                std::string(dropColumn ? "" : "text,") + "indexed_at,extra) VALUES('/r/f" +
                                std::to_string(i) + ".txt','f" + std::to_string(i) + ".txt','/r','txt',1,2,'text'," +
                                (dropColumn ? "" : "'legacy word" + std::to_string(i) + " 季度报告',") + "3,'x')";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

TEST(IndexStore, NewFileHasTheSchemaAnotherReaderSees) {
    IndexFolder f;
    // The two folders in between do not exist yet, so opening the index has to make them.
    const fs::path file = f.dir / "deep" / "er" / "content-index.sqlite";
    {
        ContentIndexDatabase db(file);
        EXPECT_TRUE(db.ftsAvailable());
        EXPECT_TRUE(db.cjkAvailable());
        EXPECT_FALSE(db.legacySchema());
        db.upsert(makeDoc("/r/a.txt", "hello"));
    }
    EXPECT_EQ(cli(file, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(cli(file, "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(cli(file, "PRAGMA auto_vacuum"), "2\n");  // incremental
    // SQLite keeps the CREATE statement as it was written, so this compares spacing and line
    // breaks too. A mere reformatting of the schema text fails here.
    EXPECT_EQ(cli(file, "SELECT sql FROM sqlite_master WHERE name='documents'"),
              "CREATE TABLE documents (\n    id INTEGER PRIMARY KEY,\n    path TEXT NOT NULL UNIQUE,\n"
              "    name TEXT NOT NULL,\n    directory TEXT NOT NULL,\n    extension TEXT NOT NULL,\n"
              "    modified REAL NOT NULL,\n    size INTEGER NOT NULL,\n    source TEXT NOT NULL,\n"
              "    text TEXT NOT NULL,\n    indexed_at REAL NOT NULL\n)\n");
    EXPECT_EQ(cli(file, "SELECT sql FROM sqlite_master WHERE name='content_fts'"),
              "CREATE VIRTUAL TABLE content_fts USING fts5(\n    name,\n    text,\n    content='documents',\n"
              "    content_rowid='id',\n    tokenize='unicode61 remove_diacritics 2'\n)\n");
    EXPECT_EQ(cli(file, "SELECT count(*) FROM documents"), "1\n");
    EXPECT_EQ(cli(file, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'content_cjk%'"), "0\n");
    // The pairs have a file of their own, in the same modes.
    const fs::path pairs = file.string() + "-cjk";
    EXPECT_EQ(cli(pairs, "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(cli(pairs, "PRAGMA auto_vacuum"), "2\n");
    // Reading the stored statement does not open the virtual table, so the shell needs no
    // brindlex_cjk tokenizer. The table is contentless and without positions: it can tell which
    // rows hold a pair but cannot give back their text.
    EXPECT_EQ(cli(pairs, "SELECT sql FROM sqlite_master WHERE name='content_cjk'"),
              "CREATE VIRTUAL TABLE content_cjk USING fts5(\n    name,\n    text,\n    content='',\n"
              "    tokenize='brindlex_cjk distinct',\n    detail=none\n)\n");
    // Both files carry a mark, and equal generations say that the pairs are in step with the rows.
    EXPECT_EQ(cli(file, "SELECT file > 0, generation FROM pair_mark"), cli(pairs, "SELECT file > 0, generation FROM pair_mark"));
    // A current file keeps its mode; a staging file left behind goes.
    put(fs::path(file.string() + ".migrating"), "junk");
    put(fs::path(file.string() + ".migrating-wal"), "junk");
    // Opening must clear away both staging files without touching the index beside them, which
    // still has its one row.
    ContentIndexDatabase again(file);
    EXPECT_FALSE(fs::exists(file.string() + ".migrating"));
    EXPECT_FALSE(fs::exists(file.string() + ".migrating-wal"));
    EXPECT_EQ(again.count(), 1);
}

TEST(IndexStore, LegacyFileMigratesOnFirstUse) {
    IndexFolder f;
    makeLegacy(f.file, 1000);
    ContentIndexDatabase db(f.file);
    // Opening alone does not migrate. The count below is the first use, and it returns the
    // migrated rows with the schema already current.
    EXPECT_TRUE(db.legacySchema());
    EXPECT_EQ(db.count(), 1000);
    EXPECT_FALSE(db.legacySchema());
    EXPECT_TRUE(db.ftsAvailable());
    EXPECT_EQ(userVersion(db.handle()), 2);
    // The numbers stop at 999, so no other word begins with "word517" and the prefix match finds
    // one row. The limit of 2000 in the next search is above the 1000 rows, so that count is not
    // cut.
    EXPECT_EQ(db.search("word517", 10).size(), 1u);
    EXPECT_EQ(db.search("季度", 2000).size(), 1000u);
    EXPECT_TRUE(integrityOk(db));
    EXPECT_FALSE(fs::exists(f.file.string() + ".migrating"));
    // SQLite takes up incremental mode before the first table is made or through a VACUUM, so this
    // shows that the migrated file was laid out anew and not altered in place.
    EXPECT_EQ(scalar(db.handle(), "PRAGMA auto_vacuum"), "2");
}

TEST(IndexStore, FailedMigrationsLeaveAnEmptyCurrentIndexAndNoStagingFile) {
    struct Case {
        const char* name;
        bool dropColumn;
        bool blockStaging;
    };
    for (const Case& c : {Case{"a column missing", true, false}, Case{"staging cannot be made", false, true}}) {
        SCOPED_TRACE(c.name);
        IndexFolder f;
        makeLegacy(f.file, 20, c.dropColumn);
        // The object is made before the staging path is blocked, because opening removes staging
        // leftovers. The migration itself waits for the count below, so the block is in place by
        // then.
        ContentIndexDatabase db(f.file);
        // A folder at the staging path makes every write of it fail.
        if (c.blockStaging) fs::create_directory(f.file.string() + ".migrating-journal");
        if (c.blockStaging) fs::create_directory(f.file.string() + ".migrating");
        // The 20 legacy rows are given up, but the index is current, empty and takes new rows.
        EXPECT_EQ(db.count(), 0);
        EXPECT_FALSE(db.legacySchema());
        EXPECT_EQ(userVersion(db.handle()), 2);
        // Asks for a regular file because the folder this test made may still stand at that path.
        EXPECT_FALSE(fs::is_regular_file(f.file.string() + ".migrating"));
        db.upsert(makeDoc("/r/a.txt", "fresh"));
        EXPECT_EQ(db.search("fresh", 5).size(), 1u);
    }
}

TEST(IndexStore, FullTextTableMadeOverExistingRowsIsRebuilt) {
    IndexFolder f;
    {
        ContentIndexDatabase db(f.file);
        for (int i = 0; i < 30; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "alpha beta 报告" + std::to_string(i)));
        // Drops the full-text table but leaves the 30 rows, so the next open makes an empty table
        // over rows it has no tokens for.
        execSQL(db.handle(), "DROP TABLE content_fts;");
    }
    ContentIndexDatabase db(f.file);
    // Rewriting a row deletes its old tokens: without the rebuild FTS5 finds
    // none and calls the table malformed.
    for (int i = 0; i < 30; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "gamma 告知"));
    EXPECT_TRUE(integrityOk(db));
    // The old word is gone from all texts, so a row may come back only without a marked hit. The
    // empty test comes first so that element 0 is not read from an empty result.
    EXPECT_TRUE(db.search("alpha", 50).empty() || db.search("alpha", 50)[0].snippet.find('[') == std::string::npos);
    EXPECT_EQ(db.search("gamma", 50).size(), 30u);
    EXPECT_EQ(db.search("告知", 50).size(), 30u);
}

TEST(IndexStore, DamagedFilesAreMendedOrSetAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool keepsRows;
    };
    const Case cases[] = {
        {"random bytes", [](const fs::path& p) { put(p, std::string(8192, '\x5a')); }, false},
        {"zero bytes", [](const fs::path& p) { put(p, std::string(16384, '\0')); }, false},
        {"half a file",
         [](const fs::path& p) {
             const std::string all = slurp(p);
             // The extra 123 bytes make the file end in the middle of a page.
             put(p, all.substr(0, all.size() / 2 + 123));
         },
         false},
        {"a damaged page",
         [](const fs::path& p) {
             std::string all = slurp(p);
             // Starts at 4096 to leave the beginning of the file with its header whole. It still
             // looks like a database, and the damage shows only when later pages are read.
             for (std::size_t i = 4096; i < all.size(); i += 4096) all.replace(i, 200, std::string(200, '\xff'));
             put(p, all);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexFolder f;
        {
            ContentIndexDatabase db(f.file);
            for (int i = 0; i < 300; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), std::string(500, 'x') + " word"));
            // Moves the rows from the write-ahead log into the main file and empties the log.
            // Otherwise the damage could miss the rows, which would still be in the log.
            execSQL(db.handle(), "PRAGMA main.wal_checkpoint(TRUNCATE)");
        }
        c.damage(f.file);
        ContentIndexDatabase db(f.file);
        EXPECT_FALSE(db.takeRecoveryNote().empty());
        EXPECT_TRUE(db.replacedDamagedFile());
        // The damaged file is kept under another name while a new, empty index takes its place and
        // works at once.
        EXPECT_TRUE(fs::exists(f.file.string() + ".corrupt"));
        EXPECT_EQ(db.count(), 0);
        db.upsert(makeDoc("/r/new", "after"));
        EXPECT_EQ(db.search("after", 5).size(), 1u);
        EXPECT_TRUE(integrityOk(db));
    }
}

TEST(IndexStore, GarbledFullTextBlocksAreRebuiltFromTheRows) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (int i = 0; i < 200; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "term" + std::to_string(i) + " shared"));
    // Overwrites the stored blocks with random bytes of the same length. FTS5 keeps its totals and
    // structure record in rows 1 and 10, which are spared, so the table still opens and fails when
    // its terms are read.
    execSQL(db.handle(), "UPDATE content_fts_data SET block = randomblob(length(block)) WHERE id > 10");
    bool failed = false;
    try {
        // Rewriting a row has to delete its old tokens, which reads the garbled blocks. Which row
        // fails first is left open: the flag records that one did, with an error that reports
        // damage.
        for (int i = 0; i < 200; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "changed"));
    } catch (const ContentIndexError& e) {
        failed = true;
        EXPECT_TRUE(e.damaged()) << e.message();
    }
    EXPECT_TRUE(failed);
    // The rows in documents are intact, so the full text can be made again from them. The file is
    // not replaced and all 200 rows remain.
    ASSERT_TRUE(db.recover());
    EXPECT_FALSE(db.replacedDamagedFile());
    EXPECT_EQ(db.count(), 200);
    EXPECT_TRUE(integrityOk(db));
    db.upsert(makeDoc("/r/f1", "mended"));
    EXPECT_EQ(db.search("mended", 5).size(), 1u);
}

TEST(IndexStore, UnusableLocationsGiveAnOpenError) {
    IndexFolder f;
    fs::create_directory(f.file);  // a folder at the path
    try {
        ContentIndexDatabase db(f.file);
        FAIL() << "opened a folder";
    } catch (const ContentIndexError& e) {
        EXPECT_EQ(e.kind(), ContentIndexError::Kind::open);
        EXPECT_NE(e.description().find("本地索引无法打开："), std::string::npos);
    }
    // A folder is not treated as a damaged database: it is neither moved aside nor deleted.
    EXPECT_TRUE(fs::is_directory(f.file));
}

TEST(IndexStore, APairTableInsideTheFileGoesAndThePairFileIsFilledAgain) {
    // Files written before the pairs had a file of their own kept them in
    // the index file, in two forms (with and without "distinct"). An older
    // build that writes to a current file makes that table again and adds
    // rows without moving the mark, so the pair file beside it lacks them.
    struct Case {
        const char* name;
        const char* tokenizer;
        bool olderBuildWroteSince;
    };
    for (const Case& c : {Case{"pairs of every repeat", "brindlex_cjk", false},
                          Case{"distinct pairs", "brindlex_cjk distinct", false},
                          Case{"an older build wrote rows since", "brindlex_cjk distinct", true}}) {
        SCOPED_TRACE(c.name);
        IndexFolder f;
        {
            ContentIndexDatabase db(f.file);
            // Every third row lacks 会议, which leaves 200 of the 300 with it, while 度报 is in all of
            // them.
            for (int i = 0; i < 300; ++i)
                db.upsert(makeDoc("/r/f" + std::to_string(i), "季度报告" + std::to_string(i) + (i % 3 ? " 会议" : "")));
            // The pairs must be complete before closing. The last case depends on a pair file that
            // matches the first 300 rows and lacks only those added later.
            ASSERT_TRUE(db.waitForPairs(std::chrono::seconds(10)));
        }
        // Files from before the separate pair file had none beside them. In the last case it
        // stays, with a mark that still agrees although rows were added since.
        if (!c.olderBuildWroteSince) removeDatabaseFiles(f.file.string() + "-cjk");
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(f.file.c_str(), &raw), SQLITE_OK);
            // Tokenizers belong to a connection, so this raw one needs brindlex_cjk registered
            // before it can make or rebuild the table.
            ASSERT_TRUE(registerCjkTokenizer(raw));
            std::string sql = c.olderBuildWroteSince ? "" : "DROP TABLE pair_mark;";
            sql += "CREATE VIRTUAL TABLE content_cjk USING fts5(name, text, content='documents', content_rowid='id',"
                   " tokenize='" + std::string(c.tokenizer) + "', detail=none);";
            if (c.olderBuildWroteSince)
                for (int i = 0; i < 30; ++i)
                    sql += "INSERT INTO documents(path, name, directory, extension, modified, size, source, text, "
                           "indexed_at) VALUES('/r/new" + std::to_string(i) + "', 'new', '/r', '', 1, 2, 'text', "
                           "'后来写的会议纪要', 3);";
            // Tables over external content do not follow documents by themselves, so both are
            // rebuilt to cover the rows just inserted.
            sql += "INSERT INTO content_fts(content_fts) VALUES('rebuild');"
                   "INSERT INTO content_cjk(content_cjk) VALUES('rebuild');";
            execSQL(raw, sql.c_str());
            sqlite3_close(raw);
        }
        const std::size_t added = c.olderBuildWroteSince ? 30 : 0;
        ContentIndexDatabase db(f.file);
        EXPECT_FALSE(db.legacySchema());
        // Searched before waiting, so the count has to be right even while the pairs are being
        // filled. The same search is repeated after the wait. The 30 later rows hold 会议 too, which
        // gives 230 in the last case.
        EXPECT_EQ(db.search("会议", 500).size(), 200u + added);
        EXPECT_EQ(userVersion(db.handle()), 2);
        // Counts in the index file itself. The pattern also covers the helper tables FTS5 makes
        // under the same name, so none of those may be left behind.
        EXPECT_EQ(scalar(db.handle(), "SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'content_cjk%'"), "0");
        EXPECT_TRUE(integrityOk(db));  // waits for the pairs
        ASSERT_TRUE(db.waitForPairs(std::chrono::seconds(10)));
        EXPECT_EQ(db.search("会议", 500).size(), 200u + added);
        EXPECT_EQ(db.search("纪要", 500).size(), added);
        EXPECT_EQ(db.search("度报", 500).size(), 300u);
    }
}
