// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenario/patterns.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "ai/scenariokind.h"
#include "brindlex/loc.h"

namespace brindlex {

namespace {

// About a fifth of a second of matching on this machine: far beyond what a
// document's text needs, short enough that a pathological text costs little.
constexpr int32_t kMatchTimeLimit = 200;

// ICU takes the length as int32_t, so the text must be shorter than 2 GiB. Bytes that are not
// valid UTF-8 come out as U+FFFD. From here on, offsets count UTF-16 units, not bytes.
icu::UnicodeString u(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The lock guards both containers. A null pointer in the map records a pattern that failed to
// compile. Entries are not removed, which is what lets compiled() hand out raw pointers.
struct PatternCache {
    std::mutex lock;
    std::map<std::pair<std::string, unsigned>, std::unique_ptr<icu::RegexPattern>, std::less<>> patterns;
    std::set<std::string> failed;
};

PatternCache& cache() {
    static PatternCache* c = new PatternCache;  // lives as long as the process: workers may match at exit
    return *c;
}

// The lock is held while compiling, so two threads asking for the same new pattern compile it
// once. The caller uses the returned pointer after the lock is released; that works because the
// map owns the pattern for good and later insertions do not move it.
const icu::RegexPattern* compiled(std::string_view pattern, unsigned options) {
    PatternCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    auto key = std::make_pair(std::string(pattern), options);
    // A failed pattern is found here as well, as null, so it is not compiled again on every call.
    if (auto it = c.patterns.find(key); it != c.patterns.end()) return it->second.get();
    uint32_t flags = 0;
    if (options & kRegexCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & kRegexAnchorsMatchLines) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(u(pattern), flags, parse, status));
    if (U_FAILURE(status)) {
        p.reset();
        c.failed.insert(key.first);
    }
    // The key is moved from here, so the copy of its text into the failed set has to come before
    // this line.
    return c.patterns.emplace(std::move(key), std::move(p)).first->second.get();
}

// Calls `each` with the matcher at every match in order until it returns
// false. Nothing for a pattern that does not compile; a time-out ends the run.
template <class Each>
void eachMatch(std::string_view pattern, const icu::UnicodeString& text, unsigned options, Each each) {
    const icu::RegexPattern* p = compiled(pattern, options);
    if (!p) return;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the text instead of copying it, so the string must outlive the loop.
    // Callers that pass a temporary u(text) are fine, since it lives until the whole call has
    // returned.
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(text, status));
    if (U_FAILURE(status)) return;
    m->setTimeLimit(kMatchTimeLimit, status);
    // An error or time-out makes find() return false. Matches already given to the callback stay
    // with it, so a caller that collects matches can end up with the first part of the list.
    while (m->find(status) && U_SUCCESS(status)) {
        if (!each(*m)) return;
    }
}

MatchGroups groupsOf(icu::RegexMatcher& m) {
    MatchGroups g;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = m.groupCount();
    for (int32_t i = 0; i <= n; ++i) {
        // A group that took no part starts at -1. It still gets an empty entry, so index i in the
        // result is group i of the pattern. The status is cleared because ICU calls do nothing
        // once it holds an error.
        if (m.start(i, status) < 0 || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            g.emplace_back();
            continue;
        }
        g.push_back(utf8(m.group(i, status)));
    }
    return g;
}

// Full folding can change the length ("ß" becomes "ss"), so positions in the result do not map
// back to the input. Use it to test for presence, not to cut text.
icu::UnicodeString folded(std::string_view s) {
    icu::UnicodeString x = u(s);
    x.foldCase(U_FOLD_CASE_DEFAULT);
    return x;
}

// Read or replace the function only while holding clockLock(), as setScenarioClock and scenarioNow
// do.
std::function<std::chrono::system_clock::time_point()>& clockHook() {
    static std::function<std::chrono::system_clock::time_point()> fn;
    return fn;
}
std::mutex& clockLock() {
    static std::mutex m;
    return m;
}

int currentYear() {
    const std::time_t secs = std::chrono::system_clock::to_time_t(scenarioNow());
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    return tm.tm_year + 1900;
}

bool isEnglish() { return Loc::shared().language() == "en"; }

// A decimal integer with an optional sign, digits only.
std::optional<long long> readInteger(std::string_view s) {
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    // A lone sign is refused here. Up to 18 digits fit in a long long, so the conversion below
    // cannot overflow.
    if (i >= s.size() || s.size() - i > 18) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    return std::strtoll(std::string(s).c_str(), nullptr, 10);
}

std::optional<double> readNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The number must use up the whole string: "12.50" is read, "12.50x" is not.
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

std::string removeCommas(std::string s) {
    std::erase(s, ',');
    return s;
}

// "1234.00" becomes "1234", while "12.50" keeps its cents.
std::string dropZeroCents(std::string s) {
    if (s.size() >= 3 && s.ends_with(".00")) s.resize(s.size() - 3);
    return s;
}

bool isLeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The groups are non-capturing because englishDate picks its captures by number. A capturing group
// added here would shift them.
constexpr std::string_view kEnglishMonth =
    "(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|Jun(?:e)?|Jul(?:y)?|Aug(?:ust)?|Sept?(?:ember)?|"
    "Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)";

// Two digits are placed in the 2000s: "24" becomes "2024". A result too far ahead, such as "2099"
// from "99", is left for validDate to refuse.
std::string withCentury(const std::string& year) { return year.size() == 2 ? "20" + year : year; }

// The label is a pattern fragment and must hold no capturing group, since groups 1 to 3 are read
// as year, month and day. Up to ten non-digits may stand between label and year. The first match
// decides: if its date is invalid, later ones are not tried.
std::optional<std::string> yearFirstDate(std::string_view label, std::string_view text) {
    const auto g = firstMatchGroups(std::string(label) + "[^0-9]{0,10}(20\\d{2})[-/.年](\\d{1,2})[-/.月](\\d{1,2})", text);
    if (!g) return std::nullopt;
    return validDate((*g)[1], (*g)[2], (*g)[3]);
}

}  // namespace

