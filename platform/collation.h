// SPDX-License-Identifier: GPL-3.0-or-later
// Collation keys of many texts held in one block of bytes: a long list is
// sorted by comparing keys, and a key costs only its own bytes (no object
// and no allocation per text). Keys of one collator compare like the
// collator's own comparison of the texts they were made from.
//
// The settings are those of a name order: the locale's rules, canonical
// equivalence (a precomposed letter and its decomposed form are alike),
// optionally digits as numbers, letter case ignored or not, punctuation
// ignored or not.
//
// Threading: a NameCollator is used by one thread at a time; make one per
// worker. The keys of a SortKeyBlock may be read by any number of threads
// once it is no longer written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CollationSettings {
    std::string locale;  // "en_US", "de-DE", "zh"; "" for the root rules
    bool numeric = true;
    bool caseInsensitive = true;
    bool ignorePunctuation = false;
};

class NameCollator {
public:
    explicit NameCollator(const CollationSettings& settings);
    ~NameCollator();
    NameCollator(const NameCollator&) = delete;
    NameCollator& operator=(const NameCollator&) = delete;

    // False when the locale's rules could not be opened (the keys then
    // follow the root rules).
    bool usesLocale() const { return usesLocale_; }

    // Appends the key of a UTF-16 text to `out`, ending in one NUL byte (no
    // other byte of a key is NUL, so keys compare with strcmp).
    void appendKey(std::u16string_view text, std::vector<char>& out);

    // The collator's comparison of two texts: <0, 0, >0.
    int compare(std::u16string_view a, std::u16string_view b) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    bool usesLocale_ = false;
};

// The keys of texts numbered 0..n-1, made in contiguous runs (one per
// worker, each into a block of its own) and compared by number.
class SortKeyBlock {
public:
    // `runs` runs of `runLength` numbers each (the last may be shorter).
    SortKeyBlock(std::size_t count, std::size_t runLength);

    // Fills run r (numbers r*runLength ..) through the collator: for each
    // number i, `text(i, key)` calls key(std::u16string_view) once with the
    // text of i. Runs may be filled on different threads, one thread each.
    template <class TextOf>
    void fillRun(std::size_t run, NameCollator& collator, const TextOf& text) {
        std::vector<char>& bytes = blocks_[run];
        const std::size_t from = run * runLength_, to = std::min(count_, from + runLength_);
        bytes.reserve((to - from) * 24);
        for (std::size_t i = from; i < to; ++i) {
            starts_[i] = static_cast<std::uint32_t>(bytes.size());
            text(i, [&](std::u16string_view t) { collator.appendKey(t, bytes); });
        }
        bytes.shrink_to_fit();
    }

    std::size_t runs() const { return blocks_.size(); }
    const char* key(std::size_t i) const { return blocks_[i / runLength_].data() + starts_[i]; }
    int compare(std::size_t a, std::size_t b) const;
    // The bytes held (keys and their starts).
    std::size_t bytes() const;

private:
    std::size_t count_;
    std::size_t runLength_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::vector<char>> blocks_;
};

}  // namespace platform
