// SPDX-License-Identifier: GPL-3.0-or-later
// The field readers of the recogniser: pattern matching over ICU regular
// expressions, keyword tests, text helpers, money amounts and calendar
// dates as Chinese and English documents write them.
//
// Invariants:
//  - every pattern is compiled once per pattern and flags into a shared
//    cache (compiled patterns are immutable; each match makes its own
//    matcher); a pattern that does not compile is a pattern without a match,
//    and a match that runs past the time limit is no match;
//  - "case-insensitive" is full case folding; lengths are user-perceived
//    characters (extended grapheme clusters);
//  - results are empty rather than failures; nothing here asks a model.
// Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

enum RegexOptions : unsigned {
    kRegexPlain = 0,
    kRegexCaseInsensitive = 1,
    kRegexAnchorsMatchLines = 2,
};

using MatchGroups = std::vector<std::string>;  // group 0 is the whole match
using Words = std::initializer_list<std::string_view>;

// The first match: all its groups, a group that did not take part empty.
std::optional<MatchGroups> firstMatchGroups(std::string_view pattern, std::string_view text,
                                            unsigned options = kRegexCaseInsensitive);
std::vector<MatchGroups> allMatchGroups(std::string_view pattern, std::string_view text,
                                        unsigned options = kRegexCaseInsensitive);
// Group `group` of every match that has it and in which it took part.
std::vector<std::string> allMatchGroup(std::string_view pattern, std::string_view text, int group,
                                       unsigned options = kRegexCaseInsensitive);
bool matches(std::string_view pattern, std::string_view text, unsigned options = kRegexCaseInsensitive);
// Every match of the pattern replaced by `replacement` (literal text).
std::string replaceMatches(std::string_view pattern, std::string_view text, std::string_view replacement,
                           unsigned options = kRegexCaseInsensitive);
// "\b(?:" + the fragments joined by "|" + ")\b", case-insensitively.
bool containsAnyPattern(Words fragments, std::string_view text);
// Any entry as a case-insensitive substring.
bool containsAnyText(Words entries, std::string_view text);
// The first entry the text holds (case-insensitively), or none.
std::optional<std::string_view> firstContained(Words entries, std::string_view text);
// Whether `needle` occurs in `text`, case-insensitively.
bool containsFolded(std::string_view text, std::string_view needle);
// The patterns that failed to compile so far (a fault of this program).
std::vector<std::string> patternsThatDidNotCompile();

// Full-width digits, yen, colon and full stop as their ASCII forms.
std::string normalizeFullWidth(std::string_view text);
bool containsHanIdeograph(std::string_view text);
// Calls `each` with every user-perceived character in order.
void forEachCharacter(std::string_view text, const std::function<void(std::string_view)>& each);
std::size_t characterCount(std::string_view text);
// The first `count` user-perceived characters.
std::string firstCharacters(std::string_view text, std::size_t count);
// The text split at `sep`, empty pieces dropped.
std::vector<std::string> splitNonEmpty(std::string_view text, char sep);
// Each piece without spaces and tabs at both ends.
std::vector<std::string> trimmedLines(const std::vector<std::string>& pieces);
std::optional<std::string> firstNonEmpty(const std::vector<std::string>& lines);
// The first line of 4 to 34 characters not ending in "。", "." or "，".
std::optional<std::string> firstTitleCandidate(const std::vector<std::string>& lines);
// Removes the characters of `chars` (UTF-8, one or more code points) at both ends.
std::string trimCharacters(std::string_view text, std::string_view chars);
// Without white space and line breaks at both ends.
std::string trimWhite(std::string_view text);

// Money: a currency symbol ("¥", "$", "€", "£") and the amount's digits.
std::string currencySymbol(std::string_view text);
std::string currencySymbolForCode(std::string_view code, std::string_view text);
std::string amountInText(std::string_view text);
std::string invoiceTotal(std::string_view text);

// Dates.
struct FoundDate {
    std::string date;  // yyyy-mm-dd, empty when nothing was found
    bool ambiguous = false;
    bool operator==(const FoundDate&) const = default;
};
std::string twoDigits(long long n);
std::optional<std::string> validDate(std::string_view year, std::string_view month, std::string_view day);
std::optional<std::string> englishDate(std::string_view label, std::string_view text);
std::optional<FoundDate> numericDate(std::string_view label, std::string_view text, bool monthFirst);
// Without `monthFirst`, month first exactly when the interface language is English.
FoundDate findDate(std::string_view text, Words labels, std::optional<bool> monthFirst = std::nullopt);
std::string findMonth(std::string_view text, Words labels);
std::string monthDaySlash(std::string_view date);

// The clock the date readers measure "next year" by; tests set a fixed one
// (an empty function puts the system clock back).
void setScenarioClock(std::function<std::chrono::system_clock::time_point()> now);
std::chrono::system_clock::time_point scenarioNow();

}  // namespace brindlex
