// SPDX-License-Identifier: GPL-3.0-or-later
// Content search: the query pieces, full-text and LIKE paths, the CJK pair
// narrowing against a plain LIKE, hostile queries, and cancellation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "indextestdb.h"
#include "platform/text.h"

using namespace brindlex;

TEST(IndexSearchPieces, MatchExpressionAndTerms) {
    struct Case {
        const char* query;
        const char* expression;
    };
    // Each term is put in double quotes and given a trailing star, so AND, OR and NEAR from a user
    // become plain words to FTS5 and match as prefixes. The full-width comma separates terms as
    // the ASCII one does, while a hyphen or underscore stays inside its term. A query of
    // punctuation alone gives an empty expression.
    for (const Case& c : {Case{"report 2024", "\"report\"* AND \"2024\"*"}, Case{"a,b，c", "\"a\"* AND \"b\"* AND \"c\"*"},
                          Case{"!!! ...", ""}, Case{"e-mail snake_case", "\"e-mail\"* AND \"snake_case\"*"},
                          Case{"\"quoted\" AND (x OR y*) NEAR", "\"quoted\"* AND \"AND\"* AND \"x\"* AND \"OR\"* AND \"y\"* AND \"NEAR\"*"},
                          Case{"한국어", "\"한국어\"*"}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ftsMatchExpression(c.query), c.expression);
    }
}

TEST(IndexSearchPieces, CJKTestsBigramsAndNormalisation) {
    // Han characters, katakana and the ideographic comma "、" count as CJK. Hangul does not, and
    // neither does the full-width comma "，", so a query with just those takes no CJK path.
    EXPECT_TRUE(containsCJK("报告"));
    EXPECT_TRUE(containsCJK("a、b"));
    EXPECT_TRUE(containsCJK("カタカナ"));
    EXPECT_FALSE(containsCJK("한국어"));
    EXPECT_FALSE(containsCJK("a，b"));
    // Pairs overlap by one character, so four characters give three pairs. A text that is one CJK
    // character gives itself, but one standing between Latin letters gives nothing.
    EXPECT_EQ(cjkBigrams("季度报告"), (std::vector<std::string>{"季度", "度报", "报告"}));
    EXPECT_EQ(cjkBigrams("报"), (std::vector<std::string>{"报"}));
    EXPECT_TRUE(cjkBigrams("a报b").empty());
    // The pairs in reading order are 报告, 告报, 报告. The repeat is dropped and the first occurrence
    // keeps its place.
    EXPECT_EQ(cjkBigrams("报告报告"), (std::vector<std::string>{"报告", "告报"}));
    EXPECT_EQ(normalizedQuery("  \n x \t"), "x");
    // The length is passed because a C string would end at the first NUL. Here the NULs go but the
    // space between them stays, so a result can be a lone space; with NULs alone it is empty.
    EXPECT_EQ(normalizedQuery(std::string("\0 \0", 3)), " ");
    EXPECT_EQ(normalizedQuery(std::string("\0\0", 2)), "");
    // Pairs of one term are joined by AND, since a row holding the term holds each of its pairs,
    // and several terms are joined by OR. A single character has no pair to look up, so the
    // expression is empty and cannot narrow anything.
    EXPECT_EQ(cjkNarrowingExpression({"季度报告"}), "(\"季度\" AND \"度报\" AND \"报告\")");
    EXPECT_EQ(cjkNarrowingExpression({"季度", "报告"}), "(\"季度\") OR (\"报告\")");
    EXPECT_EQ(cjkNarrowingExpression({"报"}), "");
}

