// SPDX-License-Identifier: GPL-3.0-or-later
// "brindlex_excerpt", an FTS5 auxiliary function that gives what snippet()
// gives, for the same arguments, at a cost that does not grow with the
// square of a row's hits. snippet() scores a window at every hit by looking
// at every hit of the row, and tokenizes the whole text twice; for a common
// word in long texts that costs more than the search. Here:
//  - a hit's window is scored from the hits sorted by offset, with a
//    sliding count of the phrases inside it;
//  - the sentence starts, which need the text's tokens, are found only as
//    far as a window that could still score higher needs them: a window at
//    a sentence start scores at most its bonus above the window of the hit
//    it belongs to (or of the hit before, which may sit at that start);
//  - the tokens are read once, by the table's own tokenizer, and no further
//    than those sentence starts and the end of the excerpt need.
// The hits are the index's own, so accent-folded, cased and prefix hits and
// CJK inside a word are marked exactly as the index matched them.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index/indexdb.h"

namespace brindlex {

namespace {

struct Hit {
    int phrase = 0;
    int offset = 0;
};

struct TokenSpan {
    int start = 0;
    int end = 0;
};

// The tokens of one column's text, read on demand, with the first token of
// each sentence (a token after white space that follows a '.' or ':').
class ColumnTokens {
public:
    ColumnTokens(const Fts5ExtensionApi* api, Fts5Context* fts, const char* text, int size)
        : api_(api), fts_(fts), text_(text ? text : ""), size_(size) {}

    // Reads tokens until the one at `position` is read or the text ends.
    // False on a tokenizer error. (The tokenizer is paused by an error code
    // of our own, not SQLITE_DONE, which the built-in ones take for success.)
    bool readThrough(int position) {
        while (!done_ && static_cast<int>(tokens_.size()) <= position) {
            target_ = position;
            paused_ = false;
            const int rc = api_->xTokenize(fts_, text_ + resume_, size_ - resume_, this, &ColumnTokens::onToken);
            if (paused_) continue;
            if (rc != SQLITE_OK) return false;
            done_ = true;
        }
        return true;
    }
    const std::vector<TokenSpan>& tokens() const { return tokens_; }
    const std::vector<int>& sentenceStarts() const { return sentences_; }
    const char* text() const { return text_; }

private:
    static int onToken(void* self, int flags, const char*, int, int start, int end) {
        auto* t = static_cast<ColumnTokens*>(self);
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        start += t->resume_;
        end += t->resume_;
        const int position = static_cast<int>(t->tokens_.size());
        if (position == 0) {
            t->tokens_.reserve(static_cast<std::size_t>(t->size_ / 6));
            t->sentences_.push_back(0);
        } else {
            int i = start - 1;
            char c = 0;
            for (; i >= 0; --i) {
                c = t->text_[i];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            }
            if (i != start - 1 && (c == '.' || c == ':')) t->sentences_.push_back(position);
        }
        t->tokens_.push_back({start, end});
        if (position >= t->target_) {
            // The next character ends this token, so the tokenizer starts
            // again there exactly as it would have gone on.
            t->resume_ = end;
            t->paused_ = true;
            return SQLITE_ABORT;
        }
        return SQLITE_OK;
    }

