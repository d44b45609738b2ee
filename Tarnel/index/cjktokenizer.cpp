// SPDX-License-Identifier: GPL-3.0-or-later
// The "brindlex_cjk" FTS5 tokenizer: every pair of adjacent CJK code points
// of the text is a token, and nothing else is. Substring searches for CJK
// text use it to narrow the rows they scan: a text that contains a string
// contains each adjacent pair of its code points.
#include <sqlite3.h>

#include "index/indexdb.h"
#include "platform/text.h"

namespace brindlex {

bool isCJKCodePoint(char32_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF); }

namespace {

// The pairs as forEachCJKPair gives them, for any callable. It runs over
// every CJK text of the index, so the common code points (ASCII, and the
// well-formed three-byte sequences that hold every CJK code point) are
// decoded here; the rest, and whatever is malformed, is left to
// decodeUtf8At, so that every text yields the pairs it always did (the
// table's deletes find their tokens only when it does).
template <typename Pair>
bool eachCJKPair(std::string_view s, Pair&& pair) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t size = s.size();
    std::size_t prevStart = 0;
    bool prevCJK = false;
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            prevCJK = false;
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t n = 0;
        if ((lead & 0xF0) == 0xE0 && i + 2 < size && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80) {
            c = (static_cast<char32_t>(lead & 0x0F) << 12) | (static_cast<char32_t>(b[i + 1] & 0x3F) << 6) |
                (b[i + 2] & 0x3F);
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) n = 3;
        }
        if (n == 0) n = platform::decodeUtf8At(s, i, c);
        const bool cjk = isCJKCodePoint(c);
        if (cjk && prevCJK && !pair(prevStart, i + n)) return false;
        prevCJK = cjk;
        prevStart = i;
        i += n;
    }
    return true;
}

}  // namespace

bool forEachCJKPair(std::string_view s, const std::function<bool(std::size_t, std::size_t)>& pair) {
    return eachCJKPair(s, pair);
}

namespace {

struct PairTokenizer {};

int pairCreate(void*, const char**, int, Fts5Tokenizer** out) {
    *out = reinterpret_cast<Fts5Tokenizer*>(new PairTokenizer);
    return SQLITE_OK;
}

void pairDelete(Fts5Tokenizer* t) { delete reinterpret_cast<PairTokenizer*>(t); }

int pairTokenize(Fts5Tokenizer*, void* ctx, int, const char* text, int length,
                 int (*token)(void*, int, const char*, int, int, int)) {
    const std::string_view s(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    int rc = SQLITE_OK;
    eachCJKPair(s, [&](std::size_t begin, std::size_t end) {
        rc = token(ctx, 0, s.data() + begin, static_cast<int>(end - begin), static_cast<int>(begin),
                   static_cast<int>(end));
        return rc == SQLITE_OK;
    });
    return rc;
}

}  // namespace

fts5_api* fts5ApiOf(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return api;
}

bool registerCjkTokenizer(sqlite3* db) {
    fts5_api* api = fts5ApiOf(db);
    if (!api || api->iVersion < 2) return false;
    static fts5_tokenizer tokenizer{pairCreate, pairDelete, pairTokenize};
    return api->xCreateTokenizer(api, "brindlex_cjk", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

}  // namespace brindlex
