// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenario/parties.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "ai/extract/office/sourcefile.h"
#include "ai/scenario/patterns.h"
#include "ai/scenariokind.h"
#include "brindlex/loc.h"
#include "platform/imagemeta.h"

namespace brindlex {

namespace {

// One capitalised word of a Latin company name. The dot and ampersand are inside the class so that
// "A.B." or "R&D" stays one word.
constexpr std::string_view kCompanyWord = "[A-Z][A-Za-z0-9&'’.-]*";

// Split into whole characters, so that lengths and runs count what a reader sees and not UTF-8
// bytes.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    forEachCharacter(s, [&](std::string_view c) { out.emplace_back(c); });
    return out;
}

std::string foldedCopy(std::string_view s) {
    icu::UnicodeString x = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    x.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    x.toUTF8String(out);
    return out;
}

// Longest run of consecutive characters the two share.
std::size_t longestCommonRun(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Two rows replace the full table. prev[j - 1] is the run ending just before both current
    // characters; index 0 stays 0 as the border. 股权转让 against 股权协议转让 gives 2.
    std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    std::size_t best = 0;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : 0;
            best = std::max(best, cur[j]);
        }
        // Old values left in cur do no harm, as the inner loop overwrites each index from 1 up
        // before it is read again.
        std::swap(prev, cur);
    }
    return best;
}

// A name part's separators: the path and shell-special characters, NUL,
// the C0 and C1 controls, the line and paragraph separators and the bidi
// controls (which could make a name read as another).
bool isSlotSeparator(UChar32 c) {
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: break;
    }
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Strips label, address tail and punctuation in that order, then applies the limits to what is
// left. An empty result means rejected, so callers test for that.
std::string cleanPartyName(std::string_view raw) {
    std::string s = trimWhite(raw);
    // One leading label word goes, with the punctuation behind it. The word boundary protects
    // names that merely begin with such letters, as Billings does with "bill".
    s = replaceMatches(
        "^(?:invoice|receipt|bill|billed|sold|ship|remit|from|to|by|vendor|merchant|seller|supplier|customer|client|"
        "buyer|name|company)\\b[\\s:：,-]*",
        s, "");
    // A comma followed by a digit is taken as the start of an address: "Tarn Ltd, 12 Mill Road"
    // becomes "Tarn Ltd".
    if (const auto g = firstMatchGroups("^(.*?),\\s*\\d", s, kRegexPlain)) s = (*g)[1];
    s = trimCharacters(s, " \t,:;·|-—");
    const std::size_t n = characterCount(s);
    if (n < 2 || n > 48 || s.find('@') != std::string::npos) return {};
    // Web addresses and values starting with a digit are not names, nor is anything without two
    // adjacent letters or Han characters.
    if (matches("^(?:https?://|www\\.)", s) || matches("^[0-9]", s) || !matches("[A-Za-z\\u4e00-\\u9fa5]{2}", s)) return {};
    return s;
}

// The labels are regular expressions in order of preference. Each is tried at its first match
// only; if its value is rejected, the next label follows, not a later occurrence of the same one.
std::string valueAfterLabel(std::initializer_list<std::string_view> labels, std::string_view text) {
    for (std::string_view label : labels) {
        // At most one line break may lie between label and value, so "Bill To:" with the name on
        // the line below works.
        const auto g = firstMatchGroups("\\b" + std::string(label) + "\\b\\s*[:：]?[ \\t]*\\r?\\n?[ \\t]*([^\\n\\r]{2,80})", text);
        if (!g) continue;
        if (std::string v = cleanPartyName((*g)[1]); !v.empty()) return v;
    }
    return {};
}

std::vector<std::string> companiesWithLegalSuffix(std::string_view text) {
    const std::string w(kCompanyWord);
    // One to five capitalised words, then whitespace or a comma, then the legal form. Results keep
    // text order and may repeat.
    const std::string pattern = "\\b(" + w + "(?:\\s+" + w + "){0,4}[,\\s]\\s*" +
                                "(?:Inc\\.?|LLC|L\\.L\\.C\\.?|Ltd\\.?|Limited|Corp\\.?|Corporation|Co\\.|GmbH|PLC|LLP|Pty\\s+Ltd|AG|N\\.V\\.|B\\.V\\.)" +
                                ")";
    std::vector<std::string> out;
    for (const std::string& g : allMatchGroup(pattern, text, 1, kRegexPlain))
        if (std::string v = cleanPartyName(g); !v.empty()) out.push_back(std::move(v));
    return out;
}

