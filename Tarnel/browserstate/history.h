// SPDX-License-Identifier: GPL-3.0-or-later
// The back/forward history rules of a pane, as pure functions over the two
// stacks, so that they can be checked without a pane. The last element of
// each stack is the folder that one step in that direction opens.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace history {

// The stacks after a jump of n steps and the folder to open.
template <class U>
struct Jump {
    std::vector<U> source;  // the stack stepped through
    std::vector<U> other;   // the stack that receives the folders left behind
    U target;
};

// Jumps n steps from `current` through `source` (back for going back,
// forward for going forward). Absent when n is less than 1 or greater than
// the length of `source`. The folder left and the skipped entries are pushed
// onto `other` so that single steps the other way retrace the same folders.
template <class U>
std::optional<Jump<U>> jump(std::vector<U> source, std::vector<U> other, const U& current, long long n) {
    if (n < 1 || n > static_cast<long long>(source.size())) return std::nullopt;
    const std::size_t start = source.size() - static_cast<std::size_t>(n);
    U target = source[start];
    std::vector<U> skipped(source.begin() + static_cast<std::ptrdiff_t>(start) + 1, source.end());
    source.resize(start);
    other.push_back(current);
    for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) other.push_back(*it);
    return Jump<U>{std::move(source), std::move(other), std::move(target)};
}

}  // namespace history