TEST(IndexSearchPieces, CJKPairsOfAnyBytesAreThoseOfTheDecoder) {
    // The pair table's deletes find their tokens only if a text yields the
    // same pairs every time: the pairs must be those of decodeUtf8At for
    // any bytes, malformed ones included (cut, overlong and surrogate
    // sequences, stray continuation bytes).
    auto reference = [](std::string_view s) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        std::size_t prevStart = 0;
        bool prevCJK = false;
        for (std::size_t i = 0; i < s.size();) {
            char32_t c = 0;
            const std::size_t n = platform::decodeUtf8At(s, i, c);
            const bool cjk = isCJKCodePoint(c);
            // A pair runs from the first byte of the previous CJK character to the end of this
            // one. For "报告a" that is one pair, bytes 0 to 6, and the "a" then breaks the run, so a
            // CJK character after it starts afresh.
            if (cjk && prevCJK) out.emplace_back(prevStart, i + n);
            prevCJK = cjk;
            prevStart = i;
            // The step is the length the decoder reports, malformed bytes included, so the walk
            // ends only if that is at least one byte each time.
            i += n;
        }
        return out;
    };
    // Joined pieces can also make new characters: "\xE5\x91" followed by "\x80" is the whole
    // three-byte sequence of an ideograph. The cut sequences therefore test both a broken
    // character and one completed by its neighbour.
    const std::vector<std::string> pieces{"报", "告", "カ", "豈", "a", " ", "é", "😀", "\xE5", "\xE5\x91",
                                          "\x80", "\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xEF\xBF\xBF",
                                          "\xF0\x9F", "\xC0\xAF", "\xFF"};
    // The seed is fixed, so a failing round comes back on the next run with the same text.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Between 0 and 11 steps, so the empty text is covered as well. About a quarter of the
        // steps add one arbitrary byte instead of a listed piece.
        const int length = static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) {
            if (rng() % 4 == 0)
                text += static_cast<char>(rng() % 256);
            else
                text += pieces[rng() % pieces.size()];
        }
        std::vector<std::pair<std::size_t, std::size_t>> got;
        forEachCJKPair(text, [&](std::size_t begin, std::size_t end) {
            got.emplace_back(begin, end);
            return true;
        });
        ASSERT_EQ(got, reference(text)) << ::testing::PrintToString(text);
    }
}

TEST(IndexSearchPieces, SnippetsAroundTheFirstMatch) {
    std::string text(1000, 'x');
    text.replace(10, 4, "HOOK");
    std::string s = makeSnippet(text, "hook");
    // rfind with position 0 tests for a prefix. The match sits 10 characters in, less than the
    // room a snippet keeps before a match, so the snippet starts at the text's own start without
    // an ellipsis.
    EXPECT_EQ(s.rfind("xxxxxxxxxxHOOK", 0), 0u);
    // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
    EXPECT_EQ(s.substr(s.size() - 3), "…");
    text = std::string(1000, 'x');
    text.replace(500, 4, "HOOK");
    s = makeSnippet(text, "hook");
    EXPECT_EQ(s.rfind("…", 0), 0u);
    // A match deep in the text keeps 90 characters before it and 130 after, with an ellipsis at
    // each cut end: 1 + 90 + 4 + 130 + 1 = 226 graphemes.
    EXPECT_EQ(platform::graphemeCount(s), 1 + 90 + 4 + 130 + 1u);
    EXPECT_EQ(makeSnippet("", "x"), "");
    // Without a match the snippet is the first 220 characters, and no ellipsis is added although
    // 80 more follow.
    EXPECT_EQ(makeSnippet(std::string(300, 'y'), "季度"), std::string(220, 'y'));
    // Lower-casing that grows the text keeps the bounds inside it.
    std::string wide;
    // "İ" takes two bytes, and its full lower case, an i with a combining dot, takes three. "end"
    // begins at byte 400 of this text but would begin at 600 in such a lowered copy, beyond the
    // 403 bytes there are, so an offset from the copy cannot be used on the original unchecked.
    for (int i = 0; i < 200; ++i) wide += "İ";
    EXPECT_NO_THROW(makeSnippet(wide + "end", "end"));
}

TEST(IndexSearch, QueriesTakeTheirPath) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    db.upsert(makeDoc("/r/rep.txt", "the reports for 2024 are here"));
    db.upsert(makeDoc("/r/pct.txt", "growth of 100% this year"));
    db.upsert(makeDoc("/r/ab.txt", "a_b and axb"));
    db.upsert(makeDoc("/r/axb.txt", "only axb"));
    db.upsert(makeDoc("/r/cn.txt", "今年的季度报告已经完成"));
    db.upsert(makeDoc("/r/cn2.txt", "报告在这里，季度在那里"));
    // White space normalises to an empty query, which gives no rows instead of matching all of
    // them.
    EXPECT_TRUE(db.search("   \n", 10).empty());
    // The term "report" finds "reports" because terms match as prefixes, and the excerpt brackets
    // the whole word, not just the typed part.
    EXPECT_EQ(foundPaths(db.search("report 2024", 10)), std::vector<std::string>{"/r/rep.txt"});
    EXPECT_NE(db.search("report 2024", 10)[0].snippet.find("[reports]"), std::string::npos);
    // Punctuation only: no term, the LIKE of the whole query.
    EXPECT_EQ(foundPaths(db.search("100%", 10)), std::vector<std::string>{"/r/pct.txt"});
    // The whole CJK query first; its pairs only when it finds nothing.
    EXPECT_EQ(foundPaths(db.search("季度报告", 10)), std::vector<std::string>{"/r/cn.txt"});
    // No document holds 季度报在 as a whole, so its pairs 季度, 度报 and 报在 are tried, and one of them is
    // enough. The first file has 季度 and 度报, the second just 季度, and both come back.
    auto pairs = db.search("季度报在", 10);
    EXPECT_EQ(pairs.size(), 2u);
    for (const auto& r : pairs) EXPECT_FALSE(r.snippet.empty());
    EXPECT_EQ(db.search("x", 0).size(), 0u);
}