void setScenarioClock(std::function<std::chrono::system_clock::time_point()> now) {
    std::lock_guard<std::mutex> guard(clockLock());
    clockHook() = std::move(now);
}

// The installed function runs while the clock lock is held, so it must not call scenarioNow or
// setScenarioClock itself; the mutex is not recursive.
std::chrono::system_clock::time_point scenarioNow() {
    std::lock_guard<std::mutex> guard(clockLock());
    return clockHook() ? clockHook()() : std::chrono::system_clock::now();
}

// ---- Pattern operations

std::optional<MatchGroups> firstMatchGroups(std::string_view pattern, std::string_view text, unsigned options) {
    std::optional<MatchGroups> out;
    eachMatch(pattern, u(text), options, [&](icu::RegexMatcher& m) {
        out = groupsOf(m);
        // Returning false stops the run after one match, so the rest of a long text is not
        // searched.
        return false;
    });
    return out;
}

std::vector<MatchGroups> allMatchGroups(std::string_view pattern, std::string_view text, unsigned options) {
    std::vector<MatchGroups> out;
    eachMatch(pattern, u(text), options, [&](icu::RegexMatcher& m) {
        out.push_back(groupsOf(m));
        return true;
    });
    return out;
}

std::vector<std::string> allMatchGroup(std::string_view pattern, std::string_view text, int group, unsigned options) {
    std::vector<std::string> out;
    eachMatch(pattern, u(text), options, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        // The group count is checked first because asking ICU for a group the pattern does not
        // have sets an error.
        if (m.groupCount() >= group && m.start(group, status) >= 0 && U_SUCCESS(status))
            out.push_back(utf8(m.group(group, status)));
        return true;
    });
    return out;
}

