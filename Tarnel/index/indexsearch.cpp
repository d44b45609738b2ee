// SPDX-License-Identifier: GPL-3.0-or-later
// Content search: full-text search over `content_fts` for queries without
// CJK characters, substring search (LIKE) for CJK queries and for whatever
// full text cannot answer. A LIKE search of CJK terms is narrowed through
// `content_cjk` (in the pair file, pairstore.h) to the rows that hold every
// pair of each term; the rows it
// returns are those of the plain LIKE. User text only ever reaches SQLite
// as bound values; a match expression is made of quoted letters and digits.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "index/indexdb.h"
#include "platform/text.h"

namespace brindlex {

namespace {

bool isSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The user-perceived characters of a text, each as its bytes.
std::vector<std::string_view> graphemes(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        std::size_t n = platform::firstGraphemes(s, 1).size();
        if (n == 0) n = 1;
        out.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

bool graphemeIsCJK(std::string_view g) {
    for (std::size_t i = 0; i < g.size();) {
        char32_t c = 0;
        i += platform::decodeUtf8At(g, i, c);
        if (isCJKCodePoint(c)) return true;
    }
    return false;
}

// Splits at white space (and at the given extra code points), dropping empty pieces.
std::vector<std::string> splitAt(std::string_view s, bool commas) {
    std::vector<std::string> out;
    std::string piece;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const std::size_t n = platform::decodeUtf8At(s, i, c);
        if (isSpace(c) || (commas && (c == ',' || c == 0xFF0C))) {
            if (!piece.empty()) out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.append(s.substr(i, n));
        }
        i += n;
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::string escapeLike(std::string_view term) {
    std::string out;
    for (char c : term) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

std::string columnText(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

// With fewer matches a search ranks on its own connection alone.
constexpr std::int64_t kMatchesWorthHelpers = 2000;

int interruptWhenStopped(void* token) { return static_cast<std::stop_token*>(token)->stop_requested() ? 1 : 0; }

// The adjacent CJK code-point pairs of a term, in order, each once.
std::vector<std::string> codePointPairs(std::string_view term) {
    std::vector<std::string> out;
    forEachCJKPair(term, [&](std::size_t begin, std::size_t end) {
        std::string pair(term.substr(begin, end - begin));
        if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
        return true;
    });
    return out;
}

}  // namespace

std::string normalizedQuery(std::string_view query) {
    std::size_t begin = 0, end = query.size();
    // Trim white space and line breaks at both ends (whole code points).
    while (begin < end) {
        char32_t c = 0;
        const std::size_t n = platform::decodeUtf8At(query, begin, c);
        if (!isSpace(c)) break;
        begin += n;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(query[start]) & 0xC0) == 0x80) --start;
        char32_t c = 0;
        platform::decodeUtf8At(query, start, c);
        if (!isSpace(c)) break;
        end = start;
    }
    std::string out;
    for (char c : query.substr(begin, end - begin))
        if (c != '\0') out += c;
    return out;
}

bool containsCJK(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        i += platform::decodeUtf8At(utf8, i, c);
        if (isCJKCodePoint(c)) return true;
    }
    return false;
}

std::string ftsTerm(std::string_view token) {
    std::string kept;
    for (std::size_t i = 0; i < token.size();) {
        char32_t c = 0;
        bool valid = true;
        const std::size_t n = platform::decodeUtf8At(token, i, c, &valid);
        if (valid && (c == '_' || c == '-' || platform::isLetterOrNumber(c))) kept.append(token.substr(i, n));
        i += n;
    }
    if (kept.empty()) return {};
    return "\"" + kept + "\"*";
}

std::string ftsMatchExpression(std::string_view query) {
    std::string out;
    for (const std::string& token : splitAt(query, true)) {
        const std::string term = ftsTerm(token);
        if (term.empty()) continue;
        if (!out.empty()) out += " AND ";
        out += term;
    }
    return out;
}

std::vector<std::string> cjkBigrams(std::string_view query) {
    const auto chars = graphemes(query);
    if (chars.size() < 2) return {std::string(query)};
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        if (!graphemeIsCJK(chars[i]) || !graphemeIsCJK(chars[i + 1])) continue;
        std::string pair = std::string(chars[i]) + std::string(chars[i + 1]);
        if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(std::move(pair));
    }
    return out;
}

std::string cjkNarrowingExpression(const std::vector<std::string>& terms) {
    std::string out;
    for (const std::string& term : terms) {
        const auto pairs = codePointPairs(term);
        if (pairs.empty()) return {};
        std::string group;
        for (const std::string& pair : pairs) {
            if (!group.empty()) group += " AND ";
            // A pair is two CJK code points: nothing in it needs escaping
            // inside the quotes.
            group += "\"" + pair + "\"";
        }
        if (!out.empty()) out += " OR ";
        out += "(" + group + ")";
    }
    return out;
}

std::string makeSnippet(std::string_view text, std::string_view query) {
    if (text.empty()) return {};
    std::vector<std::string> terms;
    for (const std::string& term : splitAt(query, false)) terms.push_back(platform::lowercased(term));
    // Terms without letters that have case (CJK, digits) are found in the
    // text as stored: lower-casing cannot make or move their occurrences,
    // and a long text is not lower-cased for them.
    const bool caseless = std::all_of(terms.begin(), terms.end(), [](const std::string& t) {
        for (std::size_t i = 0; i < t.size();) {
            char32_t c = 0;
            i += platform::decodeUtf8At(t, i, c);
            const bool asciiNonLetter = c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
            if (!asciiNonLetter && !isCJKCodePoint(c)) return false;
        }
        return true;
    });
    const std::string lowered = caseless ? std::string() : platform::lowercased(text);
    const std::string_view searched = caseless ? text : std::string_view(lowered);
    std::size_t at = std::string::npos;
    std::string_view found;
    for (const std::string& term : terms) {
        at = searched.find(term);
        if (at != std::string::npos) {
            found = term;
            break;
        }
    }
    if (at == std::string::npos) return platform::firstGraphemes(text, 220);
    const std::size_t p = platform::graphemeCount(searched.substr(0, at));
    const std::size_t m = platform::graphemeCount(found);
    // Positions counted in the lower-cased text are applied to the stored
    // text; its own length keeps the bounds inside it.
    const std::size_t from = p > 90 ? platform::firstGraphemes(text, p - 90).size() : 0;
    const std::size_t to = platform::firstGraphemes(text, p + m + 130).size();
    std::string out;
    if (from > 0) out += "…";
    if (to > from) out.append(text.substr(from, to - from));
    if (to < text.size()) out += "…";
    return out;
}

std::vector<ContentIndexSearchRow> ContentIndexDatabase::ftsRows(const std::string& match, int limit) {
    // The rows are chosen by rank first, and only they are excerpted, by a
    // second statement. SQLite computes the result columns before it sorts,
    // so an excerpt beside ORDER BY rank would excerpt every match. The
    // excerpts come from one walk over the matches that skips every row not
    // chosen (the walk alone is cheap): joining back to the full-text table
    // by rowid sets up the match again for every row, which cost as much as
    // the ranking, and the rank beside a rowid filter more still.

    // Steps a statement to its end; an error is thrown, not taken for the end.
    auto eachRow = [this](sqlite3_stmt* st, auto&& row) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) row();
        if (rc != SQLITE_DONE) failStatement(st);
        sqlite3_finalize(st);
    };
    // Many matches are ranked in ranges of rows on the helpers. Counting the
    // first matches is cheap next to ranking them (no score is computed);
    // few matches are ranked here, quicker than the helpers are reached.
    if (helperCount_ > 1 && runOnHelpers_) {
        sqlite3_stmt* st = prepare(
            "SELECT count(*) FROM (SELECT rowid FROM content_fts WHERE content_fts MATCH ?1 LIMIT ?2)");
        bindText(st, 1, match);
        sqlite3_bind_int64(st, 2, kMatchesWorthHelpers);
        std::int64_t matches = 0;
        eachRow(st, [&] { matches = sqlite3_column_int64(st, 0); });
        if (matches >= kMatchesWorthHelpers) {
            st = prepare("SELECT min(id), max(id) FROM documents");
            std::int64_t low = 0, high = -1;
            eachRow(st, [&] {
                low = sqlite3_column_int64(st, 0);
                high = sqlite3_column_int64(st, 1);
            });
            return rankedOnHelpers(match, limit, low, high);
        }
    }
    std::vector<ContentIndexSearchRow> rows;
    std::unordered_map<std::int64_t, std::size_t> at;  // a row's place by its id
    std::string idList = "[";
    sqlite3_stmt* st = prepare(
        "SELECT m.id, d.path, d.name, d.directory, d.modified, d.size, d.source\n"
        "FROM (SELECT rowid AS id, rank AS r FROM content_fts WHERE content_fts MATCH ?1\n"
        "      ORDER BY rank, rowid LIMIT ?2) AS m\n"
        "JOIN documents d ON d.id = m.id\n"
        "ORDER BY m.r, m.id");
    bindText(st, 1, match);
    sqlite3_bind_int(st, 2, limit);
    eachRow(st, [&] {
        const std::int64_t id = sqlite3_column_int64(st, 0);
        idList += (at.empty() ? "" : ",") + std::to_string(id);
        at.emplace(id, rows.size());
        rows.push_back({columnText(st, 1), columnText(st, 2), columnText(st, 3), sqlite3_column_double(st, 4),
                        sqlite3_column_int64(st, 5), columnText(st, 6), {}});
    });
    if (rows.empty()) return rows;
    idList += ']';
    // "+rowid" keeps the list a filter on the walk: as a constraint on the
    // table it would set up the match once per listed row.
    st = prepare(
        "SELECT rowid, brindlex_excerpt(content_fts, 1, '[', ']', '…', 30)\n"
        "FROM content_fts\n"
        "WHERE content_fts MATCH ?1 AND +rowid IN (SELECT value FROM json_each(?2))");
    bindText(st, 1, match);
    bindText(st, 2, idList);
    eachRow(st, [&] {
        if (const auto found = at.find(sqlite3_column_int64(st, 0)); found != at.end())
            rows[found->second].snippet = columnText(st, 1);
    });
    return rows;
}