TEST(IndexSearch, HostileQueriesNeverFail) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    db.upsert(makeDoc("/r/a.txt", "plain words AND more (stuff) \"quoted\" star* NEAR here"));
    // The list mixes FTS5 operators and column filters, LIKE wildcards, unbalanced quotes and an
    // SQL statement. Each must be treated as text to look for, not as syntax.
    for (const char* q : {"\"", "\"\"\"", "AND", "OR OR", "NEAR(", "a*", "*", "(", ")", "a:b", "^x", "'; DROP TABLE documents; --",
                          "\\", "%", "_", "{x}", "NOT", "-", "--", "\"quoted\"", "col:word", "NEAR(a b, 2)"}) {
        SCOPED_TRACE(q);
        EXPECT_NO_THROW(db.search(q, 10));
    }
    // The punctuation around a word is left out of its term, so both queries still find the row.
    // The count below shows that the DROP TABLE text was not run as SQL.
    EXPECT_EQ(db.search("\"quoted\"", 10).size(), 1u);
    EXPECT_EQ(db.search("(stuff)", 10).size(), 1u);
    EXPECT_EQ(db.count(), 1);
}

TEST(IndexSearch, RandomUnicodeNeverThrows) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::mt19937 rng(7);
    auto randomText = [&](int n) {
        std::u32string s;
        for (int i = 0; i < n; ++i) {
            char32_t c = static_cast<char32_t>(rng() % 0x30000);
            // Surrogates are not characters that UTF-8 may encode, so they are replaced. The
            // documents are then well-formed, and malformed input comes from the stray byte added
            // to queries further down.
            if (c >= 0xD800 && c <= 0xDFFF) c = 'x';
            s += c;
        }
        return platform::encodeUtf8(s);
    };
    for (int i = 0; i < 50; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), randomText(200)));
    for (int i = 0; i < 300; ++i) {
        std::string q = randomText(static_cast<int>(rng() % 8) + 1);
        // Every third query ends in a continuation byte, 0x80 to 0xBF, with no lead byte of its
        // own. What is found is not checked here, just that no such query throws.
        if (i % 3 == 0) q += std::string(1, static_cast<char>(0x80 + rng() % 0x40));  // stray byte
        EXPECT_NO_THROW(db.search(q, 20));
    }
}

TEST(IndexSearch, CJKPairNarrowingFindsThePlainLikesRows) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::mt19937 rng(2026);
    // The small alphabet makes short random queries hit often, so the comparison is seldom between
    // two empty lists. It has no digits, so the number appended to each path keeps the 400 paths
    // distinct.
    const auto pick = randomText(rng, U"季度报告数据文件今年的在是了、。カナabc ");
    for (int i = 0; i < 400; ++i) db.upsert(makeDoc("/r/" + pick(3) + std::to_string(i), pick(60)));
    for (int i = 0; i < 300; ++i) {
        // Queries have 2 to 5 characters before normalising. The alphabet holds a space and Latin
        // letters, so some turn out empty or without CJK and are skipped, as the pairs do not
        // concern them.
        const std::string q = normalizedQuery(pick(static_cast<int>(rng() % 4) + 2));
        if (q.empty() || !containsCJK(q)) continue;
        SCOPED_TRACE(q);
        // The expected rows follow the same order of attempts as the search: the whole query
        // first, then its pairs if that finds nothing. The limit of 1000 is above the 400
        // documents, so it cuts off neither side.
        auto expected = plainLike(db.handle(), {q}, 1000);
        if (expected.empty()) {
            const auto pairs = cjkBigrams(q);
            // A query such as "a报b" contains CJK but has no pair, so when the whole query finds
            // nothing, no rows are expected.
            expected = pairs.empty() ? std::vector<std::string>{} : plainLike(db.handle(), pairs, 1000);
        }
        EXPECT_EQ(foundPaths(db.search(q, 1000)), expected);
    }
}