    const Fts5ExtensionApi* api_;
    Fts5Context* fts_;
    const char* text_;
    int size_;
    int resume_ = 0;
    int target_ = 0;
    bool done_ = false;
    bool paused_ = false;
    std::vector<TokenSpan> tokens_;
    std::vector<int> sentences_;
};

struct Window {
    int score = 0;
    int start = 0;  // the adjusted first token, for a hit's window
};

// The score of a window of tokens: 1000 for each phrase in it and 1 for
// each further hit; and its start adjusted to centre its hits, kept inside
// the column's `columnSize` tokens.
Window windowOf(int score, int first, int last, int tokens, int columnSize) {
    long long start = first - (tokens - (last - first)) / 2;
    if (start + tokens > columnSize) start = columnSize - tokens;
    if (start < 0) start = 0;
    return {score, static_cast<int>(start)};
}

// The hits of one column, in the index's order, and window scores over them.
class ColumnHits {
public:
    ColumnHits(const std::vector<Hit>& hits, const std::vector<int>& phraseSizes, int phrases)
        : hits_(hits), sizes_(phraseSizes), seen_(static_cast<std::size_t>(phrases), 0) {
        sorted_ =
            std::is_sorted(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
    }
    const std::vector<Hit>& hits() const { return hits_; }

    // The window of `tokens` tokens from `from`.
    Window score(int from, int tokens, int columnSize) {
        const long long to = static_cast<long long>(from) + tokens;
        std::size_t a = 0, b = hits_.size();
        if (sorted_) {
            a = static_cast<std::size_t>(
                std::lower_bound(hits_.begin(), hits_.end(), from, [](const Hit& h, int v) { return h.offset < v; }) -
                hits_.begin());
            b = a;
            while (b < hits_.size() && hits_[b].offset < to) ++b;
        }
        std::fill(seen_.begin(), seen_.end(), 0);
        int score = 0, first = -1, last = 0;
        for (std::size_t i = a; i < b; ++i) {
            const Hit& h = hits_[i];
            if (h.offset < from || h.offset >= to) continue;
            score += seen_[static_cast<std::size_t>(h.phrase)] ? 1 : 1000;
            seen_[static_cast<std::size_t>(h.phrase)] = 1;
            if (first < 0) first = h.offset;
            last = h.offset + sizes_[static_cast<std::size_t>(h.phrase)];
        }
        return windowOf(score, first, last, tokens, columnSize);
    }

    // The same for windows whose starts only grow from call to call: the
    // hits inside are followed rather than looked up.
    class Sliding {
    public:
        Sliding(ColumnHits& hits, int tokens) : h_(hits), tokens_(tokens), count_(hits.seen_.size(), 0) {}
        Window at(int from, int columnSize) {
            if (!h_.sorted_) return h_.score(from, tokens_, columnSize);
            const auto& list = h_.hits_;
            const long long to = static_cast<long long>(from) + tokens_;
            while (b_ < list.size() && list[b_].offset < to) {
                if (count_[static_cast<std::size_t>(list[b_].phrase)]++ == 0) ++distinct_;
                ++b_;
            }
            while (a_ < b_ && list[a_].offset < from) {
                if (--count_[static_cast<std::size_t>(list[a_].phrase)] == 0) --distinct_;
                ++a_;
            }
            if (a_ == b_) return windowOf(0, -1, 0, tokens_, columnSize);
            const int inside = static_cast<int>(b_ - a_);
            const Hit& lastHit = list[b_ - 1];
            return windowOf(1000 * distinct_ + inside - distinct_, list[a_].offset,
                            lastHit.offset + h_.sizes_[static_cast<std::size_t>(lastHit.phrase)], tokens_, columnSize);
        }

    private:
        ColumnHits& h_;
        int tokens_;
        std::vector<int> count_;
        int distinct_ = 0;
        std::size_t a_ = 0, b_ = 0;
    };

private:
    const std::vector<Hit>& hits_;
    const std::vector<int>& sizes_;
    std::vector<unsigned char> seen_;
    bool sorted_ = false;
};

// The runs of hits in one column, overlapping hits joined.
class MarkedRuns {
public:
    MarkedRuns(const std::vector<Hit>& hits, const std::vector<int>& sizes) : hits_(hits), sizes_(sizes) { next(); }
    void next() {
        start = end = -1;
        while (at_ < hits_.size()) {
            const Hit& h = hits_[at_];
            const int last = h.offset - 1 + sizes_[static_cast<std::size_t>(h.phrase)];
            if (start < 0) {
                start = h.offset;
                end = last;
            } else if (h.offset <= end) {
                end = std::max(end, last);
            } else {
                break;
            }
            ++at_;
        }
    }
    int start = -1;
    int end = -1;

private:
    const std::vector<Hit>& hits_;
    const std::vector<int>& sizes_;
    std::size_t at_ = 0;
};

const char* argText(sqlite3_value* v) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? t : "";
}

void excerptFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                     sqlite3_value** argv) {
    if (argc != 5) {
        sqlite3_result_error(ctx, "wrong number of arguments to function brindlex_excerpt()", -1);
        return;
    }
    const int wantedColumn = sqlite3_value_int(argv[0]);
    const std::string open = argText(argv[1]), close = argText(argv[2]), ellipsis = argText(argv[3]);
    const int tokens = sqlite3_value_int(argv[4]);
    const int columns = api->xColumnCount(fts);
    const int phrases = api->xPhraseCount(fts);
    std::vector<int> sizes(static_cast<std::size_t>(std::max(phrases, 0)));
    for (int p = 0; p < phrases; ++p) sizes[static_cast<std::size_t>(p)] = api->xPhraseSize(fts, p);
    int count = 0;
    int rc = api->xInstCount(fts, &count);
    std::vector<std::vector<Hit>> byColumn(static_cast<std::size_t>(std::max(columns, 0)));
    for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
        int p = 0, c = 0, o = 0;
        rc = api->xInst(fts, i, &p, &c, &o);
        if (rc == SQLITE_OK && c >= 0 && c < columns) byColumn[static_cast<std::size_t>(c)].push_back({p, o});
    }

