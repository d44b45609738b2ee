// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/extract/plaintext.h"

#include <cerrno>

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

}  // namespace

std::string readPlainText(const SourceFile& file, std::size_t limit) {
    if (file.size() > kMaxReadBytes) return {};
    BudgetText text(limit);
    std::string pending;
    std::uint64_t offset = 0;
    char buf[65536];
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
        const std::size_t keep = incompleteTail(pending);
        text.append(platform::sanitizedUtf8(std::string_view(pending).substr(0, pending.size() - keep)));
        pending.erase(0, pending.size() - keep);
        if (text.full()) return text.take();
    }
    text.append(platform::sanitizedUtf8(pending));
    return text.take();
}

}  // namespace brindlex