bool matches(std::string_view pattern, std::string_view text, unsigned options) {
    bool found = false;
    eachMatch(pattern, u(text), options, [&](icu::RegexMatcher&) {
        found = true;
        return false;
    });
    return found;
}

std::string replaceMatches(std::string_view pattern, std::string_view text, std::string_view replacement,
                           unsigned options) {
    const icu::UnicodeString t = u(text);
    icu::UnicodeString out;
    int32_t last = 0;
    bool any = false;
    eachMatch(pattern, t, options, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t s = m.start(status), e = m.end(status);
        if (U_FAILURE(status)) return false;
        // Copies the stretch between the previous match and this one, then the replacement. If the
        // run ends early, the text after the last handled match is appended unchanged below.
        out.append(t, last, s - last);
        out.append(u(replacement));
        last = e;
        any = true;
        return true;
    });
    // Without a match the input goes back byte for byte, not through the UTF-16 conversion, which
    // would alter malformed UTF-8.
    if (!any) return std::string(text);
    out.append(t, last, t.length() - last);
    return utf8(out);
}

// The word boundaries keep a short fragment from matching inside a longer word: "NDA" does not
// match in "AGENDA". Fragments are regex source, so literal special characters need escaping.
bool containsAnyPattern(Words fragments, std::string_view text) {
    std::string p = "\\b(?:";
    bool first = true;
    for (std::string_view f : fragments) {
        if (!first) p += '|';
        p += f;
        first = false;
    }
    p += ")\\b";
    return matches(p, text, kRegexCaseInsensitive);
}

// The order of the entries decides, not their position in the text. The returned view points at
// the entry's own characters and is valid as long as those are.
std::optional<std::string_view> firstContained(Words entries, std::string_view text) {
    const icu::UnicodeString t = folded(text);
    for (std::string_view e : entries)
        if (t.indexOf(folded(e)) >= 0) return e;
    return std::nullopt;
}

bool containsAnyText(Words entries, std::string_view text) { return firstContained(entries, text).has_value(); }

bool containsFolded(std::string_view text, std::string_view needle) { return folded(text).indexOf(folded(needle)) >= 0; }

// Patterns are compiled at first use, so one that has not been used yet cannot show up here.
std::vector<std::string> patternsThatDidNotCompile() {
    PatternCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return {c.failed.begin(), c.failed.end()};
}

// ---- Text operations

std::string normalizeFullWidth(std::string_view text) {
    icu::UnicodeString s = u(text);
    for (int32_t i = 0; i < s.length(); ++i) {
        // Working on single UTF-16 units is enough: the characters replaced here and their
        // substitutes each take one unit, so the length stays the same. "１２．５０" becomes "12.50".
        const char16_t c = s[i];
        if (c >= 0xFF10 && c <= 0xFF19) s.setCharAt(i, static_cast<char16_t>(u'0' + (c - 0xFF10)));
        else if (c == 0xFFE5) s.setCharAt(i, 0x00A5);
        else if (c == 0xFF1A) s.setCharAt(i, u':');
        else if (c == 0xFF0E) s.setCharAt(i, u'.');
    }
    return utf8(s);
}

bool containsHanIdeograph(std::string_view text) {
    const icu::UnicodeString s = u(text);
    for (int32_t i = 0; i < s.length();) {
        // Reads whole code points, because the range from U+20000 takes two UTF-16 units per
        // character.
        const UChar32 c = s.char32At(i);
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
            (c >= 0xF900 && c <= 0xFAFF))
            return true;
        i += U16_LENGTH(c);
    }
    return false;
}

namespace {

// The thread's character break iterator; none without break data.
icu::BreakIterator* characterBreaks() {
    // A break iterator carries its text and position, so threads cannot share one. Keeping one per
    // thread avoids both a lock and a new iterator for each call.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return it.get();
}

}  // namespace

