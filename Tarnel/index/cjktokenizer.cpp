// SPDX-License-Identifier: GPL-3.0-or-later
// The "brindlex_cjk" FTS5 tokenizer: every pair of adjacent CJK code points
// of the text is a token, and nothing else is (a document gives each pair
// once, see SeenPairs). Substring searches for CJK
// text use it to narrow the rows they scan: a text that contains a string
// contains each adjacent pair of its code points.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// The pairs already given for the text being tokenized. The pair table is
// detail=none: it keeps only which rows hold a pair, so a document gives
// each distinct pair once per column and the table is the same as with
// every repeat (a Chinese text of 50,000 characters repeats most of its
// pairs many times, and FTS5 would look each repeat up again). Queries and
// anything else still get every pair. An open-addressed set of the pairs'
// bytes, emptied by a new generation rather than cleared.
class SeenPairs {
public:
    void start() {
        if (++generation_ == 0) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
        used_ = 0;
    }
    // True the first time the bytes are seen since start().
    bool insert(std::string_view bytes) {
        if (bytes.size() > sizeof(std::uint64_t)) return true;
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.data(), bytes.size());
        const auto length = static_cast<std::uint8_t>(bytes.size());
        if ((used_ + 1) * 2 > slots_.size()) grow();
        if (place(key, length)) {
            ++used_;
            return true;
        }
        return false;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t generation = 0;
        std::uint8_t length = 0;
    };
    // False when the pair was there already.
    bool place(std::uint64_t key, std::uint8_t length) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.generation != generation_) {
                s = {key, generation_, length};
                return true;
            }
            if (s.key == key && s.length == length) return false;
        }
    }
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 4096));
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.generation == generation_) place(s.key, s.length);
    }

    std::vector<Slot> slots_;
    std::uint32_t generation_ = 0;
    std::size_t used_ = 0;
};

struct PairTokenizer {
    // Declared "brindlex_cjk distinct": a document gives each pair once. A
    // table declared without it (files made before) gives every repeat, as
    // its stored token counts were made.
    bool distinct = false;
    SeenPairs seen;
};

int pairCreate(void*, const char** args, int count, Fts5Tokenizer** out) {
    auto t = std::make_unique<PairTokenizer>();
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(args[i], "distinct") != 0) return SQLITE_ERROR;
        t->distinct = true;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(t.release());
    return SQLITE_OK;
}

void pairDelete(Fts5Tokenizer* t) { delete reinterpret_cast<PairTokenizer*>(t); }

// The pairs of a document's text worked out ahead (CjkPairsAhead).
struct Ahead {
    std::string_view text;
    const std::vector<std::uint32_t>* pairs = nullptr;
};
thread_local Ahead ahead;

int pairTokenize(Fts5Tokenizer* self, void* ctx, int flags, const char* text, int length,
                 int (*token)(void*, int, const char*, int, int, int)) {
    const std::string_view s(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    auto* t = reinterpret_cast<PairTokenizer*>(self);
    SeenPairs* seen = t->distinct && (flags & FTS5_TOKENIZE_DOCUMENT) ? &t->seen : nullptr;
    if (seen && ahead.pairs && s == ahead.text) {
        const std::vector<std::uint32_t>& p = *ahead.pairs;
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
            const int rc = token(ctx, 0, s.data() + p[i], static_cast<int>(p[i + 1] - p[i]), static_cast<int>(p[i]),
                                 static_cast<int>(p[i + 1]));
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }
    if (seen) seen->start();
    int rc = SQLITE_OK;
    eachCJKPair(s, [&](std::size_t begin, std::size_t end) {
        if (seen && !seen->insert(s.substr(begin, end - begin))) return true;
        rc = token(ctx, 0, s.data() + begin, static_cast<int>(end - begin), static_cast<int>(begin),
                   static_cast<int>(end));
        return rc == SQLITE_OK;
    });
    return rc;
}

}  // namespace

std::vector<std::uint32_t> cjkPairsOf(std::string_view utf8) {
    thread_local SeenPairs seen;
    seen.start();
    std::vector<std::uint32_t> out;
    eachCJKPair(utf8, [&](std::size_t begin, std::size_t end) {
        if (seen.insert(utf8.substr(begin, end - begin))) {
            out.push_back(static_cast<std::uint32_t>(begin));
            out.push_back(static_cast<std::uint32_t>(end));
        }
        return true;
    });
    return out;
}

CjkPairsAhead::CjkPairsAhead(std::string_view utf8, const std::vector<std::uint32_t>* pairs) {
    ahead = {utf8, pairs};
}

CjkPairsAhead::~CjkPairsAhead() { ahead = {}; }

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