    int bestColumn = wantedColumn >= 0 ? wantedColumn : 0;
    int bestStart = 0, bestScore = 0, bestColumnSize = 0;
    // The tokens read of each column scored, for the excerpt after.
    std::vector<std::unique_ptr<ColumnTokens>> read(byColumn.size());
    for (int col = 0; rc == SQLITE_OK && col < columns; ++col) {
        if (wantedColumn >= 0 && wantedColumn != col) continue;
        const char* doc = nullptr;
        int docSize = 0;
        rc = api->xColumnText(fts, col, &doc, &docSize);
        if (rc != SQLITE_OK) break;
        int columnSize = 0;
        rc = api->xColumnSize(fts, col, &columnSize);
        if (rc != SQLITE_OK) break;
        auto& words = read[static_cast<std::size_t>(col)];
        words = std::make_unique<ColumnTokens>(api, fts, doc, doc ? docSize : 0);
        // The first token tells whether the text has a sentence at all.
        if (!words->readThrough(0)) {
            rc = SQLITE_ERROR;
            break;
        }
        ColumnHits hits(byColumn[static_cast<std::size_t>(col)], sizes, phrases);
        const auto& list = hits.hits();
        ColumnHits::Sliding ownWindow(hits, tokens);
        // A window that starts before a hit holds at most the hits of the
        // one token shorter window at it.
        ColumnHits::Sliding shorterWindow(hits, tokens - 1);
        int priorScore = 0;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const int at = list[k].offset;
            if (at > columnSize) {
                rc = SQLITE_CORRUPT_VTAB;
                break;
            }
            const Window own = ownWindow.at(at, columnSize);
            if (own.score > bestScore) {
                bestScore = own.score;
                bestColumn = col;
                bestStart = own.start;
                bestColumnSize = columnSize;
            }
            const int bound = std::max(tokens > 1 ? shorterWindow.at(at, columnSize).score : 0, priorScore);
            priorScore = own.score;
            const auto& starts = words->sentenceStarts();
            if (columnSize <= tokens || starts.empty()) continue;
            // The window at this hit's sentence start holds no hit before
            // this one (then it holds at most the hits of the shorter window
            // here), or only hits at that start (the previous hit's window),
            // or it was scored already for an earlier hit: past the bonus it
            // cannot score more than these.
            const bool pastFirstSentence = starts.size() > 1 && starts[1] <= at;
            if (bestScore >= bound + (pastFirstSentence ? 100 : 120)) continue;
            if (!words->readThrough(at)) {
                rc = SQLITE_ERROR;
                break;
            }
            const int sentence = *(std::upper_bound(starts.begin(), starts.end(), at) - 1);
            if (sentence >= at) continue;
            const int score = hits.score(sentence, tokens, columnSize).score + (sentence == 0 ? 120 : 100);
            if (score > bestScore) {
                bestScore = score;
                bestColumn = col;
                bestStart = sentence;
                bestColumnSize = columnSize;
            }
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }

    const char* in = nullptr;
    int inSize = 0;
    rc = api->xColumnText(fts, bestColumn, &in, &inSize);
    if (rc == SQLITE_OK && bestColumnSize == 0) rc = api->xColumnSize(fts, bestColumn, &bestColumnSize);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    if (!in) {
        sqlite3_result_null(ctx);
        return;
    }
    const int rangeStart = bestStart;
    const int rangeEnd = bestStart + tokens - 1;
    std::string out;
    if (bestStart > 0) out += ellipsis;
    static const std::vector<Hit> none;
    const std::vector<Hit>& marked =
        bestColumn >= 0 && bestColumn < columns ? byColumn[static_cast<std::size_t>(bestColumn)] : none;
    MarkedRuns run(marked, sizes);
    while (run.start >= 0 && run.start < rangeStart) run.next();
    const bool known = bestColumn >= 0 && bestColumn < columns && read[static_cast<std::size_t>(bestColumn)] &&
                       read[static_cast<std::size_t>(bestColumn)]->text() == in;
    std::unique_ptr<ColumnTokens> fresh;
    ColumnTokens& words = known ? *read[static_cast<std::size_t>(bestColumn)]
                                : *(fresh = std::make_unique<ColumnTokens>(api, fts, in, inSize));
    if (!words.readThrough(rangeEnd)) {
        sqlite3_result_error_code(ctx, SQLITE_ERROR);
        return;
    }
    int copied = 0;
    auto copy = [&](int to) {
        if (to > copied) out.append(in + copied, static_cast<std::size_t>(to - copied));
        copied = to;
    };
    const auto& spans = words.tokens();
    for (int pos = rangeStart; pos <= rangeEnd && pos < static_cast<int>(spans.size()); ++pos) {
        const TokenSpan& t = spans[static_cast<std::size_t>(pos)];
        if (pos == rangeStart && rangeStart > 0) copied = t.start;
        if (pos == run.start) {
            copy(t.start);
            out += open;
        }
        if (pos == run.end) {
            if (run.start < rangeStart) out += open;
            copy(t.end);
            out += close;
            run.next();
        }
        if (pos == rangeEnd) {
            copy(t.end);
            if (pos >= run.start && pos < run.end) out += close;
        }
    }
    if (rangeEnd >= bestColumnSize - 1) {
        if (inSize > copied) out.append(in + copied, static_cast<std::size_t>(inSize - copied));
    } else {
        out += ellipsis;
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool registerExcerptFunction(sqlite3* db) {
    fts5_api* api = fts5ApiOf(db);
    if (!api || api->iVersion < 2) return false;
    return api->xCreateFunction(api, "brindlex_excerpt", nullptr, excerptFunction, nullptr) == SQLITE_OK;
}

}  // namespace brindlex
