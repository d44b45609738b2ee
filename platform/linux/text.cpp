// SPDX-License-Identifier: GPL-3.0-or-later
// Unicode helpers over ICU (see platform/text.h). UTF-8 is decoded here, so
// invalid input never reaches ICU.
#include "platform/text.h"

#include <memory>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace platform {

std::size_t decodeUtf8At(std::string_view s, std::size_t i, char32_t& cp, bool* valid) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const std::size_t n = s.size();
    const unsigned char c = byte(i);
    if (valid) *valid = true;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else {
        cp = 0xFFFD;
        if (valid) *valid = false;
        return 1;
    }
    std::size_t k = 1;
    for (; k < len; ++k) {
        if (i + k >= n || (byte(i + k) & 0xC0) != 0x80) break;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        if (valid) *valid = false;
        return k < len ? k : len;
    }
    return len;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        i += decodeUtf8At(s, i, cp);
        out.push_back(cp);
    }
    return out;
}

std::string sanitizedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool valid;
        const std::size_t len = decodeUtf8At(s, i, cp, &valid);
        if (valid)
            out.append(s.substr(i, len));
        else
            out += "\xEF\xBF\xBD";
        i += len;
    }
    return out;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool valid;
        i += decodeUtf8At(s, i, cp, &valid);
        if (!valid) return false;
    }
    return true;
}

std::string encodeUtf8(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) appendUtf8(out, c);
    return out;
}

