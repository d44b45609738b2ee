// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction journal: one compact JSON object per line, only ever
// appended to. Appends go through platform::appendLine (O_APPEND, the whole
// line in one write), so several programs appending at once never lose or
// glue lines. The backward reader reads 64 KiB chunks from the end, so the
// newest records cost a few chunks whatever the size of the file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "brindlex/core.h"
#include "brindlex/json.h"
#include "brindlex/paths.h"
#include "platform/fs.h"

namespace brindlex::BrindlexCore {

namespace {

constexpr size_t chunkSize = 65536;

std::optional<Transaction> decodeLine(std::string_view line) {
    auto j = parseJson(line);
    if (!j) return std::nullopt;
    auto t = transactionFromJson(*j);
    if (!t) return std::nullopt;
    return std::move(t.value());
}

}  // namespace

Result<void> record(const Transaction& transaction) {
    if (auto r = BrindlexPaths::prepare(); !r) return r.error();
    const auto file = BrindlexPaths::journal();
    if (auto r = platform::appendLine(file, writeCompact(toJson(transaction))); !r)
        return Error::system(r.err, file.string());
    return {};
}

Result<std::vector<Transaction>> history() {
    const auto file = BrindlexPaths::journal();
    std::string text;
    if (auto r = platform::readFile(file, text, ~0ull); !r) {
        if (r.err == ENOENT) return std::vector<Transaction>{};
        return Error::system(r.err, file.string());
    }
    // A line that does not decode (a torn last line left by a killed writer,
    // or a damaged one) is passed over like the backward readers do; the next
    // append starts on a fresh line, so nothing after it is lost.
    std::vector<Transaction> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) {
            if (auto t = decodeLine(std::string_view(text).substr(i, j - i))) out.push_back(std::move(*t));
        }
        i = j + 1;
    }
    return out;
}

Result<void> readJournalBackward(const std::function<bool(std::string_view line)>& handler) {
    const auto file = BrindlexPaths::journal();
    const auto& calls = platform::fsSyscalls();
    platform::Fd guard(calls.openat(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!guard.valid()) {
        if (errno == ENOENT) return {};
        return Error::system(errno, file.string());
    }
    const int fd = guard.get();
    off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) return Error::system(errno, file.string());

    // The pieces of a line that began before the chunks read so far, newest
    // piece first; joined once when the line's start is found, so a very long
    // line costs its length once, not once per chunk.
    std::vector<std::string> carried;
    std::string buffer;
    std::string joined;
    off_t p = length;
    while (p > 0) {
        const size_t n = static_cast<size_t>(std::min<off_t>(p, static_cast<off_t>(chunkSize)));
        const off_t start = p - static_cast<off_t>(n);
        buffer.resize(n);
        size_t got = 0;
        while (got < n) {
            long r = calls.pread(fd, buffer.data() + got, n - got, start + static_cast<off_t>(got));
            if (r < 0) {
                if (errno == EINTR) continue;
                return Error::system(errno, file.string());
            }
            if (r == 0) break;  // the file shrank meanwhile: use what is there
            got += static_cast<size_t>(r);
        }
        buffer.resize(got);

        // Hand the pieces on from the last to the first; the first piece of a
        // chunk that does not start the file may be the end of a longer line.
        size_t end = buffer.size();
        bool last = true;  // the chunk's last piece continues into the carried pieces
        while (true) {
            const void* hit = end ? ::memrchr(buffer.data(), '\n', end) : nullptr;
            const size_t lineStart = hit ? static_cast<size_t>(static_cast<const char*>(hit) - buffer.data()) + 1 : 0;
            if (!hit && start > 0) {
                carried.emplace_back(buffer, 0, end);
                break;
            }
            std::string_view piece(buffer.data() + lineStart, end - lineStart);
            if (last && !carried.empty()) {
                joined.assign(piece);
                for (auto it = carried.rbegin(); it != carried.rend(); ++it) joined += *it;
                carried.clear();
                piece = joined;
            }
            last = false;
            if (!piece.empty()) {
                if (!handler(piece)) return {};
            }
            if (!hit) break;
            end = lineStart - 1;
        }
        p = start;
    }
    return {};
}

Result<std::vector<Transaction>> recentHistory(long long limit) {
    if (limit <= 0) return std::vector<Transaction>{};
    std::vector<Transaction> newestFirst;
    auto r = readJournalBackward([&](std::string_view line) {
        if (auto t = decodeLine(line)) newestFirst.push_back(std::move(*t));
        return static_cast<long long>(newestFirst.size()) < limit;
    });
    if (!r) return r.error();
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

Result<std::optional<Transaction>> latestTransaction(const std::string& id) {
    std::optional<Transaction> found;
    auto r = readJournalBackward([&](std::string_view line) {
        auto t = decodeLine(line);
        if (t && t->id == id) {
            found = std::move(*t);
            return false;
        }
        return true;
    });
    if (!r) return r.error();
    return found;
}

}  // namespace brindlex::BrindlexCore
