// SPDX-License-Identifier: GPL-3.0-or-later
// The pinyin table written at build time by pinyintablegen (see there): the
// ideographs the Latin transform reads, sorted, each with its reading, and
// the pairs whose first character reads otherwise. Read-only, shared by
// every thread; only linux/text.cpp reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::pinyin {

struct ContextReading {
    char32_t first;
    char32_t next;
    std::uint16_t reading;
};

extern const char32_t kCharacters[];
extern const std::uint16_t kReadingOf[];
extern const std::size_t kCharacterCount;
extern const char* const kReadings[];
extern const ContextReading kContexts[];
extern const std::size_t kContextCount;

}  // namespace platform::pinyin
