// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path text: standardising as the browser keeps paths (relative ones
// stay relative) and as the core reads them (everything from "/"), the
// component split, the percent-codec and file URIs.
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "platform/pathtext.h"

using platform::RelativePaths;

// Runs tables of literal inputs through the path functions and compares the results byte for byte,
// so a new rule usually means a new row. The tests share no state and can run in any order.
// Encoding and decoding are checked against fixed text and also against each other, and the file
// URI functions are checked on top of the same bytes. Many rows hold bytes that are not UTF-8,
// since a Linux file name may contain them and must come back unchanged.
TEST(PathText, StandardizedPathTable) {
    struct Case {
        const char* path;
        const char* kept;      // RelativePaths::keep
        const char* fromRoot;  // RelativePaths::fromRoot
    };
    // A ".." removes the name before it; the two modes differ when no name is left. For
    // "a/../../b" the first ".." cancels "a" and the second has nothing to cancel: the kept form
    // holds on to it and gives "../b", while the form from the root drops it and gives "/b". A
    // relative path that cancels out entirely becomes ".", not an empty string.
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
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at the comma.
    EXPECT_EQ(platform::pathComponents("/a//./b/"), (V{"a", "b"}));
    // The ".." stays because the split does not resolve anything; "a/../b" is still three
    // components here.
    EXPECT_EQ(platform::pathComponents("a/../b"), (V{"a", "..", "b"}));
    EXPECT_EQ(platform::pathComponents("/x\xFF/..."), (V{"x\xFF", "..."}));
}

TEST(PathText, PercentEncodingRoundTripsEveryByte) {
    std::string all;
    // The counter is an int because a char could not reach 256 and the loop would not end. The
    // string therefore also holds a NUL and the bytes from 0x80 up.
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
        // One broken escape makes the strict mode refuse the whole text with an empty optional,
        // while the lenient mode leaves the broken part as plain characters.
        EXPECT_EQ(platform::percentDecoded(c.text, platform::BadEscapes::refuse), c.refused) << c.text;
        EXPECT_EQ(platform::percentDecoded(c.text, platform::BadEscapes::keep), c.kept) << c.text;
    }
}

// The one codec on bytes, with the kept sets of its callers: "/" alone (file
// URIs, .trashinfo) and the thumbnail cache's sub-delimiters.
TEST(PathText, PercentCodecTable) {
    const std::string thumbnailKept = "!$&'()*+,;=:@/";
    // Bytes outside the letters, digits and "~-._" are escaped with upper-case digits unless the
    // kept set names them. The last row gives its length of 3, since a string built from the bare
    // literal would end at the NUL.
    struct Case {
        std::string bytes, encoded, thumbnailEncoded;
    } cases[] = {
        {"/a b", "/a%20b", "/a%20b"},
        {"100%", "100%25", "100%25"},
        {"/x;y", "/x%3By", "/x;y"},
        {"/\xE6\x8A\xA5\xE5\x91\x8A", "/%E6%8A%A5%E5%91%8A", "/%E6%8A%A5%E5%91%8A"},
        {"/\xFF\xFE\x80", "/%FF%FE%80", "/%FF%FE%80"},
        {"!$&'()*+,=:@", "%21%24%26%27%28%29%2A%2B%2C%3D%3A%40", "!$&'()*+,=:@"},
        {"~-._AZaz09", "~-._AZaz09", "~-._AZaz09"},
        {"#?[]\\\"", "%23%3F%5B%5D%5C%22", "%23%3F%5B%5D%5C%22"},
        {std::string("a\0b", 3), "a%00b", "a%00b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(platform::percentEncoded(c.bytes), c.encoded);
        EXPECT_EQ(platform::percentEncoded(c.bytes, thumbnailKept), c.thumbnailEncoded);
        EXPECT_EQ(platform::percentDecoded(c.encoded, platform::BadEscapes::refuse), c.bytes);
        EXPECT_EQ(platform::percentDecoded(c.thumbnailEncoded, platform::BadEscapes::refuse), c.bytes);
        const std::string path = "/t/" + c.bytes;
        // A NUL encodes and decodes like other bytes, but a path with one cannot be handed to the
        // system, so turning the URI back into a path has to fail.
        if (c.bytes.find('\0') == std::string::npos)
            EXPECT_EQ(platform::fileUriPath(platform::fileUriOfPath(path)), path);
        else
            EXPECT_FALSE(platform::fileUriPath(platform::fileUriOfPath(path))) << "no path holds a NUL";
    }
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'%', -1}};
    for (const auto& [c, v] : digits) EXPECT_EQ(platform::hexDigitValue(c), v) << c;
}

