// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/extract/plaintext.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <unistd.h>

#include "ai/extract/extract.h"
#include "platform/text.h"

namespace brindlex {

namespace {

// Bytes at the end of `s` that start a sequence the next chunk may complete.
std::size_t incompleteTail(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t need = 0;
        if ((c & 0xE0) == 0xC0) need = 2;
        else if ((c & 0xF0) == 0xE0) need = 3;
        else if ((c & 0xF8) == 0xF0) need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

// The encoding of a file from its first bytes: a byte-order mark names it
// (and is skipped); without one the text is UTF-8, unless the bytes are not
// UTF-8 and decode cleanly as GB18030 (a GBK or GB18030 file from a Chinese
// system), which then reads the whole file.
struct Encoding {
    const char* charset = nullptr;  // none: UTF-8
    std::size_t skip = 0;           // bytes of the mark
};

Encoding sniff(std::string_view head, bool wholeFile) {
    auto starts = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) return {nullptr, 3};
    if (starts("\xFF\xFE\0\0"sv)) return {"UTF-32LE", 4};
    if (starts("\0\0\xFE\xFF"sv)) return {"UTF-32BE", 4};
    if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
    if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
    const std::string_view complete = wholeFile ? head : head.substr(0, head.size() - incompleteTail(head));
    if (!platform::isValidUtf8(complete) && platform::decodesCleanly("GB18030", head, wholeFile))
        return {"GB18030", 0};
    return {};
}

// UTF-8 without its NULs.
std::string withoutNuls(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

}  // namespace

std::string readPlainText(const SourceFile& file, std::size_t limit) {
    if (file.size() > kMaxReadBytes) return {};
    BudgetText text(limit);
    std::string pending;
    std::uint64_t offset = 0;
    char buf[65536];
    std::optional<Encoding> encoding;
    std::optional<platform::CharsetDecoder> decoder;
    // Decodes what is pending (all of it when `last`); false once the budget is full.
    auto take = [&](bool last) {
        if (!encoding) {
            encoding = sniff(pending, last);
            pending.erase(0, std::min(encoding->skip, pending.size()));
            if (encoding->charset) decoder.emplace(encoding->charset);
        }
        if (decoder) {
            std::string piece;
            decoder->decode(pending, last, piece);
            pending.clear();
            text.append(piece);
        } else {
            const std::size_t keep = last ? 0 : incompleteTail(pending);
            text.append(withoutNuls(platform::sanitizedUtf8(std::string_view(pending).substr(0, pending.size() - keep))));
            pending.erase(0, pending.size() - keep);
        }
        return !text.full();
    };
    while (offset < kMaxReadBytes) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, kMaxReadBytes - offset));
        const ssize_t n = ::pread(file.fd(), buf, want, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // keep what was read
        }
        if (n == 0) break;
        offset += static_cast<std::uint64_t>(n);
        pending.append(buf, static_cast<std::size_t>(n));
        // A mark needs its first four bytes to be told apart.
        if (!encoding && pending.size() < 4) continue;
        if (!take(false)) return text.take();
    }
    take(true);
    return text.take();
}

}  // namespace brindlex
