// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/scenario/filedate.h"

#include <ctime>

#include <unicode/unistr.h>

#include "ai/scenario/patterns.h"
#include "platform/fileinfo.h"

namespace brindlex {

// The share is strict: one damaged character in 50 is exactly 0.02 and passes, one in 49 does not.
// The walk runs only if a first search found damage, which spares intact texts the slower count by
// character.
bool looksGarbled(std::string_view utf8) {
    // No character is U+FFFD when the text, read as the walk below reads it
    // (invalid bytes become U+FFFD), holds none.
    const icu::UnicodeString read = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    if (read.indexOf(char16_t(0xFFFD)) < 0) return false;
    std::size_t total = 0, bad = 0;
    forEachCharacter(utf8, [&](std::string_view c) {
        ++total;
        if (c == "\xEF\xBF\xBD") ++bad;
    });
    return total > 0 && static_cast<double>(bad) / static_cast<double>(total) > 0.02;
}

std::string localDateString(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // Fails when the year does not fit the calendar struct; callers then get an empty date.
    if (!::localtime_r(&secs, &tm)) return {};
    char buf[32];
    // Years count from 1900 and months from 0, so 124 and 4 print as 2024-05. Zero padding keeps
    // the fixed width that callers cut.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string fileDateString(const std::filesystem::path& file) { return fileDateString(platform::statPath(file, true)); }

std::string fileDateString(const std::optional<platform::FileStat>& stat) {
    if (stat) {
        if (stat->created) return localDateString(*stat->created);
        return localDateString(stat->modified);
    }
    return localDateString(scenarioNow());
}

}  // namespace brindlex
