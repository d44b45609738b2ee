// SPDX-License-Identifier: GPL-3.0-or-later
// Character counts, and prefixes of invalid and long texts (the prefix
// cases themselves are in text_test.cpp).
#include <gtest/gtest.h>

#include "platform/text.h"

namespace platform {
namespace {

// Counts are of characters as a reader sees them, not bytes or code points: the whole family emoji
// is one and the z after it the second.
TEST(Graphemes, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"CR LF is one", "\r\nx", 2},
        {"ascii then mark", "ae\xCC\x81", 2},
        {"Chinese", "发票号", 3},
        {"family emoji", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z", 2},
        {"flags pair up", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.name;
}

TEST(Graphemes, EveryPrefixOfInvalidUtf8IsAPrefixWithItsCount) {
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    const std::string bad = "a\xFF\xE4\xBD" "b\xC0\xAF";
    const std::size_t n = graphemeCount(bad);
    EXPECT_GE(n, 4u);
    EXPECT_EQ(firstGraphemes(bad, 1000), bad);
    // Includes 0 and n. No bad byte may be replaced or dropped, or the result would not be a
    // prefix.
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
    // Each pair is 3 + 1 bytes, and 1801 characters are 900 pairs and one more 票: 900 * 4 + 3 =
    // 3603 bytes.
    EXPECT_EQ(firstGraphemes(text, 1801), text.substr(0, 900 * 4 + 3));
}

}  // namespace
}  // namespace platform