// The view given to the callback points at a temporary and must be copied to be kept. The callback
// must not call forEachCharacter, characterCount or firstCharacters: they share this thread's
// iterator and would point it at another text in mid-loop.
void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& each) {
    icu::BreakIterator* it = characterBreaks();
    const icu::UnicodeString s = u(text);
    if (!it) {  // no break data: code points
        for (int32_t i = 0; i < s.length();) {
            const int32_t n = U16_LENGTH(s.char32At(i));
            each(utf8(icu::UnicodeString(s, i, n)));
            i += n;
        }
        return;
    }
    // The iterator keeps a reference to s, so s must stay alive and unchanged during the loop.
    // Text left from an earlier call is replaced here before anything is read.
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        each(utf8(icu::UnicodeString(s, start, end - start)));
}

// The same count as forEachCharacter's calls, without making each character's text.
std::size_t characterCount(std::string_view text) {
    icu::BreakIterator* it = characterBreaks();
    const icu::UnicodeString s = u(text);
    std::size_t n = 0;
    if (!it) {
        // Falls back to code points exactly as forEachCharacter does, so that limits counted here
        // agree with cuts made there.
        for (int32_t i = 0; i < s.length(); i += U16_LENGTH(s.char32At(i))) ++n;
        return n;
    }
    it->setText(s);
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) ++n;
    return n;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t n = 0;
    forEachCharacter(text, [&](std::string_view c) {
        if (n++ < count) out += c;
    });
    return out;
}

std::vector<std::string> splitNonEmpty(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A separator at the very end leaves start equal to the size. That last round finds an empty
    // piece, adds nothing and ends the loop.
    while (start <= text.size()) {
        const std::size_t at = text.find(sep, start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) out.emplace_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// Pieces that become empty are kept, so the output has the same length and indices as the input.
std::vector<std::string> trimmedLines(const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const std::string& p : pieces) out.push_back(trimCharacters(p, " \t"));
    return out;
}

std::optional<std::string> firstNonEmpty(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (!l.empty()) return l;
    return std::nullopt;
}

std::optional<std::string> firstTitleCandidate(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        // Counts characters rather than bytes: a title of 12 Han characters counts 12, although it
        // takes 36 bytes in UTF-8.
        const std::size_t n = characterCount(l);
        if (n < 4 || n > 34) continue;
        if (l.ends_with("。") || l.ends_with(".") || l.ends_with("，")) continue;
        return l;
    }
    return std::nullopt;
}

namespace {

// Without the code points for which `drop` holds at both ends.
template <class Drop>
std::string trimmedBy(std::string_view text, Drop drop) {
    const icu::UnicodeString s = u(text);
    int32_t b = 0, e = s.length();
    while (b < e && drop(s.char32At(b))) b += U16_LENGTH(s.char32At(b));
    while (e > b) {
        // Steps back by a whole code point, so a surrogate pair is neither tested by halves nor
        // cut in two. If everything is dropped, both ends meet and the result is empty.
        const int32_t prev = s.moveIndex32(e, -1);
        if (!drop(s.char32At(prev))) break;
        e = prev;
    }
    return utf8(icu::UnicodeString(s, b, e - b));
}

}  // namespace

// The characters form a set, not a sequence: " \t" removes any mix of spaces and tabs.
std::string trimCharacters(std::string_view text, std::string_view chars) {
    const icu::UnicodeString set = u(chars);
    return trimmedBy(text, [&](UChar32 c) { return set.indexOf(c) >= 0; });
}

