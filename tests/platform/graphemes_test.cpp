// SPDX-License-Identifier: GPL-3.0-or-later
// Character prefixes and counts in user-perceived characters.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace platform {
namespace {

TEST(Graphemes, PrefixesAndCounts) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::string firstTwo;
    };
    const Case cases[] = {
        {"empty", "", 0, ""},
        {"ascii", "abc", 3, "ab"},
        {"CR LF is one", "\r\nx", 2, "\r\nx"},
        {"combining mark", "e\xCC\x81" "a", 2, "e\xCC\x81" "a"},
        {"ascii then mark", "ae\xCC\x81", 2, "ae\xCC\x81"},
        {"Chinese", "发票号", 3, "发票"},
        {"family emoji", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z", 2,
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z"},
        {"flags pair up", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 2,
         "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.count);
        EXPECT_EQ(firstGraphemes(c.text, 2), c.firstTwo);
        EXPECT_EQ(firstGraphemes(c.text, 0), "");
        EXPECT_EQ(firstGraphemes(c.text, 100), c.text);
    }
}

TEST(Graphemes, InvalidUtf8IsCountedAndKeptWithoutCrashing) {
    const std::string bad = "a\xFF\xE4\xBD" "b\xC0\xAF";
    const std::size_t n = graphemeCount(bad);
    EXPECT_GE(n, 4u);
    EXPECT_EQ(firstGraphemes(bad, 1000), bad);
    for (std::size_t k = 0; k <= n; ++k) {
        const std::string prefix = firstGraphemes(bad, k);
        EXPECT_EQ(bad.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(graphemeCount(prefix), k);
    }
}

TEST(Graphemes, LongTextPrefixIsExact) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "票a";
    EXPECT_EQ(graphemeCount(text), 20000u);
    EXPECT_EQ(firstGraphemes(text, 1801), text.substr(0, 900 * 4 + 3));
}

}  // namespace
}  // namespace platform
