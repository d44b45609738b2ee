// SPDX-License-Identifier: GPL-3.0-or-later
// A small RTF reader for plain text. Debian has no RTF library, and the
// command-line converters lose every character outside the code page, so
// this reads what matters itself:
//  - \'hh bytes in the code page of the current font (\fcharset in the font
//    table) or of the document (\ansicpg), decoded through iconv;
//  - \uN with its \ucN fallback count, and UTF-16 surrogate pairs;
//  - \par, \line, \tab, \cell, \row and the common typographic symbols;
//  - destinations that hold no body text are skipped: \*, fonttbl (read only
//    for its charsets), colortbl, stylesheet, info, pict, object, header and
//    footer groups and \bin data.
// Groups live on an explicit stack with a depth cap, so deep nesting costs
// neither recursion nor memory.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <iconv.h>

#include "ai/extract/office/readers.h"
#include "platform/pathtext.h"
#include "platform/text.h"

namespace brindlex::office {

namespace {

// Turns RTF markup into UTF-8 text in a single forward pass over the bytes. Each brace pushes or
// pops a copied state that holds the skip flag, the font and the fallback count, so a setting ends
// with its group. Bytes outside ASCII gather in a buffer and are decoded together, and the buffer
// is flushed before anything that adds other text, switches font or crosses a brace. The font
// table must come before the text that uses it, because its entries decide how that text is
// decoded.
constexpr std::size_t kMaxDepth = 512;

// Returns 0 for a charset without a code page of its own; codePage() then falls back to the
// document's. For example, 204 gives 1251.
int codePageForCharset(int charset) {
    switch (charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

// Converts one run of bytes in one code page. When iconv does not know the name, the bytes are
// kept as far as they are valid UTF-8.
std::string decodeCodePage(const std::string& bytes, int codePage) {
    if (bytes.empty()) return {};
    const std::string name = codePage == 0 || codePage == 1252 ? "CP1252" : "CP" + std::to_string(codePage);
    iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return platform::sanitizedUtf8(bytes);
    std::string out;
    // Four output bytes per input byte plus 8 leaves room for replacement characters: 3 bytes in
    // give 20 out.
    out.resize(bytes.size() * 4 + 8);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (inLeft > 0) {
        // On an error iconv has already moved `in` past what it converted, so `in` points at the
        // offending byte and the loop resumes right behind it.
        if (::iconv(cd, &in, &inLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) break;
            // An undecodable byte: U+FFFD, then go on after it.
            if (dstLeft < 3) break;
            std::memcpy(dst, "\xEF\xBF\xBD", 3);
            dst += 3;
            dstLeft -= 3;
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    // Cuts the unused tail, leaving only the bytes written.
    out.resize(out.size() - dstLeft);
    return out;
}

// Copied from the enclosing group at "{" and dropped at "}". A font of -1 means that none has been
// chosen yet.
struct GroupState {
    bool skip = false;
    bool fontTable = false;
    int uc = 1;
    int font = -1;
};

class RtfReader {
public:
    RtfReader(std::string_view in, BudgetText& out) : in_(in), out_(out) {}

    // Tests the budget before each input character; one control word or flush may still overshoot
    // it, so the caller has to cut the result.
    void run() {
        while (pos_ < in_.size() && !out_.full()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // Flushes while the outer group's font is still on top; the bytes belong to that
                // font, not to the new group's. The same holds before a close.
                flushBytes();
                openGroup();
            } else if (c == '}') {
                ++pos_;
                flushBytes();
                closeGroup();
            } else if (c == '\\') {
                ++pos_;
                controlSymbol();
            } else if (c == '\r' || c == '\n') {
                // Line breaks in the source are only layout. They leave the buffer alone, so a
                // two-byte character wrapped across lines still decodes whole.
                ++pos_;
            } else {
                ++pos_;
                if (skipCount_ > 0) {
                    --skipCount_;
                    continue;
                }
                if (skipping()) continue;
                // Held back because a double-byte code page needs lead and trail byte in the same
                // conversion.
                if (static_cast<unsigned char>(c) >= 0x80) bytes_.push_back(c);
                else {
                    flushBytes();
                    out_.push(c);
                }
            }
        }
        flushBytes();
    }

private:
    GroupState& top() { return stack_.back(); }
    bool skipping() const { return stack_.back().skip || overflow_ > 0; }

    void openGroup() {
        // With 512 states on the stack a further "{" is only counted, and closeGroup() counts it
        // off again, so the braces stay paired.
        if (stack_.size() >= kMaxDepth) {
            ++overflow_;  // deeper groups are read as skipped
            return;
        }
        // The copy inherits `skip`, which silences everything nested in a skipped destination.
        // `fontTable` is cleared, so only the group that opened the table carries it.
        GroupState s = stack_.back();
        s.fontTable = false;
        stack_.push_back(s);
        groupStart_ = true;
    }

    void closeGroup() {
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        // The bottom state is never popped: a stray "}" must not leave top() and skipping()
        // reading an empty vector.
        if (stack_.size() > 1) stack_.pop_back();
        groupStart_ = false;
    }

    int codePage() {
        const auto it = fontCodePage_.find(top().font);
        if (it != fontCodePage_.end() && it->second != 0) return it->second;
        return documentCodePage_;
    }

    void flushBytes() {
        if (bytes_.empty()) return;
        out_.append(decodeCodePage(bytes_, codePage()));
        bytes_.clear();
    }

    // Pending bytes go out first, so the output keeps the order of the source.
    void emit(std::string_view s) {
        if (skipping()) return;
        flushBytes();
        out_.append(s);
    }

    void emitCodePoint(char32_t cp) {
        if (skipping()) return;
        flushBytes();
        out_.append(platform::encodeUtf8(std::u32string(1, cp)));
    }

    // After "\": a control word, or a control symbol.
    void controlSymbol() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        // Destinations count only as the first control after "{", so the flag is taken once and
        // cleared here.
        const bool startOfGroup = groupStart_;
        groupStart_ = false;
        if (std::isalpha(static_cast<unsigned char>(c))) {
            controlWord(startOfGroup);
            return;
        }
        ++pos_;
        // A control symbol uses up one fallback character. \' is left out because its two hex
        // digits must be consumed as well.
        if (skipCount_ > 0 && c != '\'') {
            --skipCount_;
            return;
        }
        switch (c) {
        case '\'': {
            if (pos_ + 2 > in_.size()) return;
            const int hi = platform::hexDigitValue(in_[pos_]), lo = platform::hexDigitValue(in_[pos_ + 1]);
            pos_ += 2;
            if (hi < 0 || lo < 0) return;
            if (skipCount_ > 0) {
                --skipCount_;
                return;
            }
            // \'82\'a0 in code page 932 leaves 0x82 0xA0 in the buffer, which later decode as one
            // character, U+3042.
            if (!skipping()) bytes_.push_back(static_cast<char>(hi * 16 + lo));
            return;
        }
        case '*':
            if (startOfGroup) top().skip = true;
            return;
        case '\\': case '{': case '}':
            emit(std::string_view(&c, 1));
            return;
        case '~':
            emit("\xC2\xA0");
            return;
        case '_':
            emit("-");
            return;
        case '\r': case '\n':
            emit("\n");
            return;
        default:
            return;  // \- optional hyphen, \: index entries, ...
        }
    }

    void controlWord(bool startOfGroup) {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && pos_ - start < 32) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        std::size_t digits = 0;
        // Digits past the tenth are consumed but not added, which keeps the value at 9999999999 or
        // below, within a 64-bit long.
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word

        // Handled before every other word and in skipped groups too: raw data may contain braces
        // or backslashes that would upset the group stack. The jump is capped at the end of the
        // input.
        if (word == "bin") {
            // Binary data of that many bytes follows.
            const std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
            pos_ = std::min(in_.size(), pos_ + n);
            return;
        }
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        // The table's font names are skipped as text, yet \f, \fcharset and \cpg below do not test
        // skipping(), so they still fill the map.
        if (startOfGroup && (word == "fonttbl")) {
            top().skip = true;
            top().fontTable = true;
            return;
        }
        if (startOfGroup && (word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
                             word == "object" || word == "header" || word == "footer" || word == "headerl" ||
                             word == "headerr" || word == "headerf" || word == "footerl" || word == "footerr" ||
                             word == "footerf" || word == "themedata" || word == "colorschememapping" ||
                             word == "datastore" || word == "latentstyles" || word == "listtable" ||
                             word == "listoverridetable" || word == "rsidtbl" || word == "generator" ||
                             word == "xmlnstbl" || word == "fldinst" || word == "nonshppict")) {
            top().skip = true;
            return;
        }
        if (word == "f" && hasParam) {
            // The buffered bytes were written under the old font and must be decoded before it
            // changes.
            flushBytes();
            top().font = static_cast<int>(param);
            if (inFontTable()) currentFontEntry_ = static_cast<int>(param);
            return;
        }
        // {\fonttbl{\f0\fcharset204 ...}} sets entry 0 to 1251, and later text under \f0 decodes
        // with it.
        if (word == "fcharset" && hasParam) {
            if (inFontTable()) fontCodePage_[currentFontEntry_] = codePageForCharset(static_cast<int>(param));
            return;
        }
        if (word == "cpg" && hasParam && inFontTable()) {
            fontCodePage_[currentFontEntry_] = static_cast<int>(param);
            return;
        }
        if (word == "ansicpg" && hasParam) {
            documentCodePage_ = static_cast<int>(param);
            return;
        }
        // Kept in the group state, so the enclosing count returns at "}". A negative count is
        // taken as 0.
        if (word == "uc" && hasParam) {
            top().uc = static_cast<int>(std::max(0L, param));
            return;
        }
        if (word == "u" && hasParam) {
            long v = param < 0 ? param + 65536 : param;
            // Set before the surrogate branches return, since each half of a pair brings its own
            // fallback characters.
            skipCount_ = top().uc;
            if (v >= 0xD800 && v <= 0xDBFF) {
                highSurrogate_ = static_cast<char32_t>(v);
                return;
            }
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A low
                // half with no high half before it becomes U+FFFD.
                if (highSurrogate_) emitCodePoint(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (static_cast<char32_t>(v) - 0xDC00));
                else emitCodePoint(0xFFFD);
                highSurrogate_ = 0;
                return;
            }
            highSurrogate_ = 0;
            emitCodePoint(v > 0 && v <= 0x10FFFF ? static_cast<char32_t>(v) : 0xFFFD);
            return;
        }
        if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") emit("\n");
        else if (word == "tab" || word == "cell") emit("\t");
        else if (word == "emdash") emit("\xE2\x80\x94");
        else if (word == "endash") emit("\xE2\x80\x93");
        else if (word == "lquote") emit("\xE2\x80\x98");
        else if (word == "rquote") emit("\xE2\x80\x99");
        else if (word == "ldblquote") emit("\xE2\x80\x9C");
        else if (word == "rdblquote") emit("\xE2\x80\x9D");
        else if (word == "bullet") emit("\xE2\x80\xA2");
        else if (word == "emspace" || word == "enspace" || word == "qmspace") emit(" ");
    }

    // Searches the whole stack because each font entry usually sits in a nested group, whose own
    // flag openGroup() cleared.
    bool inFontTable() const {
        for (const auto& g : stack_)
            if (g.fontTable) return true;
        return false;
    }

    std::string_view in_;
    BudgetText& out_;
    std::size_t pos_ = 0;
    // Starts with one default state, so text outside any group has a state to read.
    std::vector<GroupState> stack_{GroupState{}};
    std::size_t overflow_ = 0;
    bool groupStart_ = false;
    int skipCount_ = 0;  // fallback characters still to drop after \uN
    char32_t highSurrogate_ = 0;
    std::string bytes_;  // \'hh bytes waiting for decoding
    int documentCodePage_ = 1252;
    // The entry that \fcharset and \cpg apply to, set by the latest \f inside the font table.
    int currentFontEntry_ = -1;
    std::map<int, int> fontCodePage_;
};

}  // namespace

// Writes straight into `out`, so text found before damaged or truncated input stays there.
void readRtf(std::string_view bytes, BudgetText& out) { RtfReader(bytes, out).run(); }

}  // namespace brindlex::office