namespace {

std::u16string toUtf16(std::u32string_view cps) {
    std::u16string out;
    out.reserve(cps.size());
    for (char32_t c : cps) {
        if (c < 0x10000) out.push_back(static_cast<char16_t>(c));
        else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::u32string fromUtf16(const std::u16string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        UChar32 c;
        U16_NEXT(s.data(), i, s.size(), c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

std::string lowercased(std::string_view utf8) {
    std::u16string src = toUtf16(decodeUtf8(utf8));
    if (src.empty()) return {};
    std::u16string dst(src.size() + 16, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                               reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "",
                               &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        dst.assign(static_cast<size_t>(len) + 1, u'\0');
        status = U_ZERO_ERROR;
        len = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
    }
    if (U_FAILURE(status)) {
        // Fall back to the per-code-point mapping.
        std::u32string cps = decodeUtf8(utf8);
        for (char32_t& c : cps) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        return encodeUtf8(cps);
    }
    dst.resize(static_cast<size_t>(len));
    return encodeUtf8(fromUtf16(dst));
}

std::string caseFolded(std::string_view utf8) {
    std::u32string cps = decodeUtf8(utf8);
    for (char32_t& c : cps) c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    return encodeUtf8(cps);
}

namespace {

// Full case folding (one code point may fold to several: "ß" to "ss").
std::u16string fullyFolded(std::string_view utf8) {
    std::u16string in = toUtf16(decodeUtf8(utf8));
    if (in.empty()) return in;
    std::u16string out(in.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                              U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || n < 0) return in;
    out.resize(static_cast<size_t>(n));
    return out;
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

char asciiFold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

FoldedNeedle::FoldedNeedle(std::string_view needle) : folded_(fullyFolded(needle)) {
    asciiOnly_ = true;
    for (char16_t c : folded_) {
        if (c >= 0x80) {
            asciiOnly_ = false;
            break;
        }
        ascii_.push_back(static_cast<char>(c));
    }
    if (!asciiOnly_) ascii_.clear();
}

bool FoldedNeedle::foundIn(std::string_view haystack) const {
    if (folded_.empty()) return true;
    if (isAscii(haystack)) {
        // An ASCII text folds to ASCII, so a needle that folded to anything
        // else cannot be in it.
        if (!asciiOnly_ || ascii_.size() > haystack.size()) return false;
        for (size_t i = 0; i + ascii_.size() <= haystack.size(); ++i) {
            size_t k = 0;
            while (k < ascii_.size() && asciiFold(haystack[i + k]) == ascii_[k]) ++k;
            if (k == ascii_.size()) return true;
        }
        return false;
    }
    return fullyFolded(haystack).find(folded_) != std::u16string::npos;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    return FoldedNeedle(needle).foundIn(haystack);
}

bool isLetterOrNumber(char32_t cp) {
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

std::vector<std::string> lettersAndNumbersPieces(std::string_view utf8) {
    std::vector<std::string> pieces;
    std::u32string cur;
    for (char32_t c : decodeUtf8(utf8)) {
        if (isLetterOrNumber(c)) {
            cur.push_back(c);
        } else if (!cur.empty()) {
            pieces.push_back(encodeUtf8(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) pieces.push_back(encodeUtf8(cur));
    return pieces;
}

namespace {

// One character iterator per thread: creating one costs far more than using it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

// Walks at most `limit` clusters from the start; returns the byte offset
// reached and sets `walked` to the clusters passed. ASCII runs take the fast
// path (every byte a cluster, CR LF one), ICU the rest.
std::size_t walkGraphemes(std::string_view s, std::size_t limit, std::size_t& walked) {
    walked = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (walked < limit && i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool nextAscii = i + 1 >= n || static_cast<unsigned char>(s[i + 1]) < 0x80;
        if (c >= 0x80 || !nextAscii) break;
        i += (c == '\r' && i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
        ++walked;
    }
    if (walked == limit || i >= n) return i;

    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    const std::string_view rest = s.substr(i);
    UText* ut = utext_openUTF8(nullptr, rest.data(), static_cast<int64_t>(rest.size()), &status);
    if (!it || U_FAILURE(status)) {
        if (ut) utext_close(ut);
        // Without ICU, count code points.
        while (walked < limit && i < n) {
            char32_t cp;
            i += decodeUtf8At(s, i, cp);
            ++walked;
        }
        return i;
    }
    it->setText(ut, status);
    std::size_t pos = 0;
    while (walked < limit) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        pos = static_cast<std::size_t>(next);
        ++walked;
    }
    // The iterator keeps a reference to the text: give it an empty one.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    it->setText(empty, status);
    utext_close(ut);
    utext_close(empty);
    return i + std::min(pos, rest.size());
}

}  // namespace

std::string firstGraphemes(std::string_view utf8, std::size_t count) {
    std::size_t walked = 0;
    return std::string(utf8.substr(0, walkGraphemes(utf8, count, walked)));
}

std::size_t graphemeCount(std::string_view utf8) {
    std::size_t walked = 0;
    walkGraphemes(utf8, static_cast<std::size_t>(-1), walked);
    return walked;
}

}  // namespace platform

// ---- Latin transliteration -------------------------------------------------

#include <algorithm>
#include <memory>

#include <unicode/translit.h>

#include "pinyintable.h"
#include <unicode/unistr.h>

namespace platform {

std::string latinTransliteration(std::string_view utf8) {
    // ICU transliterators are not thread-safe: one per thread, made on first use.
    thread_local std::unique_ptr<icu::Transliterator> transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD,
            status));
        if (U_FAILURE(status)) t.reset();
        return t;
    }();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(sanitizedUtf8(utf8)));
    if (transform) transform->transliterate(text);
    std::string out;
    text.toUTF8String(out);
    return lowercased(out);
}

namespace {

// The keys from a transliteration whose words are separated by spaces.
void addWords(std::string_view latin, TransliterationKeys& keys, bool& wordStart) {
    for (std::size_t i = 0; i < latin.size();) {
        if (latin[i] == ' ') {
            wordStart = true;
            ++i;
            continue;
        }
        // The initial is the word's first character, whole.
        char32_t cp;
        const std::size_t n = decodeUtf8At(latin, i, cp);
        keys.joined.append(latin, i, n);
        if (wordStart) keys.initials.append(latin, i, n);
        wordStart = false;
        i += n;
    }
}

// The reading of an ideograph from the build's table, or null when the
// transform leaves it as it is.
const char* tableReading(char32_t cp) {
    const char32_t* begin = pinyin::kCharacters;
    const char32_t* end = begin + pinyin::kCharacterCount;
    const char32_t* at = std::lower_bound(begin, end, cp);
    return at != end && *at == cp ? pinyin::kReadings[pinyin::kReadingOf[at - begin]] : nullptr;
}

// The keys of a run of ideographs read from the table, as the transform
// reads it: one word per character, a few characters otherwise before a
// given next one. False, with nothing added, when the table lacks one of
// them.
bool addTableReadings(std::string_view run, TransliterationKeys& keys) {
    char32_t cps[64];
    const char* readings[64];
    std::size_t n = 0;
    for (std::size_t i = 0; i < run.size(); ++n) {
        if (n == 64) return false;
        i += decodeUtf8At(run, i, cps[n]);
        readings[n] = tableReading(cps[n]);
        if (!readings[n]) return false;
    }
    for (std::size_t k = 0; k + 1 < n; ++k)
        for (std::size_t c = 0; c < pinyin::kContextCount; ++c)
            if (pinyin::kContexts[c].first == cps[k] && pinyin::kContexts[c].next == cps[k + 1])
                readings[k] = pinyin::kReadings[pinyin::kContexts[c].reading];
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view r = readings[k];
        keys.joined += r;
        char32_t first;
        keys.initials.append(r.substr(0, decodeUtf8At(r, 0, first)));
    }
    return true;
}

}  // namespace

TransliterationKeys transliterationKeys(std::string_view utf8) {
    TransliterationKeys keys;
    keys.joined.reserve(utf8.size() * 2);
    // Names of Chinese characters and ASCII (nearly all of them) are read
    // run by run: each run of ideographs is read from the build's table as
    // the transform reads the run alone (its syllables depend on the run, as
    // 重庆 gives chong qing); a run holding a character the table lacks goes
    // through the transform, and that answer is kept per thread, since the
    // same words come back in name after name. ASCII is lower-cased as it
    // stands. Any other script goes through the transform of the whole text.
    thread_local std::unordered_map<std::string, std::string> runs;
    bool simple = true;
    for (std::size_t i = 0; i < utf8.size() && simple;) {
        char32_t cp;
        bool valid = true;
        i += decodeUtf8At(utf8, i, cp, &valid);
        if (cp >= 0x80 && (!valid || !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_IDEOGRAPHIC))) simple = false;
    }
    bool wordStart = true;
    if (!simple) {
        addWords(latinTransliteration(utf8), keys, wordStart);
        return keys;
    }
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == ' ') {
                wordStart = true;
            } else {
                const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
                keys.joined += lower;
                if (wordStart) keys.initials += lower;
                wordStart = false;
            }
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) {
            char32_t cp;
            end += decodeUtf8At(utf8, end, cp);
        }
        // A run is words of its own; what follows it without a space
        // continues its last word, as in the transform of the whole text.
        wordStart = true;
        const std::string_view run = utf8.substr(i, end - i);
        if (addTableReadings(run, keys)) {
            wordStart = false;
        } else {
            auto it = runs.find(std::string(run));
            if (it == runs.end()) {
                if (runs.size() >= 20000) runs.clear();
                it = runs.emplace(std::string(run), latinTransliteration(run)).first;
            }
            addWords(it->second, keys, wordStart);
        }
        i = end;
    }
    return keys;
}

}  // namespace platform

// ---- Search folding ---------------------------------------------------------

#include <unicode/unorm2.h>

namespace platform {

namespace {

std::u16string nfkd(const std::u16string& in) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFKDInstance(&status);
    if (U_FAILURE(status) || in.empty()) return in;
    std::u16string out(in.size() * 4 + 8, u'\0');
    int32_t len = unorm2_normalize(n, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                                   reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), u'\0');
        status = U_ZERO_ERROR;
        len = unorm2_normalize(n, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                               reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) return in;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

}  // namespace

std::string searchFold(std::string_view utf8) {
    if (isAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out) c = asciiFold(c);
        return out;
    }
    // Decompose, fold, and decompose again: a folded letter can decompose
    // further (and a compatibility form can be a capital).
    std::u16string text = nfkd(fullyFolded(encodeUtf8(fromUtf16(nfkd(toUtf16(decodeUtf8(utf8)))))));
    std::u32string kept;
    kept.reserve(text.size());
    for (char32_t cp : fromUtf16(text))
        if (u_charType(static_cast<UChar32>(cp)) != U_NON_SPACING_MARK) kept.push_back(cp);
    return encodeUtf8(kept);
}

}  // namespace platform