std::string trimWhite(std::string_view text) {
    return trimmedBy(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

// ---- Money

std::string currencySymbol(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"(¥|￥|CNY|RMB|人民币|元)", "¥"},
        {"(\\$|\\bUSD\\b|美元)", "$"},
        {"(€|\\bEUR\\b|欧元)", "€"},
        {"(£|\\bGBP\\b|英镑)", "£"},
        {"[\\u4e00-\\u9fa5]", "¥"},
    };
    // The table order decides, not the position in the text: one holding both "元" and "USD" gives
    // "¥". The last row makes any other text with Han characters "¥" too; the interface language
    // counts only when no row matches.
    for (const auto& [pattern, sym] : kTable)
        if (matches(pattern, text)) return std::string(sym);
    return isEnglish() ? "$" : "¥";
}

// An unknown or empty code falls back to what the whole text suggests. amountInText relies on this
// when its optional symbol is absent. The root locale keeps the upper-casing independent of the
// user's language.
std::string currencySymbolForCode(std::string_view code, std::string_view text) {
    icu::UnicodeString c = u(code);
    c.toUpper(icu::Locale::getRoot());
    const std::string t = utf8(c);
    if (t == "$" || t == "USD" || t == "美元") return "$";
    if (t == "€" || t == "EUR" || t == "欧元") return "€";
    if (t == "£" || t == "GBP" || t == "英镑") return "£";
    if (t == "¥" || t == "￥" || t == "CNY" || t == "RMB" || t == "元") return "¥";
    return currencySymbol(text);
}

// Rows run from the clearest label to a bare amount beside a currency, and the first usable one
// wins. "Total Due: $1,234.00" matches the first row with "$" and "1,234.00"; without comma and
// zero cents it becomes "$1234". In the last row the number comes before the currency, so its
// group numbers are swapped.
std::string amountInText(std::string_view text) {
    struct Row {
        std::string_view pattern;
        int currency, amount;
    };
    static constexpr Row kRows[] = {
        {"\\b(?:Total\\s+Due|Amount\\s+Due|Balance\\s+Due|Grand\\s+Total|Order\\s+Total|Total\\s+Amount|Amount\\s+Paid|"
         "Total\\s+Paid)\\b[^0-9]{0,40}([¥￥$€£])\\s?([0-9][0-9,]*\\.?[0-9]{0,2})",
         1, 2},
        {"\\b(?:Total\\s+Due|Amount\\s+Due|Balance\\s+Due|Grand\\s+Total|Order\\s+Total|Total\\s+Amount|Amount\\s+Paid|"
         "Total\\s+Paid)\\b[^0-9]{0,40}([¥￥$€£]?)\\s?([0-9][0-9,]*\\.[0-9]{2})",
         1, 2},
        {"(?:价税合计|合计|总计|应付|实付|实收|金额|Total|Amount|Grand Total)[^0-9¥￥$]{0,8}([¥￥$]?)\\s?([0-9][0-9,]*\\.?[0-9]{0,2})", 1,
         2},
        {"([¥￥$€£])\\s?([0-9][0-9,]*\\.?[0-9]{0,2})", 1, 2},
        {"([0-9][0-9,]*\\.[0-9]{2})\\s?(元|CNY|RMB|USD|美元|EUR|GBP|\\$|€|£)", 2, 1},
    };
    for (const Row& row : kRows) {
        const auto g = firstMatchGroups(row.pattern, text);
        if (!g || static_cast<int>(g->size()) <= std::max(row.currency, row.amount)) continue;
        // From "€1.234,56" the pattern captures "1.23". The test that follows finds the longer
        // number in the text and ends the whole search with an empty result instead of trying the
        // next row, which could return a wrong amount.
        const std::string& captured = (*g)[static_cast<std::size_t>(row.amount)];
        // Digits that only begin a number with a decimal comma (1.234,56).
        if (matches("\\Q" + captured + "\\E[0-9]*,[0-9]{2}(?![0-9])", text)) return {};
        const std::string amount = dropZeroCents(removeCommas(captured));
        // A zero amount does not count as found, so the next row gets its turn.
        const auto value = readNumber(amount);
        if (value && *value > 0) return currencySymbolForCode((*g)[static_cast<std::size_t>(row.currency)], text) + amount;
    }
    return {};
}