std::vector<ContentIndexSearchRow> ContentIndexDatabase::rankedOnHelpers(const std::string& match, int limit,
                                                                         std::int64_t low, std::int64_t high) {
    // Each helper ranks its range and keeps its best `limit`; the best
    // `limit` of all are among them. Then each excerpts the chosen rows of
    // its own range, and the rows' fields are read here.
    struct Ranked {
        std::int64_t id;
        double rank;
    };
    const std::size_t parts = helperCount_;
    const std::int64_t span = (high - low) / static_cast<std::int64_t>(parts) + 1;
    auto from = [&](std::size_t i) { return low + span * static_cast<std::int64_t>(i); };
    const std::stop_token* stop = searchStop_;
    // A helper's statement answers the search's cancel like the search's own.
    auto onHelper = [stop](ContentIndexDatabase& h, auto&& work) {
        if (stop)
            sqlite3_progress_handler(h.handle(), 1000, interruptWhenStopped,
                                     const_cast<void*>(static_cast<const void*>(stop)));
        try {
            work();
        } catch (...) {
            sqlite3_progress_handler(h.handle(), 0, nullptr, nullptr);
            throw;
        }
        sqlite3_progress_handler(h.handle(), 0, nullptr, nullptr);
    };
    std::vector<std::vector<Ranked>> ranked(parts);
    std::vector<ReadJob> jobs;
    for (std::size_t i = 0; i < parts; ++i)
        jobs.push_back([&, i](ContentIndexDatabase& h) {
            onHelper(h, [&] {
                sqlite3_stmt* st = h.prepare(
                    "SELECT rowid, rank FROM content_fts WHERE content_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4\n"
                    "ORDER BY rank, rowid LIMIT ?2");
                h.bindText(st, 1, match);
                sqlite3_bind_int(st, 2, limit);
                sqlite3_bind_int64(st, 3, from(i));
                sqlite3_bind_int64(st, 4, from(i + 1) - 1);
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                    ranked[i].push_back({sqlite3_column_int64(st, 0), sqlite3_column_double(st, 1)});
                if (rc != SQLITE_DONE) h.failStatement(st);
                sqlite3_finalize(st);
            });
        });
    runOnHelpers_(jobs);
    std::vector<Ranked> all;
    for (const auto& r : ranked) all.insert(all.end(), r.begin(), r.end());
    std::sort(all.begin(), all.end(),
              [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.id < b.id; });
    if (all.size() > static_cast<std::size_t>(std::max(limit, 0))) all.resize(static_cast<std::size_t>(std::max(limit, 0)));
    if (all.empty()) return {};

    std::vector<ContentIndexSearchRow> rows(all.size());
    std::unordered_map<std::int64_t, std::size_t> at;  // a row's place by its id
    std::vector<std::string> chosen(parts, "[");
    std::string idList = "[";
    for (std::size_t k = 0; k < all.size(); ++k) {
        at.emplace(all[k].id, k);
        const auto part = static_cast<std::size_t>((all[k].id - low) / span);
        chosen[part] += (chosen[part].size() > 1 ? "," : "") + std::to_string(all[k].id);
        idList += (k ? "," : "") + std::to_string(all[k].id);
    }
    idList += ']';
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> excerpts(parts);
    jobs.clear();
    for (std::size_t i = 0; i < parts; ++i) {
        if (chosen[i].size() == 1) continue;
        chosen[i] += ']';
        jobs.push_back([&, i](ContentIndexDatabase& h) {
            onHelper(h, [&] {
                sqlite3_stmt* st = h.prepare(
                    "SELECT rowid, brindlex_excerpt(content_fts, 1, '[', ']', '…', 30)\n"
                    "FROM content_fts\n"
                    "WHERE content_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4\n"
                    "  AND +rowid IN (SELECT value FROM json_each(?2))");
                h.bindText(st, 1, match);
                h.bindText(st, 2, chosen[i]);
                sqlite3_bind_int64(st, 3, from(i));
                sqlite3_bind_int64(st, 4, from(i + 1) - 1);
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                    excerpts[i].emplace_back(sqlite3_column_int64(st, 0), columnText(st, 1));
                if (rc != SQLITE_DONE) h.failStatement(st);
                sqlite3_finalize(st);
            });
        });
    }
    runOnHelpers_(jobs);
    sqlite3_stmt* st = prepare(
        "SELECT id, path, name, directory, modified, size, source FROM documents\n"
        "WHERE id IN (SELECT value FROM json_each(?1))");
    bindText(st, 1, idList);
    std::vector<bool> found(rows.size(), false);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto place = at.find(sqlite3_column_int64(st, 0));
        if (place == at.end()) continue;
        rows[place->second] = {columnText(st, 1), columnText(st, 2), columnText(st, 3), sqlite3_column_double(st, 4),
                               sqlite3_column_int64(st, 5), columnText(st, 6), {}};
        found[place->second] = true;
    }
    if (rc != SQLITE_DONE) failStatement(st);
    sqlite3_finalize(st);
    for (const auto& part : excerpts)
        for (const auto& [id, excerpt] : part)
            if (const auto place = at.find(id); place != at.end()) rows[place->second].snippet = excerpt;
    // A row ranked on a helper but gone here (a write committed between the
    // two reads) is left out, as the join of one statement leaves it out.
    std::vector<ContentIndexSearchRow> out;
    out.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (found[k]) out.push_back(std::move(rows[k]));
    return out;
}