namespace {

// Whether the searches a call makes on the connection narrow through the
// pair file.
bool narrowsThroughPairs(sqlite3* db, const std::function<void()>& search) {
    bool narrowed = false;
    // SQLite calls the tracer as each statement starts and hands it the address of the local flag.
    // The flag is only ever set, so one statement that names the pair table is enough, whatever
    // runs after it.
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* seen, void* st, void*) {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(st));
            if (sql && std::string_view(sql).find("cjk.content_cjk") != std::string_view::npos)
                *static_cast<bool*>(seen) = true;
            return 0;
        },
        &narrowed);
    search();
    // The tracer must be taken off before returning. It would otherwise write to the local flag
    // after its lifetime, at the next statement on this connection.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return narrowed;
}

}  // namespace

// The pairs narrow a search only when they hold every row of the last
// commit; otherwise it scans, and finds the same rows.
TEST(IndexSearch, PairsNarrowOnlyWhenTheyAreInStepWithTheRows) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    for (int i = 0; i < 50; ++i) db.upsert(makeDoc("/r/f" + std::to_string(i), "季度报告" + std::to_string(i)));
    const auto expected = plainLike(db.handle(), {"度报"}, 100);
    // Fixes the expected number first, so the comparisons below cannot pass with two empty lists.
    ASSERT_EQ(expected.size(), 50u);
    std::vector<std::string> found;
    const auto search = [&] { found = foundPaths(db.search("度报", 100)); };
    EXPECT_TRUE(narrowsThroughPairs(db.handle(), search));
    EXPECT_EQ(found, expected);
    // Inside a write the rows written so far are not in the pair file yet.
    bool narrowedBetweenRows = true;
    std::vector<std::string> foundBetweenRows;
    db.setBetweenRows([&] {
        // Runs between the two rows of upsertMany, inside its transaction. The flag starts as
        // true, so the later EXPECT_FALSE also fails if this callback is not called at all.
        narrowedBetweenRows = narrowsThroughPairs(db.handle(), [&] { foundBetweenRows = foundPaths(db.search("度报", 100)); });
    });
    // Just the first new text holds 度报, which makes 50 + 1 = 51 rows between the two writes and 51
    // after the commit as well.
    db.upsertMany({makeDoc("/r/new1", "新的度报"), makeDoc("/r/new2", "另一个")});
    // The callback refers to locals of this test that are destroyed before db, so it is removed
    // once its write is done.
    db.setBetweenRows({});
    EXPECT_FALSE(narrowedBetweenRows);
    EXPECT_EQ(foundBetweenRows.size(), 51u);  // the first new row, written in this transaction
    // A pair file behind the index file (its batch lost) is not used.
    {
        sqlite3* pairs = nullptr;
        ASSERT_EQ(sqlite3_open((f.file.string() + "-cjk").c_str(), &pairs), SQLITE_OK);
        // The index still has its own connections open, so this second one waits up to five
        // seconds for a lock instead of failing at once.
        sqlite3_busy_timeout(pairs, 5000);
        // Moves the pair file's mark one generation back, so it no longer equals the mark in the
        // index file. No pairs are removed: the difference in marks alone must stop the narrowing.
        execSQL(pairs, "UPDATE pair_mark SET generation = generation - 1");
        sqlite3_close(pairs);
    }
    EXPECT_FALSE(narrowsThroughPairs(db.handle(), search));
    EXPECT_EQ(found, plainLike(db.handle(), {"度报"}, 100));
}

