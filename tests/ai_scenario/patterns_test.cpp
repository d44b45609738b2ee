// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern operations, money and date readers over tables of texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include <QTemporaryDir>

#include "ai/scenario/filedate.h"
#include "ai/scenario/patterns.h"
#include "ai/scenariokind.h"
#include "scenariotest.h"
#include "syscallfaults.h"

using namespace brindlex;

// Runs fixed texts through the matching helpers, the amount and date readers, the character
// counter and the file date, mostly against literal results. Readers that depend on the interface
// language or on today's date run under a ScenarioClockAndLanguage object, built before the first
// such call; it sets both for the whole process, and its destructor clears the clock and puts
// zh-Hans back. Table rows stream their input into the failure message, which is how a failing row
// is found. The file date test works on a real file and replaces statx for one check, and the last
// test bounds the time spent on a long text.
TEST(ScenarioKinds, RawValuesConfidenceAndTables) {
    EXPECT_EQ(scenarioKindFromRaw("bankStatement"), ScenarioKind::bankStatement);
    // Raw values are matched with their case, and an unknown one gives nullopt, not
    // ScenarioKind::unknown, so a caller can tell the two apart.
    EXPECT_EQ(scenarioKindFromRaw("BankStatement"), std::nullopt);
    EXPECT_EQ(scenarioKindFromRaw(""), std::nullopt);
    EXPECT_EQ(rawValue(ScenarioKind::idDoc), "idDoc");
    EXPECT_EQ(symbol(ScenarioKind::invoice), "doc.text.below.ecg");
    EXPECT_EQ(title(ScenarioKind::unknown), "文件");

    using C = ScenarioMatch::Conf;
    struct Case {
        int cls, strength;
        bool grounded;
        C want;
    };
    // The rows sit on the edges: class 0 climbs from low through medium to high at strengths 0, 1
    // and 2, class 1 stays at medium even at 5, and class 3 is low even at 4. The last row shows
    // that grounding outweighs both numbers: class 0 at strength 4 is still low without it.
    const Case cases[] = {{0, 2, true, C::high}, {0, 1, true, C::medium}, {0, 0, true, C::low}, {1, 5, true, C::medium},
                          {2, 1, true, C::medium}, {1, 0, true, C::low}, {3, 4, true, C::low}, {0, 4, false, C::low}};
    for (const Case& c : cases)
        EXPECT_EQ(scenarioConfidence(c.cls, c.strength, c.grounded), c.want) << c.cls << " " << c.strength;

    EXPECT_EQ(englishMonths().at("sep"), 9);
    EXPECT_FALSE(englishMonths().contains("sept"));
    EXPECT_TRUE(genericFileNames().contains("文档"));
    EXPECT_TRUE(genericFileNames().contains("doc"));
    EXPECT_FALSE(genericFileNames().contains("report"));
}

TEST(ScenarioPatterns, MatchingAndKeywords) {
    const auto g = firstMatchGroups("(a)|(b)", "xb");
    ASSERT_TRUE(g);
    // Entry 0 is the whole match and the groups follow. A group that took no part keeps its place
    // as an empty string, so indexes stay those of the pattern.
    EXPECT_EQ(*g, (MatchGroups{"b", "", "b"}));
    EXPECT_FALSE(firstMatchGroups("(unclosed", "unclosed"));  // does not compile: no match
    // There are four matches in "abab", but the two where group 2 took no part are left out
    // instead of adding empty strings.
    EXPECT_EQ(allMatchGroup("(a)|(b)", "abab", 2), (std::vector<std::string>{"b", "b"}));
    EXPECT_EQ(allMatchGroups("(\\d)", "1 2").size(), 2u);
    EXPECT_TRUE(containsAnyPattern({"Bill\\s+To"}, "please BILL   to us"));
    EXPECT_FALSE(containsAnyPattern({"Paid"}, "Unpaid"));  // word boundaries
    EXPECT_TRUE(containsAnyText({"statement"}, "ACCOUNT STATEMENT"));
    // Folding turns ß into ss, so one character of the text has to match two of the keyword;
    // comparing character by character would miss it.
    EXPECT_TRUE(containsAnyText({"STRASSE"}, "Hauptstraße 5"));  // full case folding
    EXPECT_TRUE(matches("^b$", "a\nb", kRegexAnchorsMatchLines));
    EXPECT_FALSE(matches("^b$", "a\nb", kRegexPlain));
}

