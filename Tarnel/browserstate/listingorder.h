// SPDX-License-Identifier: GPL-3.0-or-later
// The one order of listed items: folders first (except for the date keys),
// names in the order a person expects ("file2" before "file10", letter case
// ignored), then the sort key; Location sorts by the folder that column
// shows (a Trash item's origin), collated, then by its bytes, then by name.
// `listingOrder` compares two items directly;
// `sortListing` sorts many, computing each item's collation key once into
// one block of bytes (platform/collation.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include <QCollator>
#include <QList>

#include "browser/records.h"
#include "platform/collation.h"

namespace brindlex {

// The collator of name and kind order: the user's locale (a neutral one when
// the process runs in the C locale), numeric mode, case-insensitive. Make one
// per thread; a collator is not shared across threads.
QCollator makeNameCollator();
// The same order's settings, for keys made without a QCollator (sortListing).
platform::CollationSettings nameCollationSettings();

// True when a goes before b under the key and direction.
bool listingOrder(const FileItem& a, const FileItem& b, SortKey key, bool ascending);

// Sorts in place, in the order of listingOrder. Collation keys are computed
// once per item, in parallel for long lists. Safe on any thread.
void sortListing(QList<FileItem>& items, SortKey key, bool ascending);

// Merges the sorted ranges v[from, mid) and v[mid, to) in place, stable,
// through `left`, which receives a copy of the first range: the writes stay
// behind the reads of the second range, so no full-size buffer is needed.
template <class T, class Before>
void mergeInPlace(T* v, std::ptrdiff_t from, std::ptrdiff_t mid, std::ptrdiff_t to, T* left, const Before& before) {
    std::copy(v + from, v + mid, left);
    const T* l = left;
    const T* const lEnd = left + (mid - from);
    const T* r = v + mid;
    const T* const rEnd = v + to;
    T* out = v + from;
    while (l != lEnd && r != rEnd) *out++ = before(*r, *l) ? *r++ : *l++;
    std::copy(l, lEnd, out);  // what is left of the second range is in place
}

// Sorts `v` in contiguous runs of `chunk` elements, one thread each, then
// merges them pairwise, each round's merges side by side; stable throughout
// (sortListing's sort of its ranks; here for the tests of odd run counts).
// The merges share one buffer of half the length, made once the runs are
// sorted (while they sort, each holds a buffer of its own).
template <class T, class Before>
void sortInRuns(std::vector<T>& v, std::size_t chunk, const Before& before) {
    if (v.size() <= chunk) {
        std::stable_sort(v.begin(), v.end(), before);
        return;
    }
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(v.size()), step = static_cast<std::ptrdiff_t>(chunk);
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> runs;
    for (std::ptrdiff_t from = 0; from < n; from += step) runs.push_back({from, std::min(n, from + step)});
    auto parallel = [](std::size_t count, const auto& job) {
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < count; ++i) threads.emplace_back(job, i);
        job(std::size_t(0));
        for (auto& t : threads) t.join();
    };
    parallel(runs.size(), [&](std::size_t r) { std::stable_sort(v.begin() + runs[r].first, v.begin() + runs[r].second, before); });
    // A merge's first range starts at an even run, so in every round the
    // first ranges, each copied to half its start in the buffer, never
    // overlap there. Each round pairs the runs of the round before.
    using Runs = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;
    auto pairUp = [](const Runs& rs) {
        Runs next;
        for (std::size_t r = 0; r < rs.size(); r += 2)
            next.push_back({rs[r].first, r + 1 < rs.size() ? rs[r + 1].second : rs[r].second});
        return next;
    };
    std::ptrdiff_t need = 0;
    for (Runs rs = runs; rs.size() > 1; rs = pairUp(rs))
        for (std::size_t r = 0; r + 1 < rs.size(); r += 2)
            need = std::max(need, rs[r].first / 2 + (rs[r].second - rs[r].first));
    std::vector<T> left(static_cast<std::size_t>(need));
    while (runs.size() > 1) {
        Runs next = pairUp(runs);
        parallel(next.size(), [&](std::size_t m) {
            const auto [from, mid] = runs[2 * m];
            const std::ptrdiff_t to = next[m].second;
            if (mid == to) return;  // an odd run out: already in place
            mergeInPlace(v.data(), from, mid, to, left.data() + from / 2, before);
        });
        runs = std::move(next);
    }
}

}  // namespace brindlex
