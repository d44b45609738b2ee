// SPDX-License-Identifier: GPL-3.0-or-later
// Unicode helpers: lower-casing, folding, containment and the letter/number
// split.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "platform/text.h"

TEST(Text, LowerCasingIsLocaleIndependent) {
    EXPECT_EQ(platform::lowercased("My Project"), "my project");
    EXPECT_EQ(platform::lowercased("ÄÖÜ ΣΟΦΟΣ"), "äöü σοφος");  // final sigma in context
    EXPECT_EQ(platform::lowercased("I"), "i");                // never a Turkish dotless i
    EXPECT_EQ(platform::lowercased("报告"), "报告");
    EXPECT_EQ(platform::lowercased(""), "");
    EXPECT_EQ(platform::lowercased("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(Text, CaseInsensitiveContainment) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool contains;
    };
    const Case cases[] = {
        {"Annual Report.pdf", "REPORT", true}, {"ÄPFEL", "äpfel", true}, {"Straße", "STRAẞE", true},
        {"Straße", "strasse", true},           {"季度报告", "报告", true}, {"abc", "", true},
        {"kelvin.txt", "\u212Aelvin", true},   {"ﬁle.txt", "FILE", true},  {"bad\xff name", "NAME", true},
        {"", "a", false},                      {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"file", "files", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::containsCaseInsensitive(c.haystack, c.needle), c.contains) << c.haystack << " / " << c.needle;
    EXPECT_EQ(platform::caseFolded("ΣΊΣΥΦΟΣ"), platform::caseFolded("σίσυφος"));
}

TEST(Text, LettersAndNumbers) {
    EXPECT_TRUE(platform::isLetterOrNumber(U'a'));
    EXPECT_TRUE(platform::isLetterOrNumber(U'报'));
    EXPECT_TRUE(platform::isLetterOrNumber(U'7'));
    EXPECT_TRUE(platform::isLetterOrNumber(U'\u0301'));  // a combining mark stays with its letter
    EXPECT_FALSE(platform::isLetterOrNumber(U'-'));
    EXPECT_FALSE(platform::isLetterOrNumber(U' '));
    EXPECT_FALSE(platform::isLetterOrNumber(U'（'));
    EXPECT_EQ(platform::lettersAndNumbersPieces("my project (2)"), (std::vector<std::string>{"my", "project", "2"}));
    EXPECT_EQ(platform::lettersAndNumbersPieces("报告 2024"), (std::vector<std::string>{"报告", "2024"}));
    EXPECT_TRUE(platform::lettersAndNumbersPieces("### ---").empty());
}

TEST(Text, Utf8RoundTrip) {
    const std::string s = "a中😀";
    EXPECT_EQ(platform::decodeUtf8(s), (std::u32string{U'a', U'中', U'😀'}));
    EXPECT_EQ(platform::encodeUtf8(platform::decodeUtf8(s)), s);
    EXPECT_EQ(platform::decodeUtf8("\xE4\xB8"), std::u32string{U'\uFFFD'});
}

// The one validator (the undo journal's paths and every other "is this
// text" check): what a strict decoder accepts, and nothing more.
TEST(Text, Utf8Validator) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE6\x8A\xA5\xE5\x91\x8A \xF0\x9F\x98\x80", true},
        {std::string("a\0b", 3), true},
        {"\xEF\xBF\xBE", true},  // U+FFFE: a noncharacter, still UTF-8
        {"\xF4\x8F\xBF\xBF", true},
        {"\x80", false},          // a continuation byte alone
        {"\xE6\x8A", false},      // cut short
        {"\xC0\x80", false},      // overlong NUL
        {"\xE0\x80\xAF", false},  // overlong "/"
        {"\xED\xA0\x80", false},  // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xFF\xFE", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Text, Utf8EncoderAtEveryLengthBoundary) {
    struct Case {
        char32_t codePoint;
        const char* bytes;
    };
    const Case cases[] = {
        {U'\0', ""},  // checked by size below
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xEF\xBF\xBD"},  // a surrogate is no character
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        platform::appendUtf8(out, c.codePoint);
        const std::string expected = c.codePoint == 0 ? std::string("x\0", 2) : "x" + std::string(c.bytes);
        EXPECT_EQ(out, expected) << std::hex << static_cast<unsigned long>(c.codePoint);
        EXPECT_EQ(platform::encodeUtf8(std::u32string(1, c.codePoint)), expected.substr(1));
    }
}

TEST(Text, FirstGraphemesCountsUserPerceivedCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing asked", "abc", 0, ""},
        {"shorter than asked", "ab", 5, "ab"},
        {"empty", "", 3, ""},
        {"Han", "文件信息提取", 4, "文件信息"},
        {"combining mark stays with its letter", "e\xCC\x81tude", 1, "e\xCC\x81"},
        {"flag of two regional indicators", "🇨🇳🇬🇧x", 1, "🇨🇳"},
        {"family joined by ZWJ", "👨‍👩‍👧👨‍👩‍👧", 1, "👨‍👩‍👧"},
        {"CR LF is one", "\r\nx", 1, "\r\n"},
        {"invalid bytes count one each", "\xFF\xFE" "ab", 3, "\xFF\xFE" "a"},
        {"truncated sequence at the end", "a\xE6\x96", 2, "a\xE6\x96"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::firstGraphemes(c.text, c.count), c.expected) << c.what;
}

TEST(TransliterationKeys, RunsOfIdeographsKeepTheirContext) {
    struct Case {
        const char* name;
        const char* joined;
        const char* initials;
    } cases[] = {
        {"重庆银行", "chongqingyinxing", "cqyx"},  // 重 read in its word, not alone
        {"中国报告.txt", "zhongguobaogao.txt", "zgbg"},
        {"年度报告 12.txt", "niandubaogao12.txt", "ndbg1"},
        {"报告2024.pdf", "baogao2024.pdf", "bg"},  // digits right after go with the last word
        {"Café 报告", "cafebaogao", "cbg"},  // another script: the whole text at once
        {"藏文 藏", "zangwencang", "zwc"},  // 藏 reads zang only before 文
        {"沈阳秘鲁", "shenyangbilu", "sybl"},
        {"重要", "zhongyao", "zy"},
        {"二〇二四", "erlingersi", "eles"},  // 〇 is no letter: the transform spaces it otherwise
        {"〇〇", "lingling", "l"},
        {"豈", "qi", "q"},  // a compatibility ideograph reads as the one it stands for
        {"𠀀中", "hezhong", "hz"},  // beyond the first plane
        {"\xF0\x97\x80\x80x", "\xF0\x97\x80\x80x", "\xF0\x97\x80\x80"},  // Tangut: no reading, kept as it is
        {"纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸纸",
         "zhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhizhi",
         "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},  // 65 in one run
    };
    for (int round = 0; round < 2; ++round)  // the second round answers from the kept runs
        for (const auto& c : cases) {
            const platform::TransliterationKeys k = platform::transliterationKeys(c.name);
            EXPECT_EQ(k.joined, c.joined) << c.name;
            EXPECT_EQ(k.initials, c.initials) << c.name;
        }
}

// Runs of ideographs are read from a table made at build time; whatever the
// run, the keys are those of the transform's own reading of it.
TEST(TransliterationKeys, TheTableReadsEveryRunAsTheTransformDoes) {
    std::mt19937 rng(31);
    // Mostly common characters, some of the extensions, and the pairs that
    // read otherwise.
    const char32_t ranges[][2] = {{0x4E00, 0x9FFF}, {0x3400, 0x4DBF}, {0x20000, 0x2A6DF}, {0xF900, 0xFAD9}};
    const char* const pairs[] = {"重庆", "藏文", "沈阳", "秘鲁", "〇"};
    for (int n = 0; n < 3000; ++n) {
        std::u32string run;
        std::string text;
        const int length = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < length; ++k) {
            if (rng() % 5 == 0) {
                text += pairs[rng() % std::size(pairs)];
                continue;
            }
            const auto& r = ranges[rng() % 10 < 7 ? 0 : 1 + rng() % 3];
            run.assign(1, static_cast<char32_t>(r[0] + rng() % (r[1] - r[0] + 1)));
            text += platform::encodeUtf8(run);
        }
        const std::string latin = platform::latinTransliteration(text);
        std::string joined, initials;
        bool start = true;
        for (std::size_t i = 0; i < latin.size(); ++i) {
            if (latin[i] == ' ') {
                start = true;
                continue;
            }
            joined += latin[i];
            if (start) {
                // The initial is the word's first character, whole.
                std::size_t len = 1;
                while (i + len < latin.size() && (static_cast<unsigned char>(latin[i + len]) & 0xC0) == 0x80) ++len;
                initials.append(latin, i, len);
                joined.append(latin, i + 1, len - 1);
                i += len - 1;
            }
            start = false;
        }
        const platform::TransliterationKeys k = platform::transliterationKeys(text);
        EXPECT_EQ(k.joined, joined) << text;
        EXPECT_EQ(k.initials, initials) << text;
    }
}