TEST(PathText, FileUris) {
    // Left bare in the URI, "#" and "?" would cut the path short and "%" would read as the start
    // of an escape.
    const std::string odd = "/t/a b/\xE4\xB8\xAD#%?\xFF";
    EXPECT_EQ(platform::fileUriPath(platform::fileUriOfPath(odd)), odd);
    // The scheme is matched without regard to case, and the host may be missing, empty or
    // localhost. Another host, a relative or empty path, a broken escape and an escaped NUL each
    // give no path.
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///x", "/x"},
        {"file://localhost/x", "/x"},
        {"FILE:///x", "/x"},
        {"file:/x%20y", "/x y"},
        {"file:///x?query#fragment", "/x"},
        {"file://other/x", std::nullopt},
        {"file:///bad%zz", std::nullopt},
        {"file:///nul%00", std::nullopt},
        {"file://", std::nullopt},
        {"file:relative", std::nullopt},
        {"/plain/path", std::nullopt},
        {"http://x/y", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::fileUriPath(c.uri), c.path) << c.uri;
}

// A made name never passes its limit: the stem is cut at its end between
// characters (a stray byte is one), the decoration and extension stay.
TEST(PathText, FittedNamesKeepWithinTheLimit) {
    const std::string han = "\xe6\x96\x87";  // 文, three bytes
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += han;  // 249 bytes
    const std::string stray(250, '\xe9');     // Latin-1 bytes, no UTF-8 in them
    // The stem gets what the limit leaves after decoration, dot and extension. For the Han name
    // that is 255 - 2 - 4 = 249 bytes; "a" and 82 characters take 247, and one more would make
    // 250. The marker is 21 bytes, so 230 remain and 228 of them hold 76 whole characters. In the
    // last two rows the decoration comes after the extension: the first makes 254 bytes, and in
    // the second "a.txt" leaves room for 250 of the 300 letters.
    struct Case {
        const char* what;
        std::string stem, decoration, ext;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"short names are untouched", "Report", " 2", "pdf", 255, "Report 2.pdf"},
        {"no extension, no dot", "Notes", " copy", "", 255, "Notes copy"},
        {"exactly the limit", std::string(249, 'a'), " 2", "txt", 255, std::string(249, 'a') + " 2.txt"},
        {"one over: one byte of ASCII goes", std::string(250, 'a'), " 2", "txt", 255, std::string(249, 'a') + " 2.txt"},
        {"keep both of a 254-byte Han name: whole characters go", "a" + cjk, " 2", "txt", 255,
         "a" + cjk.substr(0, 246) + " 2.txt"},
        {"the recovered marker", cjk, "\xef\xbc\x88\xe6\x89\xbe\xe5\x9b\x9e\xe7\x9a\x84\xe5\x8e\x9f\xe4\xbb\xb6\xef\xbc\x89", "txt", 255,
         cjk.substr(0, 228) + "\xef\xbc\x88\xe6\x89\xbe\xe5\x9b\x9e\xe7\x9a\x84\xe5\x8e\x9f\xe4\xbb\xb6\xef\xbc\x89.txt"},
        {"bytes that are not UTF-8 cut at a byte", stray, " 2", "txt", 255, stray.substr(0, 249) + " 2.txt"},
        {"a name of the Trash's own limit", cjk, " 12", "txt", 245, cjk.substr(0, 237) + " 12.txt"},
        {"an extension that is most of the name goes first", "a", " 2", std::string(250, 'x'), 255,
         "a." + std::string(250, 'x').substr(0, 250) + " 2"},
        {"a decoration past the limit is cut too", "a", std::string(300, 'd'), "txt", 255, "a.txt" + std::string(250, 'd')},
    };
    for (const Case& c : cases) {
        const std::string got = platform::fittedName(c.stem, c.decoration, c.ext, c.limit);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_LE(got.size(), c.limit) << c.what;
    }
    // The cut never splits a sequence, also with a stray byte inside.
    const std::string mixed = han + "\xff" + han;
    // The string is 3 + 1 + 3 bytes long. A limit of 5 or 6 falls inside the last character, so
    // the prefix ends after the stray byte at 4; limits below 3 fall inside the first and give
    // nothing.
    for (std::size_t limit : {0, 1, 2, 3, 4, 5, 6, 7}) {
        const std::string_view p = platform::utf8Prefix(mixed, limit);
        const std::size_t expected = limit < 3 ? 0 : limit < 4 ? 3 : limit < 7 ? 4 : 7;
        EXPECT_EQ(p.size(), expected) << limit;
    }
}