std::vector<ContentIndexSearchRow> ContentIndexDatabase::likeSearch(const std::vector<std::string>& rawTerms, int limit,
                                                                    const std::string& query) {
    std::vector<std::string> terms, escaped;
    for (const std::string& t : rawTerms) {
        if (t.empty()) continue;
        terms.push_back(t);
        escaped.push_back(escapeLike(t));
    }
    if (escaped.empty()) return {};
    const std::string narrowing = narrowWithPairs_ ? cjkNarrowingExpression(terms) : std::string();
    std::string sql = "SELECT path, name, directory, modified, size, source, text\nFROM documents\nWHERE ";
    if (!narrowing.empty()) sql += "id IN (SELECT rowid FROM cjk.content_cjk WHERE content_cjk MATCH ?) AND (";
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (i) sql += " OR ";
        sql += "(name LIKE '%' || ? || '%' ESCAPE '\\' OR text LIKE '%' || ? || '%' ESCAPE '\\')";
    }
    if (!narrowing.empty()) sql += ")";
    sql += "\nORDER BY indexed_at DESC\nLIMIT ?";
    sqlite3_stmt* st = prepare(sql);
    int at = 1;
    if (!narrowing.empty()) bindText(st, at++, narrowing);
    for (const std::string& e : escaped) {
        bindText(st, at++, e);
        bindText(st, at++, e);
    }
    if (sqlite3_bind_int(st, at, limit) != SQLITE_OK) {
        sqlite3_finalize(st);
        throwQuery();
    }
    std::vector<ContentIndexSearchRow> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ContentIndexSearchRow row{columnText(st, 0), columnText(st, 1), columnText(st, 2), sqlite3_column_double(st, 3),
                                  sqlite3_column_int64(st, 4), columnText(st, 5), {}};
        const std::string text = columnText(st, 6);
        row.snippet = makeSnippet(text, query);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