Parties englishParties(std::string_view text) {
    Parties p;
    p.buyer = valueAfterLabel({"Bill\\s+To", "Billed\\s+To", "Sold\\s+To", "Invoice\\s+To", "Customer", "Client", "Buyer", "Ship\\s+To"}, text);
    p.seller = valueAfterLabel({"Sold\\s+By", "Bill\\s+From", "Remit\\s+To", "Vendor", "Merchant", "Seller", "Supplier", "From"}, text);
    if (p.seller.empty()) {
        // Compared case-folded, so a buyer printed again in capitals is not taken for the seller.
        // With no buyer found, the first company becomes the seller.
        const std::string buyer = foldedCopy(p.buyer);
        for (const std::string& c : companiesWithLegalSuffix(text))
            if (foldedCopy(c) != buyer) {
                p.seller = c;
                break;
            }
    }
    return p;
}

bool isRailwayTicket(std::string_view text) {
    return text.find("铁路电子客票") != std::string_view::npos || text.find("中国铁路") != std::string_view::npos ||
           text.find("电子客票号") != std::string_view::npos;
}

// Tries the most telling patterns first. Of two names the earlier is the buyer and the later the
// seller; a lone name is taken as the seller, except on a railway ticket.
Parties chineseParties(std::string_view text) {
    std::vector<std::string> l = allMatchGroup(
        "([\\u4e00-\\u9fa5][\\u4e00-\\u9fa5A-Za-z0-9（）()·&]{3,39})\\s*(?:统一社会信用代码|纳税人识别号)", text, 1);
    // Names standing right before a tax number are best. The "名称：" label replaces them only if it
    // yields more names.
    if (l.size() < 2) {
        std::vector<std::string> b = allMatchGroup("名称[：:]\\s*([\\u4e00-\\u9fa5][\\u4e00-\\u9fa5A-Za-z0-9（）()·&]{3,39})", text, 1);
        if (b.size() > l.size()) l = std::move(b);
    }
    if (l.size() >= 2) return {l[0], l[1]};
    // The lookahead refuses an ending that is followed by another Han character, so a word such as
    // 公司 inside a longer phrase does not close a name.
    const std::vector<std::string> c = allMatchGroup(
        "([\\u4e00-\\u9fa5（）()A-Za-z]{2,30}?"
        "(?:有限公司|股份有限公司|有限责任公司|个体工商户|集团|中心|事务所|研究院|酒店|宾馆|饭店|超市|药房|门市部|经营部|服务部|商行|商店|公司|厂|店|社|行|部)"
        ")(?![\\u4e00-\\u9fa5])",
        text, 1);
    if (c.size() >= 2) return {c[0], c[1]};
    // English labels are tried only when no Chinese pattern found a single name, so a bilingual
    // invoice keeps its Chinese parties.
    if (l.empty() && c.empty()) {
        Parties e = englishParties(text);
        if (!e.buyer.empty() || !e.seller.empty()) return e;
    }
    // Must precede the lone-name cases: the one company on a ticket is the buyer, and the railway
    // is the seller.
    if (isRailwayTicket(text)) return {!l.empty() ? l[0] : !c.empty() ? c[0] : std::string(), L("中国铁路")};
    if (l.size() == 1) return {{}, l[0]};
    if (c.size() == 1) return {{}, c[0]};
    return {};
}

std::string shortCompanyName(std::string_view name) {
    // Longer endings come first, because 股份有限公司 also ends in 有限公司: tested the other way round,
    // 星河股份有限公司 would shorten to 星河股份. The full name stays if one character or less would remain.
    for (std::string_view ending : {"股份有限公司", "有限责任公司", "有限公司", "（公司）", "(公司)"}) {
        if (!name.ends_with(ending)) continue;
        const std::string_view rest = name.substr(0, name.size() - ending.size());
        return characterCount(rest) > 1 ? std::string(rest) : std::string(name);
    }
    return std::string(name);
}