std::string invoiceTotal(std::string_view text) {
    const std::string t = normalizeFullWidth(text);
    static constexpr std::string_view kLabelled[] = {
        "小\\s*写\\s*[)）]\\s*[¥￥]?\\s*([0-9][0-9,]*\\.[0-9]{2})",
        "票价[：:]\\s*[¥￥]?\\s*([0-9][0-9,]*\\.[0-9]{2})",
        "价税合计[^¥￥]{0,60}?[¥￥]\\s*([0-9][0-9,]*\\.[0-9]{2})",
    };
    // The labels are tried in this order on the normalized text. "小写) ¥1,060.00" gives "¥1060".
    // The symbol comes from the text as a whole, not from the match.
    for (std::string_view p : kLabelled) {
        const auto g = firstMatchGroups(p, t);
        if (g && g->size() > 1) return currencySymbol(t) + dropZeroCents(removeCommas((*g)[1]));
    }
    // A text with Han characters but none of the labelled amounts gets no total, rather than
    // whatever figure the looser rows of amountInText would pick.
    if (matches("[\\u4e00-\\u9fa5]", t)) return {};
    return amountInText(t);
}

// ---- Dates

std::string twoDigits(long long n) { return n > 9 ? std::to_string(n) : "0" + std::to_string(n); }

std::optional<std::string> validDate(std::string_view year, std::string_view month, std::string_view day) {
    const auto y = readInteger(year), m = readInteger(month), d = readInteger(day);
    if (!y || !m || !d) return std::nullopt;
    // The month is checked here before it is used as an index into the table of days below.
    if (*y < 2000 || *y > currentYear() + 1 || *m < 1 || *m > 12) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024-02-29 passes because 28 + 1 = 29; 2023-02-29 is refused because the last day stays 28.
    const int last = kDays[*m - 1] + (*m == 2 && isLeapYear(*y) ? 1 : 0);
    if (*d < 1 || *d > last) return std::nullopt;
    return std::to_string(*y) + "-" + twoDigits(*m) + "-" + twoDigits(*d);
}

std::optional<std::string> englishDate(std::string_view label, std::string_view text) {
    const std::string m(kEnglishMonth);
    // Two orders share one pattern: groups 1 to 3 hold month, day and year ("Mar 5, 2024"), groups
    // 4 to 6 day, month and year ("5 March 2024"). The label must not add capturing groups.
    const std::string pattern = std::string(label) + "(?:\\b(" + m + ")\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?\\s*(?:,\\s*|\\s+)(\\d{4}|\\d{2})" +
                                "|\\b(\\d{1,2})(?:st|nd|rd|th)?\\s+(" + m + ")\\.?,?\\s+(\\d{4}|\\d{2}))(?![0-9])";
    std::optional<std::string> found;
    eachMatch(pattern, u(text), kRegexCaseInsensitive, [&](icu::RegexMatcher& match) {
        const MatchGroups g = groupsOf(match);
        if (g.size() < 7) return true;
        const bool monthFirst = !g[1].empty();
        icu::UnicodeString name = u(monthFirst ? g[1] : g[5]);
        // Three letters are enough to tell the months apart, so "Sep", "Sept" and "September" lead
        // to the same lookup.
        name.truncate(3);
        name.toLower(icu::Locale::getRoot());
        const auto& months = englishMonths();
        const auto it = months.find(utf8(name));
        if (it == months.end()) return true;
        const std::string year = withCentury(monthFirst ? g[3] : g[6]);
        found = validDate(year, std::to_string(it->second), monthFirst ? g[2] : g[4]);
        // An impossible date such as "Feb 30, 2024" does not end the search; the next match is
        // tried.
        return !found;
    });
    return found;
}

