// SPDX-License-Identifier: GPL-3.0-or-later
// The name matcher and the search folding under it.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "search/namematcher.h"

using namespace brindlex;

TEST(SearchFold, FoldsCaseWidthAndAccents) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"CAFE", "cafe"},
        {"café", "cafe"},
        {"cafe\xCC\x81", "cafe"},  // e followed by a combining acute
        {"ＲＥＰＯＲＴ", "report"},
        {"Straße", "strasse"},
        {"中国报告", "中国报告"},
        {"ﬁle", "file"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::searchFold(c.in), c.out) << c.in;
}

TEST(NameSearchMatcher, Table) {
    struct Case {
        const char* query;
        const char* name;
        bool match;
    } cases[] = {
        {"zgbg", "中国报告.txt", true},          // the initials
        {"baogao", "中国报告.txt", true},        // the pinyin joined up
        {"报告", "中国报告.txt", true},          // the last two characters, as they are
        {"zg bg", "中国报告.txt", true},         // both words
        {"bg zg", "中国报告.txt", true},         // in any order
        {"zg xx", "中国报告.txt", false},        // every word must match
        {"z", "中国报告.txt", false},            // one letter is not matched by pinyin
        {"z", "zoo.txt", true},
        {"bg2", "报告 2.txt", true},             // letters and digits: eligible
        {"b-g", "报告.txt", false},              // a hyphen: not eligible
        {"b-g", "a b-g c", true},
        {"CAFE", "café.txt", true},
        {"café", "CAFE.txt", true},
        {"ＲＥ", "report.txt", true},            // full-width letters
        {"re", "ＲＥＰＯＲＴ.txt", true},
        {"", "anything", true},
        {"   ", "anything", true},
        {"txt\treport", "report.txt", true},     // any white space splits
        {"xyz", "report.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameSearchMatcher(QString::fromUtf8(c.query)).matches(std::string_view(c.name)), c.match)
            << c.query << " / " << c.name;
}

TEST(NameSearchMatcher, PinyinEligibility) {
    const NameSearchMatcher m(QStringLiteral("z bg2 b-g ＡＢ Zg"));
    ASSERT_EQ(m.terms().size(), 5u);
    EXPECT_FALSE(m.terms()[0].pinyinEligible);
    EXPECT_TRUE(m.terms()[1].pinyinEligible);
    EXPECT_FALSE(m.terms()[2].pinyinEligible);
    EXPECT_TRUE(m.terms()[3].pinyinEligible) << "full-width letters fold to ASCII first";
    EXPECT_EQ(m.terms()[4].folded, "zg");
}
