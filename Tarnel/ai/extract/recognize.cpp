// SPDX-License-Identifier: GPL-3.0-or-later
// recognizeText over platform/ocr (see ai/extract/recognize.h).
#include "ai/extract/recognize.h"

#include "brindlex/loc.h"
#include "platform/ocr.h"
#include "platform/syslog.h"
#include "platform/text.h"

#include <string>

namespace brindlex {

namespace {

// Decides for both neighbours of a space. The full-width range ends at U+FF60, so half-width
// katakana do not count and keep their spaces.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF)       // radicals
           || (c >= 0x3000 && c <= 0x303F)    // CJK punctuation (the ideographic space among them)
           || (c >= 0x3040 && c <= 0x30FF)    // kana
           || (c >= 0x3100 && c <= 0x31FF)    // bopomofo, kana extensions
           || (c >= 0x3400 && c <= 0x4DBF)    // extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // unified ideographs
           || (c >= 0xAC00 && c <= 0xD7AF)    // Hangul syllables
           || (c >= 0xF900 && c <= 0xFAFF)    // compatibility ideographs
           || (c >= 0xFF00 && c <= 0xFF60)    // full-width forms
           || (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

}  // namespace

// Both lists hold the same five languages; only the place of English changes. Anything other than
// exactly "en", an empty string included, puts Chinese first.
std::vector<std::string> ocrLanguages(std::string_view interfaceLanguage) {
    if (interfaceLanguage == "en") return {"eng", "chi_sim", "chi_tra", "jpn", "rus"};
    return {"chi_sim", "chi_tra", "eng", "jpn", "rus"};
}

// Works on code points, because a CJK character takes several bytes in UTF-8. "发 票 A" becomes "发票
// A": the second space has a Latin neighbour and stays.
std::string withoutCjkSpaces(std::string_view utf8) {
    const std::u32string in = platform::decodeUtf8(utf8);
    std::u32string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == U' ' && !out.empty() && isCjk(out.back())) {
            std::size_t j = i;
            while (j < in.size() && in[j] == U' ') ++j;
            // A run at the end of the text, or before a character that is not CJK, is copied in
            // full.
            if (j < in.size() && isCjk(in[j])) {
                // The loop's own increment then lands on the CJK character after the run.
                i = j - 1;  // drop the whole run of spaces
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return platform::encodeUtf8(out);
}

// An empty result may mean a stop, a failure or an image without text; callers cannot tell these
// apart.
std::string recognizeText(const platform::GrayImage& image, std::stop_token stop, std::chrono::milliseconds deadline) {
    if (stop.stop_requested()) return {};
    const auto languages = platform::installedOcrLanguages(ocrLanguages(Loc::shared().language()));
    const platform::OcrResult r = platform::recognizeLines(image, languages, deadline, stop);
    switch (r.status) {
    case platform::OcrStatus::ok:
        break;
    case platform::OcrStatus::cancelled:
        // A cancelled run was asked for, so it leaves no line in the log.
        return {};
    case platform::OcrStatus::timedOut:
        // The line names the deadline that ran out, in whole seconds when it is one.
        platform::logNotice("Brindlex: OCR 超时(>" +
                            (deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + "s"
                                                          : std::to_string(deadline.count()) + "ms") +
                            ")，跳过内容读取");
        return {};
    case platform::OcrStatus::initFailed:
    case platform::OcrStatus::failed:
        platform::logNotice("Brindlex: OCR 失败 " + r.message);
        return {};
    }
    std::string joined;
    for (const auto& line : r.lines) {
        // Empty lines at the start leave no trace, while later ones become blank lines.
        if (!joined.empty()) joined += '\n';
        joined += withoutCjkSpaces(line);
    }
    return joined;
}

}  // namespace brindlex