std::vector<ContentIndexSearchRow> ContentIndexDatabase::search(std::string_view rawQuery, int limit,
                                                               std::stop_token stop) {
    if (stop.stop_requested()) throw ContentIndexCancelled();
    migrateLegacyIfNeeded();
    const std::string q = normalizedQuery(rawQuery);
    if (q.empty()) return {};
    if (db_) sqlite3_progress_handler(db_, 1000, interruptWhenStopped, &stop);
    searchStop_ = &stop;
    struct RemoveHandler {
        sqlite3* db;
        const std::stop_token** stop;
        ~RemoveHandler() {
            if (db) sqlite3_progress_handler(db, 0, nullptr, nullptr);
            *stop = nullptr;
        }
    } remove{db_, &searchStop_};
    if (containsCJK(q)) {
        // Both files are read in one read transaction: the pairs narrow only
        // when they are whole and carry this file's mark. Inside a write (a
        // read between two rows) this file has rows the pair file has not
        // yet, and the search scans.
        struct ReadBoth {
            ContentIndexDatabase& d;
            bool began = false;
            ~ReadBoth() {
                d.narrowWithPairs_ = false;
                if (began) sqlite3_exec(d.db_, "COMMIT", nullptr, nullptr, nullptr);
            }
        } both{*this};
        if (cjkAvailable_ && db_ && sqlite3_get_autocommit(db_)) {
            // Between the pair file's commit and this file's, the marks
            // differ for a moment: a few tries before scanning.
            for (int attempt = 0; attempt < 20 && !stop.stop_requested(); ++attempt) {
                both.began = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
                if (!both.began) break;
                narrowWithPairs_ = pairsInStep();
                if (narrowWithPairs_ || !pairsWhole()) break;
                sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
                both.began = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        auto rows = likeSearch({q}, limit, q);
        if (!rows.empty() || stop.stop_requested()) return rows;
        return likeSearch(cjkBigrams(q), limit, q);
    }
    if (ftsAvailable_) {
        const std::string match = ftsMatchExpression(q);
        if (!match.empty()) {
            std::vector<ContentIndexSearchRow> rows;
            try {
                rows = ftsRows(match, limit);
            } catch (const ContentIndexError&) {
                rows.clear();
            }
            if (!rows.empty() || stop.stop_requested()) return rows;
        }
    }
    return likeSearch({q}, limit, q);
}

}  // namespace brindlex