TEST(ScenarioPatterns, TextOperations) {
    EXPECT_EQ(normalizeFullWidth("１２：３０．５￥"), "12:30.5¥");
    EXPECT_TRUE(containsHanIdeograph("abc中"));
    // This ideograph takes four bytes in UTF-8 and lies above U+FFFF, so a test limited to 16-bit
    // values would overlook it.
    EXPECT_TRUE(containsHanIdeograph("\xF0\xA0\x80\x80"));  // U+20000
    EXPECT_FALSE(containsHanIdeograph("abc，"));
    EXPECT_EQ(characterCount("e\xCC\x81中"), 2u);  // e + combining acute is one character
    // Only the ends are trimmed, and an empty line stays in the list, so line positions are kept.
    EXPECT_EQ(trimmedLines({" \ta b\t ", ""}), (std::vector<std::string>{"a b", ""}));
    // The second line has six characters, so it is not passed over for being short: it is a
    // sentence closed by a full stop.
    EXPECT_EQ(firstTitleCandidate({"Hi.", "这是一句话。", "Quarterly report", "x"}), "Quarterly report");
    EXPECT_EQ(firstTitleCandidate({"一二三"}), std::nullopt);
    EXPECT_EQ(firstNonEmpty({"", "b"}), "b");
}

TEST(ScenarioPatterns, Amounts) {
    ScenarioClockAndLanguage zh;
    struct Case {
        const char* text;
        const char* amount;
        const char* total;  // invoiceTotal
    };
    // An empty string means nothing was found. Cents are dropped only when they are zero: 1,234.00
    // gives $1234, while 99.90 keeps both digits. A zero amount counts as none, and 元 after the
    // number yields ¥ just as the sign before it does.
    const Case cases[] = {
        {"Total Due: $1,234.00", "$1234", "$1234"},
        {"合计 ¥ 99.90", "¥99.90", ""},  // Chinese text without a labelled total
        {"Total Due: €1.234,56", "", ""},  // a decimal comma: no amount
        {"共 128.00 元", "¥128", ""},
        {"（小写）￥128.50 价税合计", "¥128.50", "¥128.50"},
        {"价税合计（大写）壹佰元整 ¥100.00", "¥100", "¥100"},
        {"票价:￥553.00 电子客票", "¥553", "¥553"},
        {"Amount: 0.00", "", ""},
        {"no money here", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amountInText(c.text), c.amount) << c.text;
        EXPECT_EQ(invoiceTotal(c.text), c.total) << c.text;
    }
    EXPECT_EQ(currencySymbolForCode("usd", "x"), "$");
    // The text names no currency, so the interface language decides: ¥ in Chinese here, $ once
    // English is installed below.
    EXPECT_EQ(currencySymbol("Total 5"), "¥");
    ScenarioClockAndLanguage en("en");
    EXPECT_EQ(currencySymbol("Total 5"), "$");
}