// The suffixes are inserted as a regular expression, matched in any case, while the name words
// before them need a capital. A whole line near the top is preferred to a mention elsewhere.
std::string organizationWithSuffix(std::string_view text, std::string_view suffixes) {
    const std::string w(kCompanyWord);
    const std::string core = "(" + w + "(?:[ \\t]+(?:of|the|and|" + w + ")){0,4}(?:[ \\t]*,)?[ \\t]+(?i:" + std::string(suffixes) +
                             ")\\b(?:[ \\t]*,?[ \\t]*" + w + "){0,2}\\.?)";
    // Stricter than cleanPartyName: 4 to 40 characters, no opening such as "Dear" or "Your", and
    // no street words, which would point to an address.
    auto vetted = [](const std::string& raw) -> std::string {
        std::string v = cleanPartyName(raw);
        const std::size_t n = characterCount(v);
        if (n < 4 || n > 40) return {};
        if (matches("^(?:the|your|our|this|that|new|total|please|thank|dear|all)\\b", v)) return {};
        if (matches("\\b(?:Road|Street|Avenue|Boulevard|Drive|Lane|Suite|Floor|Highway|Rd|Blvd|Ave|Hwy|P\\.?O\\.?\\s*Box)\\b", v)) return {};
        return v;
    };
    std::string head;
    std::size_t start = 0;
    // Collects up to three lines, fewer if the text ends sooner. The breaks are put back because
    // the next pattern anchors at line ends.
    for (int line = 0; line < 3 && start <= text.size(); ++line) {
        const std::size_t at = text.find('\n', start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (line > 0) head += '\n';
        head += text.substr(start, end - start);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (const auto g = firstMatchGroups("^[ \\t]*" + core + "[ \\t]*$", head, kRegexAnchorsMatchLines))
        if (std::string v = vetted((*g)[1]); !v.empty()) return v;
    for (const std::string& g : allMatchGroup("\\b" + core, text, 1, kRegexPlain))
        if (std::string v = vetted(g); !v.empty()) return v;
    return {};
}

// The steps depend on their order: "a/b: c" becomes "a b  c", then "a b c", then "a_b_c". The
// result may be empty, as for "///", so callers need a fallback.
std::string fileNamePart(std::string_view raw, std::size_t maxCharacters) {
    std::string s = trimCharacters(trimWhite(raw), ".");
    // Separators become one space each.
    {
        icu::UnicodeString x = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
        icu::UnicodeString y;
        for (int32_t i = 0; i < x.length();) {
            const UChar32 c = x.char32At(i);
            // Walks by code point, not UTF-16 unit, so a character outside the basic plane is
            // copied whole.
            y.append(isSlotSeparator(c) ? UChar32(' ') : c);
            i += U16_LENGTH(c);
        }
        s.clear();
        y.toUTF8String(s);
    }
    while (s.find("  ") != std::string::npos) s = replaceMatches("  ", s, " ", kRegexPlain);
    s = trimCharacters(s, " \t");
    std::replace(s.begin(), s.end(), ' ', '_');
    // Cutting may leave an underscore or dot at the end, which is why the last trim comes after
    // it.
    if (characterCount(s) > maxCharacters) s = firstCharacters(s, maxCharacters);
    // Never hidden, never only dots or underscores.
    return trimCharacters(s, "_. ");
}

std::string sanitizeSlot(std::string_view raw) { return fileNamePart(raw, 40); }

bool isTrivialAnswer(std::string_view answer) {
    const std::string kept = replaceMatches("[^\\p{L}\\p{N}]", answer, "", kRegexPlain);
    const std::vector<std::string> cs = characters(kept);
    // Also guards the cs[0] in the next test.
    if (cs.empty()) return true;
    if (cs.size() >= 2 && std::all_of(cs.begin(), cs.end(), [&](const std::string& c) { return c == cs[0]; })) return true;
    // "12" is trivial, since so short a number turns up in almost any text; "123" is not.
    if (cs.size() <= 2 && std::all_of(kept.begin(), kept.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    return false;
}

// Accepts an answer found literally in the text, ignoring case. Failing that, a looser test
// applies: a shared run for Han answers, a pair of neighbouring words for others.
bool isGrounded(std::string_view answer, std::string_view text) {
    const std::string a = trimWhite(answer);
    if (a.empty() || isTrivialAnswer(a)) return false;
    const std::string fa = foldedCopy(a), ft = foldedCopy(text);
    const std::vector<std::string> ca = characters(fa);
    const std::size_t n = ca.size();
    if (ft.find(fa) != std::string::npos) return true;
    if (n <= 2) return false;
    if (containsHanIdeograph(a)) {
        const std::size_t k = longestCommonRun(ca, characters(ft));
        // Half, rounded up: 7 characters need a run of 4, and 5 need 3. Answers of 3 or 4 need 3,
        // as half of 4 would accept a run of just 2.
        const std::size_t half = (n + 1) / 2;
        if (n >= 5) return k >= half;
        return k >= std::max<std::size_t>(half, 3);
    }
    std::vector<std::string> words;
    std::string word;
    const std::string seps = " \t\n\r_-.,，。（）()";
    const std::vector<std::string> sepChars = characters(seps);
    auto flush = [&] {
        // Single characters are dropped, so the words on either side of one become neighbours.
        if (characterCount(word) > 1) words.push_back(word);
        word.clear();
    };
    for (const std::string& c : ca) {
        if (std::find(sepChars.begin(), sepChars.end(), c) != sepChars.end()) flush();
        else word += c;
    }
    flush();
    // One pair suffices: for "Lindqvar_sparse-lattice-routing" a text with "sparse lattice" is
    // enough. A single word that was not found literally has no pair and fails.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (ft.find(words[i] + " " + words[i + 1]) != std::string::npos) return true;
    return false;
}

bool isGenericFileName(std::string_view fileName) {
    std::string stem = std::filesystem::path(std::string(fileName)).stem().string();
    stem = trimWhite(stem);
    // The copy counter goes before the trailing date or number, so "Scan 12 (2).pdf" is reduced to
    // "Scan".
    stem = replaceMatches("\\s*\\(\\d{1,3}\\)$", stem, "", kRegexPlain);
    stem = replaceMatches("[ _-]*(?:\\d{1,4}[-_.]\\d{1,2}[-_.]\\d{1,4}|\\d{1,14})$", stem, "", kRegexPlain);
    stem = trimCharacters(stem, " _-.");
    // Nothing but digits, dates or punctuation was there, so the name says nothing.
    if (stem.empty()) return true;
    stem = trimCharacters(replaceMatches("[ _-]+", foldedCopy(stem), " ", kRegexPlain), " \t");
    // The stem is folded and single-spaced by now, so the set must hold its names in that form.
    return genericFileNames().contains(stem) || stem.starts_with("copy of ");
}

// One filled camera field is enough. A file that cannot be opened or has no such data is not a
// photo; source must outlive the read, as it lends its descriptor.
bool isCameraPhoto(const std::filesystem::path& file) {
    const auto source = SourceFile::openRegular(file);
    if (!source) return false;
    const auto exif = platform::readCameraExif(source->fd());
    return exif && (!exif->make.empty() || !exif->model.empty() || !exif->lensModel.empty() || !exif->dateTimeOriginal.empty());
}

// Only "en" asks for an English phrase; other languages get a Chinese one. The model is told to
// return an empty string when it sees no topic, and askSlot counts that as a missed answer.
std::string screenshotTopicQuestion(std::string_view language) {
    std::string q = "下面是一张截图里 OCR 出的文字。只根据这些文字，";
    q += language == "en" ? "用不超过 6 个英文单词的短语（尽量直接使用文字里出现的词）" : "用不超过12字的中文短语";
    q += "概括它在记录什么。必须基于文字本身，绝不编造文字里没有的人名/产品/主题；读不出明确主题就返回空字符串";
    return q;
}

std::vector<std::string> nonEmpty(std::vector<std::string> parts) {
    std::erase_if(parts, [](const std::string& s) { return s.empty(); });
    return parts;
}

}  // namespace brindlex