TEST(IndexSearch, CancellingALongScanReturnsPromptly) {
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    execSQL(db.handle(), "BEGIN");
    // Makes 200,000 rows of 300 characters each by direct SQL in one transaction, which gives the
    // scan enough text to still be running when the stop arrives.
    execSQL(db.handle(),
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
            "INSERT INTO documents(path, name, directory, extension, modified, size, source, text, indexed_at) "
            "SELECT '/r/f' || i, 'f' || i, '/r', 'txt', 1, 1, 'text', printf('%.300c', 'x'), i FROM n");
    execSQL(db.handle(), "COMMIT");
    std::stop_source stop;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread canceller([&] {
        // The delay lets the search get into its scan, so the stop interrupts work under way and
        // not a search that has yet to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    // The character occurs in no row, so the limit of 10 cannot end the scan early, and a single
    // character has no pair to narrow by.
    const auto rows = db.search("不", 10, stop.get_token());
    const auto done = std::chrono::steady_clock::now();
    // The other thread writes stoppedAt, so it may be read only after the join.
    canceller.join();
    EXPECT_TRUE(rows.empty());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(done - stoppedAt).count(), 50);
    std::stop_source already;
    already.request_stop();
    // A token stopped before the call makes the search throw, while a stop during the scan above
    // is expected to end in a normal return without rows.
    EXPECT_THROW(db.search("x", 10, already.get_token()), ContentIndexCancelled);
}

TEST(IndexSearchPieces, SnippetsOfCaselessAndCasedTermsAgree) {
    // A CJK term is found in the stored text as it is; a cased term still
    // finds its upper-case occurrence.
    std::string text = std::string(400, 'x') + "ÉCOLE 报告" + std::string(400, 'y');
    EXPECT_NE(makeSnippet(text, "报告").find("报告"), std::string::npos);
    // The 400 letters in front are more than a snippet keeps before its match, so it opens with an
    // ellipsis.
    EXPECT_EQ(makeSnippet(text, "报告").rfind("…", 0), 0u);
    EXPECT_NE(makeSnippet(text, "école").find("ÉCOLE"), std::string::npos);
    // A term that is not in the text must not move the window: the snippet is placed by the term
    // that is found.
    EXPECT_EQ(makeSnippet(text, "报告"), makeSnippet(text, "不在 报告"));
}

namespace {

// A search's rows and excerpts as FTS5's own snippet() gives them: the full
// text rows by rank, excerpted over the text column.
std::vector<std::pair<std::string, std::string>> snippetRows(sqlite3* db, const std::string& query, int limit) {
    sqlite3_stmt* st = nullptr;
    // Column 1 is the text, column 0 the name, so a row found by its name alone has an excerpt
    // without brackets. The id settles equal ranks, which makes the order fixed and comparable.
    sqlite3_prepare_v2(db,
                       "SELECT d.path, snippet(content_fts, 1, '[', ']', '…', 30) FROM "
                       "content_fts "
                       "JOIN documents d ON d.id = content_fts.rowid WHERE content_fts MATCH ?1 "
                       "ORDER BY rank, d.id LIMIT ?2",
                       -1, &st, nullptr);
    // The expression is built by the index's own helpers, so a difference from the search lies in
    // the rows or excerpts and not in how the query was read.
    const std::string match = ftsMatchExpression(normalizedQuery(query));
    sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, limit);
    std::vector<std::pair<std::string, std::string>> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return out;
}

std::vector<std::pair<std::string, std::string>> searchedRows(ContentIndexDatabase& db, const std::string& query,
                                                              int limit) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : db.search(query, limit)) out.emplace_back(r.path, r.snippet);
    return out;
}

}  // namespace