TEST(ScenarioPatterns, Dates) {
    ScenarioClockAndLanguage zh;  // today is 2026-06-15
    EXPECT_EQ(validDate("1999", "12", "31"), std::nullopt);
    // The upper bound moves with the clock: from 2026-06-15 the first day of 2027 still passes and
    // that of 2028 does not.
    EXPECT_EQ(validDate("2027", "1", "1"), "2027-01-01");
    EXPECT_EQ(validDate("2028", "1", "1"), std::nullopt);
    EXPECT_EQ(validDate("2024", "2", "29"), "2024-02-29");
    EXPECT_EQ(validDate("2023", "2", "29"), std::nullopt);
    EXPECT_EQ(validDate("2024", "2", "30"), std::nullopt);
    EXPECT_EQ(validDate("2024", "x", "1"), std::nullopt);
    EXPECT_EQ(validDate("+2024", "05", "7"), "2024-05-07");

    // The flag says whether the month comes first. In 03/04 both numbers can be a month, so either
    // reading is marked ambiguous; 13 can only be a day, which settles the order. A two-digit year
    // keeps the mark even then.
    EXPECT_EQ(numericDate("", "03/04/2024", true), (FoundDate{"2024-03-04", true}));
    EXPECT_EQ(numericDate("", "03/04/2024", false), (FoundDate{"2024-04-03", true}));
    EXPECT_EQ(numericDate("", "13/04/2024", false), (FoundDate{"2024-04-13", false}));
    EXPECT_EQ(numericDate("", "13/04/24", false), (FoundDate{"2024-04-13", true}));
    EXPECT_EQ(numericDate("", "version 1.2.24", false), std::nullopt);
    EXPECT_EQ(numericDate("", "03/04-2024", false), std::nullopt);  // separators differ
    EXPECT_EQ(englishDate("", "on May 5, 2024"), "2024-05-05");
    EXPECT_EQ(englishDate("", "the 5th Sept 24"), "2024-09-05");

    struct Case {
        const char* text;
        // The arrays behind these lists live as long as the table, because brace-initialising the
        // aggregate extends their lifetime. A Case copied out of the table would not extend it.
        std::initializer_list<std::string_view> labels;
        FoundDate want;
    };
    const Case cases[] = {
        {"开票日期：2024年05月17日", {"开票日期"}, {"2024-05-17", false}},
        {"Date: 2024-13-01 and 2024/5/6", {"Date"}, {"", false}},  // only the first year-first match is tried
        {"Paid 2024.5.6", {"日期"}, {"2024-05-06", false}},         // no label: anywhere
        {"Invoice Date May 3, 2024", {"Invoice Date"}, {"2024-05-03", false}},
        {"Issued 04/05/2024", {"Issued"}, {"2024-05-04", true}},
        {"no date", {"Date"}, {"", false}},
    };
    for (const Case& c : cases) {
        const FoundDate d = findDate(c.text, c.labels);
        EXPECT_EQ(d.date, c.want.date) << c.text;
        EXPECT_EQ(d.ambiguous, c.want.ambiguous) << c.text;
    }
    {
        // The inner object's destructor also clears the clock, so the fixed today no longer holds
        // after this block, although zh is still alive. The checks below use dates in 2024 only.
        ScenarioClockAndLanguage en("en");
        EXPECT_EQ(findDate("Issued 04/05/2024", {"Issued"}), (FoundDate{"2024-04-05", true}));
    }
    EXPECT_EQ(findMonth("账单周期：2024年05月01日-2024年05月31日", {"账单周期"}), "2024-05");
    // These numbers could mean April or May, and the answer is empty instead of a guess.
    EXPECT_EQ(findMonth("on 04/05/2024", {"账单周期"}), "");
    EXPECT_EQ(findMonth("Closing Date May 31, 2024", {"Closing Date"}), "2024-05");
    EXPECT_EQ(monthDaySlash("2024-05-17"), "05/17");
    EXPECT_EQ(monthDaySlash("2024-05"), "2024-05");
}

TEST(ScenarioPatterns, GarbledTextAndFileDate) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The result has 100 characters, so bad is also the percentage: 2 sits exactly on the limit
    // and passes, 3 is over it.
    auto text = [&](int bad) {
        std::string s;
        for (int i = 0; i < 100 - bad; ++i) s += 'a';
        for (int i = 0; i < bad; ++i) s += fffd;
        return s;
    };
    EXPECT_FALSE(looksGarbled(""));
    EXPECT_FALSE(looksGarbled(text(2)));
    EXPECT_TRUE(looksGarbled(text(3)));

    ScenarioClockAndLanguage zh;
    EXPECT_EQ(fileDateString("/nonexistent/brindlex/file"), "2026-06-15");
    EXPECT_EQ(fileDateString("/nonexistent/brindlex/file").size(), 10u);
}

