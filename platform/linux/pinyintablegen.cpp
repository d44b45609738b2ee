// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the pinyin table that transliterationKeys reads (pinyintable.h):
// for each ideograph that is a letter, what ICU's "Any-Latin; NFD;
// [:Nonspacing Mark:] Remove; NFC" transform makes of it alone, lower-cased,
// and the few pairs whose first character reads otherwise before the second
// (Han-Latin's context rules, "{重}' '?庆 > chóng"). Run at build time against
// the ICU the library links, so the table and the transform agree; a
// character the transform leaves as it is stays out, and the library asks
// ICU for any run holding one.
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

namespace {

std::unique_ptr<icu::Transliterator> make(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "pinyintablegen: no transliterator %s: %s\n", id, u_errorName(status));
        std::exit(1);
    }
    return t;
}

std::string apply(icu::Transliterator& t, const icu::UnicodeString& in) {
    icu::UnicodeString text = in;
    t.transliterate(text);
    text.toLower(icu::Locale::getRoot());  // as u_strToLower with the root locale
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string cString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pinyintablegen OUTPUT.cpp\n");
        return 2;
    }
    auto whole = make("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC");
    auto marks = make("NFD; [:Nonspacing Mark:] Remove; NFC");

    std::vector<std::string> syllables;
    std::map<std::string, unsigned> index;
    auto syllableIndex = [&](const std::string& s) {
        auto [it, added] = index.emplace(s, static_cast<unsigned>(syllables.size()));
        if (added) syllables.push_back(s);
        return it->second;
    };
    std::vector<std::pair<UChar32, unsigned>> chars;
    std::map<UChar32, unsigned> reading;
    for (UChar32 cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (!u_hasBinaryProperty(cp, UCHAR_IDEOGRAPHIC) || !(U_GET_GC_MASK(cp) & U_GC_L_MASK)) continue;
        const icu::UnicodeString alone(cp);
        std::string self;
        alone.toUTF8String(self);
        const std::string out = apply(*whole, alone);
        if (out.empty() || out == self || out.find(' ') != std::string::npos) continue;
        const unsigned i = syllableIndex(out);
        chars.emplace_back(cp, i);
        reading[cp] = i;
    }

    // The context rules: "{A}' '?B > reading;" with one character each side.
    icu::UnicodeString rulesText;
    make("Han-Latin")->toRules(rulesText, false);
    std::string rules;
    rulesText.toUTF8String(rules);
    const std::regex rule(R"(^\{([^}' ]+)\}' '\?([^ >;]+) > ([^;]+);$)");
    struct Pair {
        UChar32 first, next;
        unsigned syllable;
    };
    std::vector<Pair> pairs;
    std::size_t start = 0;
    while (start < rules.size()) {
        std::size_t end = rules.find('\n', start);
        if (end == std::string::npos) end = rules.size();
        const std::string line = rules.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (line.empty() || line[0] != '{') continue;
        if (!std::regex_match(line, m, rule)) {
            std::fprintf(stderr, "pinyintablegen: a context rule of another form: %s\n", line.c_str());
            return 1;
        }
        const icu::UnicodeString a = icu::UnicodeString::fromUTF8(m[1].str());
        const icu::UnicodeString b = icu::UnicodeString::fromUTF8(m[2].str());
        if (a.countChar32() != 1 || b.countChar32() != 1) {
            std::fprintf(stderr, "pinyintablegen: a context rule of several characters: %s\n", line.c_str());
            return 1;
        }
        const UChar32 first = a.char32At(0), next = b.char32At(0);
        if (!reading.count(first) || !reading.count(next)) continue;
        const unsigned s = syllableIndex(apply(*marks, icu::UnicodeString::fromUTF8(m[3].str())));
        // The pair as the whole transform reads it must be the two readings.
        icu::UnicodeString both = a;
        both += b;
        if (apply(*whole, both) != syllables[s] + " " + syllables[reading[next]]) {
            std::fprintf(stderr, "pinyintablegen: the transform reads %s otherwise\n", line.c_str());
            return 1;
        }
        pairs.push_back({first, next, s});
    }
    if (chars.size() < 20000 || syllables.size() > 65535) {
        std::fprintf(stderr, "pinyintablegen: %zu characters, %zu readings: not this ICU's Han-Latin\n", chars.size(),
                     syllables.size());
        return 1;
    }

    std::string text = "// Generated by pinyintablegen from ICU " U_ICU_VERSION "; do not edit.\n";
    text += "#include \"pinyintable.h\"\n\nnamespace platform::pinyin {\n\nconst char32_t kCharacters[] = {\n";
    for (std::size_t i = 0; i < chars.size(); ++i)
        text += std::to_string(chars[i].first) + (i % 12 == 11 ? ",\n" : ",");
    text += "};\nconst std::uint16_t kReadingOf[] = {\n";
    for (std::size_t i = 0; i < chars.size(); ++i)
        text += std::to_string(chars[i].second) + (i % 20 == 19 ? ",\n" : ",");
    text += "};\nconst std::size_t kCharacterCount = " + std::to_string(chars.size()) + ";\n";
    text += "const char* const kReadings[] = {\n";
    for (const std::string& s : syllables) text += cString(s) + ",\n";
    text += "};\nconst ContextReading kContexts[] = {\n";
    for (const Pair& p : pairs)
        text += "{" + std::to_string(p.first) + "," + std::to_string(p.next) + "," + std::to_string(p.syllable) + "},\n";
    text += "{0,0,0},  // so that the list is never empty\n};\nconst std::size_t kContextCount = " + std::to_string(pairs.size()) + ";\n\n}  // namespace platform::pinyin\n";

    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror("pinyintablegen");
        return 1;
    }
    return 0;
}