// ---- Other charsets ---------------------------------------------------------

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace platform {

namespace {

// Counts every invalid or unmapped sequence and writes U+FFFD for it.
void countingSubstitute(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    ++*static_cast<std::size_t*>(const_cast<void*>(context));
    const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

}  // namespace

CharsetDecoder::CharsetDecoder(const char* charset) {
    UErrorCode err = U_ZERO_ERROR;
    converter_ = ucnv_open(charset, &err);
    if (U_FAILURE(err)) {
        converter_ = nullptr;
        return;
    }
    ucnv_setToUCallBack(converter_, countingSubstitute, &invalid_, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        ucnv_close(converter_);
        converter_ = nullptr;
    }
}

CharsetDecoder::~CharsetDecoder() {
    if (converter_) ucnv_close(converter_);
}

void CharsetDecoder::decode(std::string_view bytes, bool last, std::string& out) {
    if (!converter_) return;
    const char* source = bytes.data();
    const char* sourceEnd = source + bytes.size();
    UChar buffer[4096];
    char32_t high = 0;  // a lead surrogate waiting for its trail across buffers
    while (true) {
        UChar* target = buffer;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(converter_, &target, buffer + std::size(buffer), &source, sourceEnd, nullptr, last, &err);
        for (UChar* u = buffer; u < target; ++u) {
            const char32_t c = *u;
            if (high) {
                if (U16_IS_TRAIL(c)) {
                    appendUtf8(out, U16_GET_SUPPLEMENTARY(high, c));
                    high = 0;
                    continue;
                }
                appendUtf8(out, 0xFFFD);
                high = 0;
            }
            if (U16_IS_LEAD(c)) high = c;
            else if (c != 0) appendUtf8(out, c);
        }
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
    }
    if (high) appendUtf8(out, 0xFFFD);
}

bool decodesCleanly(const char* charset, std::string_view bytes, bool complete) {
    CharsetDecoder decoder(charset);
    if (!decoder.usable()) return false;
    std::string ignored;
    decoder.decode(bytes, complete, ignored);
    return decoder.invalidCount() == 0;
}

}  // namespace platform
