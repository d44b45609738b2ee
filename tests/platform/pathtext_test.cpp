// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path text: standardising as the browser keeps paths (relative ones
// stay relative) and as the core reads them (everything from "/"), and the
// component split.
#include <gtest/gtest.h>

#include "platform/pathtext.h"

using platform::RelativePaths;

TEST(PathText, StandardizedPathTable) {
    struct Case {
        const char* path;
        const char* kept;      // RelativePaths::keep
        const char* fromRoot;  // RelativePaths::fromRoot
    };
    const Case cases[] = {
        {"", "", "/"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {".", ".", "/"},
        {"./", ".", "/"},
        {"..", "..", "/"},
        {"/..", "/", "/"},
        {"/../x", "/x", "/x"},
        {"/a/./b/../c//d/", "/a/c/d", "/a/c/d"},
        {"/a/b/..", "/a", "/a"},
        {"/a/b/../..", "/", "/"},
        {"/a/b/../../../c", "/c", "/c"},
        {"///a///b///", "/a/b", "/a/b"},
        {"/a/...", "/a/...", "/a/..."},  // three dots are a name
        {"/a/.hidden/..x", "/a/.hidden/..x", "/a/.hidden/..x"},
        {"a", "a", "/a"},
        {"a/", "a", "/a"},
        {"a/b/..", "a", "/a"},
        {"a/..", ".", "/"},
        {"./a/./b", "a/b", "/a/b"},
        {"../a", "../a", "/a"},
        {"../../a/..", "../..", "/"},
        {"a/../../b", "../b", "/b"},
        {"../a/../..", "../..", "/"},
        {"a//b/../../..", "..", "/"},
        // Bytes that are not UTF-8 pass through untouched.
        {"/d\xFF/e\xC3/../f", "/d\xFF/f", "/d\xFF/f"},
        {"\xFE\xFF/..", ".", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::standardizedPath(c.path), c.kept) << c.path;
        EXPECT_EQ(platform::standardizedPath(c.path, RelativePaths::fromRoot), c.fromRoot) << c.path;
        // A standardised path is left as it is.
        EXPECT_EQ(platform::standardizedPath(c.kept), c.kept) << c.path;
        EXPECT_EQ(platform::standardizedPath(c.fromRoot, RelativePaths::fromRoot), c.fromRoot) << c.path;
    }
}

TEST(PathText, ComponentsKeepDotDotAndDropTheRest) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::pathComponents(""), V{});
    EXPECT_EQ(platform::pathComponents("/"), V{});
    EXPECT_EQ(platform::pathComponents("/a//./b/"), (V{"a", "b"}));
    EXPECT_EQ(platform::pathComponents("a/../b"), (V{"a", "..", "b"}));
    EXPECT_EQ(platform::pathComponents("/x\xFF/..."), (V{"x\xFF", "..."}));
}

TEST(PathText, PercentEncodingRoundTripsEveryByte) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(platform::percentDecoded(platform::percentEncoded(all), platform::BadEscapes::refuse), all);
    EXPECT_EQ(platform::percentEncoded("/a b/caf\xe9~.txt"), "/a%20b/caf%E9~.txt");
    struct Case {
        const char* text;
        std::optional<std::string> refused, kept;
    } cases[] = {
        {"%41%2f", "A/", "A/"},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%zz", std::nullopt, "%zz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::percentDecoded(c.text, platform::BadEscapes::refuse), c.refused) << c.text;
        EXPECT_EQ(platform::percentDecoded(c.text, platform::BadEscapes::keep), c.kept) << c.text;
    }
}
