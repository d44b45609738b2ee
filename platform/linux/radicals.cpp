// SPDX-License-Identifier: GPL-3.0-or-later
// withIdeographsForRadicals (see platform/pdf.h): ICU alone, so that the
// program and the content module both have it.
#include <algorithm>
#include <iterator>
#include <optional>

#include <unicode/unistr.h>

#include "platform/pdf.h"

namespace platform {

namespace {

// Fonts that share one glyph between a radical (U+2E80..U+2FDF: the CJK
// Radicals Supplement and the Kangxi radicals) and the ideograph it looks
// like often map the glyph back to the radical, so "日期" comes out as
// "⽇期". Each radical becomes the ideograph Unicode names as its
// equivalent.
struct RadicalIdeograph {
    char32_t first, last;  // a range of radicals
    char32_t ideograph;
};
constexpr RadicalIdeograph kRadicalIdeographs[] = {
#include "radicalideographs.inc"
};

std::optional<char32_t> ideographForRadical(char32_t c) {
    const auto* end = std::end(kRadicalIdeographs);
    const auto* it = std::lower_bound(std::begin(kRadicalIdeographs), end, c,
                                      [](const RadicalIdeograph& r, char32_t v) { return r.last < v; });
    if (it == end || c < it->first) return std::nullopt;
    return it->ideograph;
}

}  // namespace

std::string withIdeographsForRadicals(const std::string& s) {
    // U+2E80..U+2FDF are E2 BA 80 .. E2 BF 9F in UTF-8.
    bool any = false;
    for (std::size_t i = 0; i + 2 < s.size() && !any; ++i)
        any = static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) >= 0xBA &&
              static_cast<unsigned char>(s[i + 1]) <= 0xBF;
    if (!any) return s;
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(s);
    icu::UnicodeString out;
    for (int32_t i = 0; i < in.length();) {
        const UChar32 c = in.char32At(i);
        const auto mapped = c >= 0x2E80 && c <= 0x2FDF ? ideographForRadical(static_cast<char32_t>(c)) : std::nullopt;
        out.append(mapped ? static_cast<UChar32>(*mapped) : c);
        i += U16_LENGTH(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

}  // namespace platform
