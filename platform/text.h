// SPDX-License-Identifier: GPL-3.0-or-later
// Unicode text helpers over ICU: locale-independent lower-casing, simple case
// folding, case-insensitive containment, and the letter/number split that
// turns a folder name into an identifier.
//
// All functions take and return UTF-8. Invalid sequences count as U+FFFD.
// They never throw and hold no state, so any thread may call them.
#pragma once

#include <string>
#include <cstddef>
#include <string_view>
#include <vector>

struct UConverter;  // ICU's

namespace platform {

// Full Unicode lower-casing with the root locale (the same result in every
// locale: "İ" is not turned into a Turkish dotless form).
std::string lowercased(std::string_view utf8);

// Simple (one-to-one) Unicode case folding of every code point.
std::string caseFolded(std::string_view utf8);

// Whether `haystack` contains `needle` when both are fully case-folded (so
// "STRASSE" is found in "Straße"). The empty needle is contained in everything.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

// A needle folded once and then looked for in many texts (a name search):
// pure-ASCII texts are compared without any conversion, others are folded in
// full like containsCaseInsensitive.
class FoldedNeedle {
public:
    explicit FoldedNeedle(std::string_view needle);
    bool empty() const { return folded_.empty(); }
    bool foundIn(std::string_view haystack) const;

private:
    std::u16string folded_;
    std::string ascii_;  // the folded needle, when it is all ASCII
    bool asciiOnly_ = false;
};

// Whether the code point is a letter, a combining mark or a number (general
// categories L*, M* and N*): Chinese characters are letters, decimal digits
// numbers.
bool isLetterOrNumber(char32_t codePoint);

// Splits at every code point that is not a letter, mark or number; empty
// pieces are dropped.
std::vector<std::string> lettersAndNumbersPieces(std::string_view utf8);

// Decodes the code point that starts at utf8[i] and returns how many bytes it
// takes. An invalid sequence (bad lead byte, missing continuation, overlong
// form, surrogate, beyond U+10FFFF) gives U+FFFD with *valid false and the
// length of the bytes to skip. The one UTF-8 decoder of the program.
std::size_t decodeUtf8At(std::string_view utf8, std::size_t i, char32_t& codePoint, bool* valid = nullptr);

// Appends the UTF-8 form of the code point; a surrogate or a value beyond
// U+10FFFF is written as U+FFFD. The one UTF-8 encoder of the program.
void appendUtf8(std::string& out, char32_t codePoint);

// Decodes UTF-8 into code points (invalid sequences become U+FFFD).
std::u32string decodeUtf8(std::string_view utf8);
// The bytes with every invalid sequence replaced by U+FFFD.
std::string sanitizedUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
std::string encodeUtf8(std::u32string_view codePoints);

// The first `count` user-perceived characters (extended grapheme clusters)
// of the text, as a byte prefix of it; the whole text when it has fewer.
// Invalid sequences count as U+FFFD and are kept as they are.
std::string firstGraphemes(std::string_view utf8, std::size_t count);

// The number of user-perceived characters of the text.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace platform

namespace platform {

// Decodes the bytes of one charset (an ICU converter name: "UTF-16LE",
// "UTF-32BE", "GB18030") into UTF-8, piece by piece: a sequence cut at the
// end of one piece is completed by the next. Invalid sequences become U+FFFD
// and are counted; U+0000 is dropped (a NUL cuts C strings further on).
// One decoder per text and thread.
class CharsetDecoder {
public:
    explicit CharsetDecoder(const char* charset);
    ~CharsetDecoder();
    CharsetDecoder(const CharsetDecoder&) = delete;
    CharsetDecoder& operator=(const CharsetDecoder&) = delete;
    bool usable() const { return converter_ != nullptr; }
    // Appends the UTF-8 of `bytes`; `last` ends the text (a cut sequence is then invalid).
    void decode(std::string_view bytes, bool last, std::string& out);
    std::size_t invalidCount() const { return invalid_; }

private:
    ::UConverter* converter_ = nullptr;
    std::size_t invalid_ = 0;
};

// Whether the bytes are all valid in the charset; a sequence cut at the end
// counts as valid unless `complete`.
bool decodesCleanly(const char* charset, std::string_view bytes, bool complete);

// The Latin transliteration of a text without diacritics, lower-cased: for
// Chinese characters their pinyin syllables separated by spaces ("报告 2024"
// gives "bao gao 2024"). ICU's "Any-Latin; NFD; [:Nonspacing Mark:] Remove;
// NFC" transform; each thread builds its own transliterator once. A text the
// transform cannot handle comes back lower-cased unchanged.
std::string latinTransliteration(std::string_view utf8);

// The keys a typed word can find a name by when it is not in the name
// itself: the transliteration without spaces ("baogao2024") and the first
// letter of each of its words ("bg2"). For a name with a non-ASCII character
// (the only ones worth transliterating).
struct TransliterationKeys {
    std::string joined;
    std::string initials;
};
TransliterationKeys transliterationKeys(std::string_view utf8);

// The form in which a name search compares names and words: compatibility
// decomposition (NFKD), full case folding, and every nonspacing mark
// dropped, so "CAFÉ", "café" and "ＣＡＦＥ" all give "cafe". A pure-ASCII
// text is only lower-cased, without a conversion.
std::string searchFold(std::string_view utf8);

}  // namespace platform
