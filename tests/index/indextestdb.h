// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh database in a temporary folder for each test, and small helpers
// over its raw connection.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "index/indexdb.h"
#include "platform/text.h"
#include "testfiles.h"

using namespace testfiles;

struct IndexFolder {
    std::filesystem::path dir = *makeTempFolder("/tmp/index-test-XXXXXX");
    std::filesystem::path file = dir / "content-index.sqlite";
    ~IndexFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline std::string scalar(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        } else if (rc == SQLITE_DONE) {
            out = "";
        }
    }
    sqlite3_finalize(st);
    return out;
}

// The pairs of every row as the pair table would hold them, "term:rows"
// in term order: an external-content table over `documents` made for the
// check and dropped after. Empty when it cannot be made.
inline std::string expectedPairVocabulary(sqlite3* db) {
    if (sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE main.pairs_check USING fts5(name, text, content='documents', content_rowid='id',"
                     " tokenize='brindlex_cjk distinct', detail=none);"
                     "INSERT INTO pairs_check(pairs_check) VALUES('rebuild');"
                     "CREATE VIRTUAL TABLE temp.pairs_check_vocab USING fts5vocab(main, pairs_check, 'row');",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return "<error>";
    const std::string out = scalar(db, "SELECT group_concat(term || ':' || doc, ' ') FROM "
                                       "(SELECT term, doc FROM temp.pairs_check_vocab ORDER BY term)");
    sqlite3_exec(db, "DROP TABLE temp.pairs_check_vocab; DROP TABLE main.pairs_check;", nullptr, nullptr, nullptr);
    return out;
}

// The pair table's own "term:rows", in term order.
inline std::string pairVocabulary(sqlite3* db) {
    sqlite3_exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.pairs_vocab USING fts5vocab(cjk, content_cjk, 'row')",
                 nullptr, nullptr, nullptr);
    const std::string out = scalar(
        db, "SELECT group_concat(term || ':' || doc, ' ') FROM (SELECT term, doc FROM temp.pairs_vocab ORDER BY term)");
    sqlite3_exec(db, "DROP TABLE temp.pairs_vocab", nullptr, nullptr, nullptr);
    return out;
}

// Both files whole: the word table's and SQLite's checks on the index file,
// the pair file's own checks, and (once the pair table has caught up) its
// pairs exactly those of the rows. Without `pairsInStep` a pair table that
// cannot catch up (a full disk) passes when its file is whole, and its pairs
// are not compared: working out the rows' pairs needs room in the index file.
inline ::testing::AssertionResult integrityOk(brindlex::ContentIndexDatabase& index, bool pairsInStep = true) {
    sqlite3* db = index.handle();
    const bool inStep = index.waitForPairs(std::chrono::seconds(pairsInStep ? 20 : 0));
    if (pairsInStep && !inStep) return ::testing::AssertionFailure() << "the pairs never came in step";
    if (sqlite3_exec(db, "INSERT INTO content_fts(content_fts) VALUES('integrity-check')", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return ::testing::AssertionFailure() << "content_fts: " << sqlite3_errmsg(db);
    if (const std::string v = scalar(db, "PRAGMA main.integrity_check"); v != "ok")
        return ::testing::AssertionFailure() << "index file: " << v;
    sqlite3* pairs = nullptr;
    const std::string pairFile = index.file().string() + "-cjk";
    std::string fault;
    if (sqlite3_open_v2(pairFile.c_str(), &pairs, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        !brindlex::registerCjkTokenizer(pairs))
        fault = "pair file: cannot open";
    else if (sqlite3_busy_timeout(pairs, 5000) != SQLITE_OK)
        fault = "pair file: no busy timeout";
    else if (sqlite3_exec(pairs, "INSERT INTO content_cjk(content_cjk) VALUES('integrity-check')", nullptr, nullptr,
                          nullptr) != SQLITE_OK)
        fault = std::string("content_cjk: ") + sqlite3_errmsg(pairs);
    else if (const std::string v = scalar(pairs, "PRAGMA integrity_check"); v != "ok")
        fault = "pair file: " + v;
    sqlite3_close_v2(pairs);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    if (!pairsInStep || !inStep) return ::testing::AssertionSuccess();
    const std::string have = pairVocabulary(db), want = expectedPairVocabulary(db);
    if (have != want) return ::testing::AssertionFailure() << "pairs differ from the rows' (" << have.size() << " / " << want.size() << " bytes)";
    return ::testing::AssertionSuccess();
}

// Random strings of `n` characters drawn from the alphabet.
inline std::function<std::string(int)> randomText(std::mt19937& rng, std::u32string alphabet) {
    return [&rng, alphabet](int n) {
        std::u32string s;
        for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return platform::encodeUtf8(s);
    };
}

inline brindlex::ContentIndexDocument makeDoc(const std::string& path, const std::string& text, double modified = 1000,
                                              std::int64_t size = 10, std::string ext = "txt") {
    brindlex::ContentIndexDocument d;
    d.path = path;
    const auto slash = path.rfind('/');
    d.name = path.substr(slash + 1);
    d.directory = path.substr(0, slash);
    d.extensionName = std::move(ext);
    d.modified = modified;
    d.size = size;
    d.source = "text";
    d.text = text;
    return d;
}

inline std::vector<std::string> foundPaths(const std::vector<brindlex::ContentIndexSearchRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.path);
    return out;
}

// The rows a plain LIKE finds for the terms, newest first.
inline std::vector<std::string> plainLike(sqlite3* db, const std::vector<std::string>& terms, int limit) {
    std::string sql = "SELECT path FROM documents WHERE ";
    for (std::size_t i = 0; i < terms.size(); ++i)
        sql += std::string(i ? " OR " : "") + "(name LIKE '%' || ? || '%' ESCAPE '\\' OR text LIKE '%' || ? || '%' ESCAPE '\\')";
    sql += " ORDER BY indexed_at DESC LIMIT ?";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    int at = 1;
    for (const auto& t : terms) {
        sqlite3_bind_text(st, at++, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, at++, t.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(st, at, limit);
    std::vector<std::string> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}