std::optional<FoundDate> numericDate(std::string_view label, std::string_view text, bool monthFirst) {
    // \2 demands the same separator twice, so "3/4/2024" matches and "3/4-2024" does not. A
    // capturing group in the label would shift both this reference and the groups read below.
    const std::string pattern = std::string(label) + "(?<![0-9])(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4}|\\d{2})(?![0-9])";
    std::optional<FoundDate> found;
    eachMatch(pattern, u(text), kRegexCaseInsensitive, [&](icu::RegexMatcher& match) {
        const MatchGroups g = groupsOf(match);
        if (g.size() < 5) return true;
        const auto a = readInteger(g[1]), b = readInteger(g[3]);
        if (!a || !b) return true;
        const bool shortYear = g[4].size() == 2;
        if (g[2] == "." && shortYear) return true;  // a version number such as 1.2.24
        long long day = 0, month = 0;
        bool ambiguous = false;
        // A first number above 12 can only be the day here. With a two-digit year the result is
        // still marked ambiguous: "24/03/15" is read as 2015-03-24 but could also start with its
        // year.
        if (*a >= 13) {
            if (*b > 12) return true;
            day = *a, month = *b, ambiguous = shortYear;
        } else if (*b >= 13) {
            // "03/15/2024" has one reading, 15 March, whatever order the caller prefers.
            month = *a, day = *b;
        } else {
            // Both numbers could be the month: "03/04/2024" is 4 March with monthFirst and 3 April
            // without. The flag tells the caller that the order was assumed.
            ambiguous = true;
            if (monthFirst) month = *a, day = *b;
            else day = *a, month = *b;
        }
        if (auto d = validDate(withCentury(g[4]), std::to_string(month), std::to_string(day))) {
            found = FoundDate{*d, ambiguous};
            return false;
        }
        return true;
    });
    return found;
}

// Each label is tried in all three formats before the next label, and the unlabelled search comes
// last. A date beside a label therefore wins over one that merely stands earlier in the text.
FoundDate findDate(std::string_view text, Words labels, std::optional<bool> monthFirst) {
    const bool mf = monthFirst.value_or(isEnglish());
    auto tryLabel = [&](std::string_view label) -> std::optional<FoundDate> {
        if (auto d = yearFirstDate(label, text)) return FoundDate{*d, false};
        if (auto d = englishDate(label, text)) return FoundDate{*d, false};
        return numericDate(label, text, mf);
    };
    for (std::string_view label : labels)
        if (auto d = tryLabel(label)) return *d;
    if (auto d = tryLabel("")) return *d;
    return {};
}

std::string findMonth(std::string_view text, Words labels) {
    auto tryLabel = [&](std::string_view label) -> std::optional<std::string> {
        // No day is needed, but a separator must follow the month: "2024年3月" gives "2024-03".
        const auto g = firstMatchGroups(std::string(label) + "[^0-9]{0,10}(20\\d{2})[-/.年](\\d{1,2})[-/.月]", text);
        if (!g) return std::nullopt;
        const auto y = readInteger((*g)[1]), m = readInteger((*g)[2]);
        if (!y || !m || *m < 1 || *m > 12 || *y < 2000 || *y > currentYear() + 1) return std::nullopt;
        return std::to_string(*y) + "-" + twoDigits(*m);
    };
    for (std::string_view label : labels)
        if (auto m = tryLabel(label)) return *m;
    if (auto m = tryLabel("")) return *m;
    const FoundDate d = findDate(text, labels);
    // An ambiguous date is refused because its month is the very part in doubt. The length test
    // covers the empty date of a failed search.
    if (!d.ambiguous && d.date.size() >= 7) return d.date.substr(0, 7);
    return {};
}

// "2024-03-05" becomes "03/05"; text without exactly three parts comes back unchanged.
std::string monthDaySlash(std::string_view date) {
    const auto parts = splitNonEmpty(date, '-');
    if (parts.size() == 3) return parts[1] + "/" + parts[2];
    return std::string(date);
}

}  // namespace brindlex