// The count and the garbled test take shortcuts past the walk through the
// characters; they must say what the walk says, invalid bytes included
// (the walk reads each as U+FFFD).
TEST(ScenarioPatterns, CountsAndGarbledTextAreWhatTheCharacterWalkSays) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string a99(99, 'a'), a49(49, 'a'), a10(10, 'a');
    struct Case {
        std::string text;
        long long count;  // -1: whatever the walk counts
        bool garbled;
    };
    // The rows with counts of -1 still pin the share. Forty-nine letters and one U+FFFD would be 1
    // of 50, exactly 2 % and not garbled, so the overlong form must read as at least two: 2 of 51
    // is about 3.9 %.
    const Case cases[] = {
        {"", 0, false},
        {"abc", 3, false},
        {"e\xCC\x81中", 2, false},                                                        // a combining mark
        {"\r\n", 1, false},                                                              // CR LF is one
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1, false},  // a joined family
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 2, false},          // two flags
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1, false},                              // Hangul jamo
        {a99 + fffd, 100, false},                                                        // 1 %
        {a99 + fffd + "\xCC\x81", 100, false},  // U+FFFD with a mark is another character
        {a10 + "\xFF", 11, true},               // an invalid byte reads as U+FFFD
        {a49 + "\xC0\x80", -1, true},           // an overlong form
        {a99 + "\xE4\xB8", -1, false},          // a sequence cut short at the end
        {a10 + "\xED\xA0\x80", -1, true},       // a surrogate's bytes
        {"中文\xEF\xBF\xBD", 3, true},
    };
    for (const Case& c : cases) {
        std::size_t walked = 0, bad = 0;
        forEachCharacter(c.text, [&](std::string_view ch) {
            ++walked;
            if (ch == fffd) ++bad;
        });
        EXPECT_EQ(characterCount(c.text), walked) << c.text;
        if (c.count >= 0) {
            EXPECT_EQ(walked, std::size_t(c.count)) << c.text;
        }
        EXPECT_EQ(looksGarbled(c.text), walked > 0 && double(bad) / double(walked) > 0.02) << c.text;
        // The literal is checked as well, so a mistake shared by the walk and the shortcut still
        // shows.
        EXPECT_EQ(looksGarbled(c.text), c.garbled) << c.text;
    }
}

TEST(ScenarioPatterns, FileDateIsTheBirthTimeElseTheModificationTime) {
    QTemporaryDir tmp;
    const std::string file = tmp.path().toStdString() + "/old.txt";
    // The temporary stream is closed at the end of this statement, so no late write can move the
    // modification time set below.
    std::ofstream(file) << "x";
    // Modified on 2021-03-04 at noon, local time.
    std::tm tm{};
    tm.tm_year = 121, tm.tm_mon = 2, tm.tm_mday = 4, tm.tm_hour = 12, tm.tm_isdst = -1;
    // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is
    // set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ScenarioClockAndLanguage zh;
    {
        testing_support::ScopedFsFaults faults;  // a file system that reports no birth time
        faults.calls().statx = [](int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) {
            const int rc = testing_support::faults::gReal.statx(dirfd, path, flags, mask, out);
            // The real call fills the whole structure and only the mask bit is cleared, so the
            // reader has to go by stx_mask and not by the birth time field.
            if (rc == 0) out->stx_mask &= ~static_cast<unsigned>(STATX_BTIME);
            return rc;
        };
        EXPECT_EQ(fileDateString(file), "2021-03-04");
    }
    // With a birth time (made today, at the real clock) the birth time wins
    // where the file system keeps one.
    struct ::statx sx{};
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx), 0);
    if (sx.stx_mask & STATX_BTIME) {
        EXPECT_EQ(fileDateString(file), localDateString(std::chrono::system_clock::now()));
    }
}

TEST(ScenarioPatterns, LongTextsEndWithinTheTimeLimit) {
    // 50,000 characters of what makes patterns backtrack: every reader
    // returns, and a time-out counts as no match.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "Total 1,2 合计 ";
    // Each round adds 17 bytes in UTF-8, 85,000 in all, so this call shortens the text and the
    // fill character is not used.
    text.resize(50000, '1');
    const auto started = std::chrono::steady_clock::now();
    (void)amountInText(text);
    (void)invoiceTotal(text);
    (void)findDate(text, {"Date", "日期"});
    (void)findMonth(text, {"账单周期"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}
