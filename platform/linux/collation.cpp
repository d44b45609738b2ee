// SPDX-License-Identifier: GPL-3.0-or-later
// Collation through ICU: ucol_getSortKey writes keys that compare bytewise
// exactly as ucol_strcoll compares the texts.
#include "platform/collation.h"

#include <algorithm>
#include <cstring>

#include <unicode/ucol.h>

namespace platform {

// Orders names by a locale's rules, either by direct comparison or through sort keys that are made
// once and then compared as plain bytes. The constructor opens one ICU collator, which appendKey
// and compare both use, so the two agree on order. Without a collator, keys come out empty and
// comparisons equal instead of failing. The key block compares finished, NUL-ended keys and needs
// no collator.
struct NameCollator::Handle {
    UCollator* collator = nullptr;
    ~Handle() {
        if (collator) ucol_close(collator);
    }
};

NameCollator::NameCollator(const CollationSettings& s) : handle_(std::make_unique<Handle>()) {
    std::string id = s.locale;
    std::replace(id.begin(), id.end(), '-', '_');
    UErrorCode status = U_ZERO_ERROR;
    handle_->collator = ucol_open(id.c_str(), &status);
    // Taken before the second attempt below, so it tells whether the requested locale was found;
    // ICU's default warning means that it had no data for it.
    usesLocale_ = U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING;
    if (U_FAILURE(status)) {
        // ICU calls return at once when status already holds a failure, so it is cleared first.
        status = U_ZERO_ERROR;
        handle_->collator = ucol_open("", &status);
    }
    UCollator* c = handle_->collator;
    if (!c) return;
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    // Secondary strength ignores case but still tells accents apart.
    ucol_setAttribute(c, UCOL_STRENGTH, s.caseInsensitive ? UCOL_SECONDARY : UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, s.numeric ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, s.ignorePunctuation ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &status);
}

NameCollator::~NameCollator() = default;

void NameCollator::appendKey(std::u16string_view text, std::vector<char>& out) {
    const std::size_t at = out.size();
    if (!handle_->collator) {
        out.push_back('\0');
        return;
    }
    const auto* chars = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // Most keys fit in the room a guess leaves; a longer one is written again.
    std::size_t room = std::max<std::size_t>(32, text.size() * 3 + 8);
    for (;;) {
        out.resize(at + room);
        const int32_t need = ucol_getSortKey(handle_->collator, chars, length,
                                             reinterpret_cast<uint8_t*>(out.data() + at), static_cast<int32_t>(room));
        // A failed key becomes a lone NUL, which strcmp sorts before any other key.
        if (need <= 0) {
            out.resize(at);
            out.push_back('\0');
            return;
        }
        if (static_cast<std::size_t>(need) <= room) {
            // Cuts off the unused room, so the next key starts right behind this one.
            out.resize(at + static_cast<std::size_t>(need));  // the key's own NUL included
            return;
        }
        room = static_cast<std::size_t>(need);
    }
}

int NameCollator::compare(std::u16string_view a, std::u16string_view b) const {
    if (!handle_->collator) return 0;
    const UCollationResult r =
        ucol_strcoll(handle_->collator, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// The block count rounds up: 10 keys in runs of 4 need (10 + 3) / 4 = 3 blocks. It is computed
// from runLength_, which must therefore be declared before blocks_.
SortKeyBlock::SortKeyBlock(std::size_t count, std::size_t runLength)
    : count_(count), runLength_(std::max<std::size_t>(1, runLength)), starts_(count),
      blocks_(count == 0 ? 0 : (count + runLength_ - 1) / runLength_) {}

int SortKeyBlock::compare(std::size_t a, std::size_t b) const {
    const int r = std::strcmp(key(a), key(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::size_t SortKeyBlock::bytes() const {
    std::size_t n = starts_.capacity() * sizeof(std::uint32_t);
    for (const auto& b : blocks_) n += b.capacity();
    return n;
}

}  // namespace platform