TEST(IndexSearch, FullTextExcerptsMarkEveryHitTheIndexMatches) {
    // Accent-folded, cased and prefix hits, CJK inside a word, words the
    // tokenizer splits, a hit in the name only, hits past the first
    // sentence and several terms: the excerpt marks what the index matched.
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "filler words go here. ";
    longText += "The Café owner met us: the CAFE was full. ";
    for (int i = 0; i < 40; ++i) longText += "more filler text. ";
    std::string dense;
    for (int i = 0; i < 30; ++i) dense += "plain text without the word. ";
    // Eight hits in a row after 150 other words. The 30-word excerpt starts at the first of them
    // and holds the 8 hits and 22 words of the tail, not a window with fewer hits.
    dense += "budget budget budget budget budget budget budget budget. ";
    for (int i = 0; i < 30; ++i) dense += "tail words here. ";
    db.upsert(makeDoc("/r/accent.txt", "Ein Straßencafé: la crème brûlée du café. Naïve façade.", 3));
    db.upsert(makeDoc("/r/long.txt", longText, 2));
    // There is no space or mark between "report" and 报告, so the tokenizer keeps them as one word
    // and the bracket covers both. The hyphen does split "Report-季度", so just "Report" is marked
    // there.
    db.upsert(makeDoc("/r/cjk.txt", "the report报告 and Report-季度 items", 1));
    // The tokenizer splits at hyphen, underscore and space alike. The term "foo-bar" becomes the
    // phrase foo, bar, which matches all three spellings and gets one bracket for each phrase.
    db.upsert(makeDoc("/r/split.txt", "foo-bar foo_bar foo bar", 4));
    // The hit is in the file name, so the row is found but its excerpt shows the text unmarked.
    db.upsert(makeDoc("/r/cafe-only.txt", "nothing here", 5));
    db.upsert(makeDoc("/r/dense.txt", dense, 6));
    const struct {
        const char* query;
        std::vector<std::pair<std::string, std::string>> rows;
    } cases[] = {
        {"cafe",
         {{"/r/cafe-only.txt", "nothing here"},
          {"/r/accent.txt", "Ein Straßencafé: la crème brûlée du [café]. Naïve façade."},
          {"/r/long.txt",
           "…The [Café] owner met us: the [CAFE] was full. more "
           "filler text. more filler text. more filler "
           "text. more filler text. more filler text. more filler "
           "text. more filler text…"}}},
        {"creme brulee", {{"/r/accent.txt", "Ein Straßencafé: la [crème] [brûlée] du café. Naïve façade."}}},
        {"naive facade", {{"/r/accent.txt", "Ein Straßencafé: la crème brûlée du café. [Naïve] [façade]."}}},
        {"report", {{"/r/cjk.txt", "the [report报告] and [Report]-季度 items"}}},
        {"季度", {{"/r/cjk.txt", "the report报告 and Report-季度 items"}}},
        {"foo-bar", {{"/r/split.txt", "[foo-bar] [foo_bar] [foo bar]"}}},
        {"foo_bar", {{"/r/split.txt", "[foo-bar] [foo_bar] [foo bar]"}}},
        {"budget",
         {{"/r/dense.txt",
           "…[budget] [budget] [budget] [budget] [budget] "
           "[budget] [budget] [budget]. tail words here. "
           "tail words here. tail words here. tail words here. "
           "tail words here. tail words here. tail "
           "words here. tail…"}}},
        {"owner full",
         {{"/r/long.txt",
           "…The Café [owner] met us: the CAFE was [full]. more "
           "filler text. more filler text. more "
           "filler text. more filler text. more filler text. more "
           "filler text. more filler text…"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto rows = searchedRows(db, c.query, 10);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(IndexSearch, FullTextExcerptsAreFTS5Snippets) {
    // Random texts of words with accents, cases, CJK, digits and sentence
    // marks; random queries of their words and prefixes: the rows, their
    // order and their excerpts are those of FTS5's snippet().
    IndexFolder f;
    ContentIndexDatabase db(f.file);
    std::mt19937 rng(30);
    const char* const words[] = {"café", "CAFE",    "cafe",    "Crème",  "naïve", "budget", "Budget", "report报告",
                                 "季度", "foo-bar", "foo_bar", "x2",     "2024",  "über",   "UBER",   "ab",
                                 "abc",  "abcd",    "Ωmega",   "straße", "the",   "a",      "of",     "budgets"};
    const char* const marks[] = {" ", " ", " ", " ", ". ", ": ", ".\n", ", ", "  ", "\t", "!"};
    auto text = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += words[rng() % std::size(words)];
            s += marks[rng() % std::size(marks)];
        }
        return s;
    };
    // Every 25th document may run to 2000 words and the rest to 120, so excerpts are cut from long
    // texts as well as short ones.
    for (int i = 0; i < 300; ++i)
        db.upsert(makeDoc("/r/" + std::string(words[rng() % std::size(words)]) + std::to_string(i) + ".txt",
                          text(static_cast<int>(rng() % (i % 25 == 0 ? 2000 : 120)) + 1), i));
    for (int i = 0; i < 150; ++i) {
        std::string q;
        const int terms = static_cast<int>(rng() % 3) + 1;
        for (int t = 0; t < terms; ++t) {
            std::string w = words[rng() % std::size(words)];
            // About a third of the words are cut to one to three characters, so prefixes are
            // queried too: "bud" has to mark both "budget" and "budgets".
            if (rng() % 3 == 0) w = platform::firstGraphemes(w, 1 + rng() % 3);
            // A query with CJK does not take the full-text path, so it has no snippet() to agree
            // with. The test comes after the cut, so "report报告" shortened to "rep" stays in.
            if (containsCJK(w)) w = "budget";
            q += (t ? " " : "") + w;
        }
        SCOPED_TRACE(q);
        const auto expected = snippetRows(db.handle(), q, 50);
        if (expected.empty()) continue;
        // Comparing the lists checks the order of the rows as well as their paths and excerpts.
        EXPECT_EQ(searchedRows(db, q, 50), expected);
    }
}
