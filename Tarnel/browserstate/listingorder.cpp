// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/listingorder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <QFile>
#include <QLocale>

namespace brindlex {

namespace {

bool isDateKey(SortKey k) { return k == SortKey::date || k == SortKey::modified || k == SortKey::added; }

std::int64_t effectiveSize(const FileItem& i) {
    if (i.folderSize()) return std::max<std::int64_t>(*i.folderSize(), 0);
    if (i.isDir || i.isPackage) return 0;
    return i.size;
}

const Date& dateFor(const FileItem& i, SortKey k) {
    switch (k) {
        case SortKey::date: return i.created;
        case SortKey::added: return i.added;
        default: return i.modified;
    }
}

// Step 3 of the order (a before b by the key), given the name, kind and
// location comparisons. Locations that collate alike (names that are not
// UTF-8 read with replacement characters) are told apart by their bytes.
template <class NameCmp, class KindCmp, class LocationCmp>
bool keyedBefore(const FileItem& a, const FileItem& b, SortKey key, NameCmp nameCmp, KindCmp kindCmp,
                 LocationCmp locationCmp) {
    switch (key) {
        case SortKey::name:
            return nameCmp() < 0;
        case SortKey::location: {
            int byLocation = locationCmp();
            if (byLocation == 0) {
                const QByteArray la = a.location(), lb = b.location();
                byLocation = la == lb ? 0 : la < lb ? -1 : 1;
            }
            return byLocation != 0 ? byLocation < 0 : nameCmp() < 0;
        }
        case SortKey::size: {
            const auto sa = effectiveSize(a), sb = effectiveSize(b);
            if (sa == sb) return nameCmp() < 0;
            return sa < sb;
        }
        case SortKey::kind: {
            // Kind texts that differ but collate alike (letter case, ignorable
            // characters) tie like identical ones, so the order stays a strict
            // weak order and std::sort stays within bounds.
            const int byKind = a.kind == b.kind ? 0 : kindCmp();
            return byKind != 0 ? byKind < 0 : nameCmp() < 0;
        }
        case SortKey::date:
        case SortKey::modified:
        case SortKey::added: {
            const Date& da = dateFor(a, key);
            const Date& db = dateFor(b, key);
            if (da == db) return nameCmp() < 0;
            return da < db;
        }
    }
    return false;
}

}  // namespace

QCollator makeNameCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setIgnorePunctuation(false);
    return c;
}

bool listingOrder(const FileItem& a, const FileItem& b, SortKey key, bool ascending) {
    if (!isDateKey(key) && a.isDir != b.isDir) return a.isDir;
    thread_local QCollator collator = makeNameCollator();
    const FileItem& x = ascending ? a : b;
    const FileItem& y = ascending ? b : a;
    return keyedBefore(
        x, y, key, [&] { return collator.compare(x.shownName(), y.shownName()); },
        [&] { return collator.compare(x.kind, y.kind); },
        [&] { return collator.compare(QFile::decodeName(x.location()), QFile::decodeName(y.location())); });
}

void sortListing(QList<FileItem>& items, SortKey key, bool ascending) {
    const int n = static_cast<int>(items.size());
    if (n < 2) return;
    const bool needKind = key == SortKey::kind;
    const bool needLocation = key == SortKey::location;
    // Collation keys, computed once per item into slots of their own (a
    // large folder's keys are never copied): one collator per worker,
    // contiguous chunks.
    std::vector<std::optional<QCollatorSortKey>> nameKeys(static_cast<std::size_t>(n));
    std::vector<std::optional<QCollatorSortKey>> kindKeys(needKind ? static_cast<std::size_t>(n) : 0);
    std::vector<std::optional<QCollatorSortKey>> locationKeys(needLocation ? static_cast<std::size_t>(n) : 0);
    auto fill = [&](int from, int to) {
        QCollator c = makeNameCollator();
        for (int i = from; i < to; ++i) {
            const FileItem& it = items.at(i);
            nameKeys[static_cast<std::size_t>(i)].emplace(c.sortKey(it.shownName()));
            if (needKind) kindKeys[static_cast<std::size_t>(i)].emplace(c.sortKey(it.kind));
            if (needLocation)
                locationKeys[static_cast<std::size_t>(i)].emplace(c.sortKey(QFile::decodeName(it.location())));
        }
    };
    const int workers = n >= 20000 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8) : 1;
    if (workers == 1) {
        fill(0, n);
    } else {
        std::vector<std::thread> threads;
        const int chunk = (n + workers - 1) / workers;
        for (int w = 0; w < workers; ++w) {
            const int from = w * chunk, to = std::min(n, from + chunk);
            if (from < to) threads.emplace_back(fill, from, to);
        }
        for (auto& t : threads) t.join();
    }

    // order[k] is the position in `items` of the item that goes to k.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    const bool dateKey = isDateKey(key);
    auto before = [&](int ia, int ib) {
        const FileItem& a = items.at(ia);
        const FileItem& b = items.at(ib);
        if (!dateKey && a.isDir != b.isDir) return a.isDir;
        const int ix = ascending ? ia : ib;
        const int iy = ascending ? ib : ia;
        const auto x = static_cast<std::size_t>(ix), y = static_cast<std::size_t>(iy);
        return keyedBefore(
            items.at(ix), items.at(iy), key, [&] { return nameKeys[x]->compare(*nameKeys[y]); },
            [&] { return kindKeys[x]->compare(*kindKeys[y]); },
            [&] { return locationKeys[x]->compare(*locationKeys[y]); });
    };
    if (workers == 1) {
        std::stable_sort(order.begin(), order.end(), before);
    } else {
        // Sorted runs, one per worker, then merged pairwise, each round's
        // merges side by side; stable throughout, so items that tie keep
        // the order the file system listed them in.
        std::vector<int> merged(order.size());
        std::vector<std::pair<int, int>> runs;
        const int chunk = (n + workers - 1) / workers;
        for (int from = 0; from < n; from += chunk) runs.push_back({from, std::min(n, from + chunk)});
        auto parallel = [](std::size_t count, const auto& job) {
            std::vector<std::thread> threads;
            for (std::size_t i = 1; i < count; ++i) threads.emplace_back(job, i);
            job(std::size_t(0));
            for (auto& t : threads) t.join();
        };
        parallel(runs.size(), [&](std::size_t r) {
            std::stable_sort(order.begin() + runs[r].first, order.begin() + runs[r].second, before);
        });
        while (runs.size() > 1) {
            std::vector<std::pair<int, int>> next;
            for (std::size_t r = 0; r < runs.size(); r += 2)
                next.push_back({runs[r].first, r + 1 < runs.size() ? runs[r + 1].second : runs[r].second});
            parallel(next.size(), [&](std::size_t m) {
                const auto [from, mid] = runs[2 * m];
                const int to = next[m].second;
                std::merge(order.begin() + from, order.begin() + mid, order.begin() + mid, order.begin() + to,
                           merged.begin() + from, before);
            });
            order.swap(merged);
            runs = std::move(next);
        }
    }
    // The collation keys are done with: free them before the items move.
    std::vector<std::optional<QCollatorSortKey>>().swap(nameKeys);
    std::vector<std::optional<QCollatorSortKey>>().swap(kindKeys);
    std::vector<std::optional<QCollatorSortKey>>().swap(locationKeys);

    if (!items.isDetached()) {
        // Shared with the caller's list (a background re-sort): copy, do not detach first.
        QList<FileItem> sorted;
        sorted.reserve(n);
        for (int from : order) sorted.push_back(items.at(from));
        items = std::move(sorted);
        return;
    }
    // Our own list: follow the permutation's cycles and move the items in
    // place, so a large folder is never held twice.
    FileItem* data = items.data();
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    for (int start = 0; start < n; ++start) {
        if (placed[static_cast<std::size_t>(start)]) continue;
        FileItem held = std::move(data[start]);
        int at = start;
        for (;;) {
            placed[static_cast<std::size_t>(at)] = true;
            const int from = order[static_cast<std::size_t>(at)];
            if (from == start) {
                data[at] = std::move(held);
                break;
            }
            data[at] = std::move(data[from]);
            at = from;
        }
    }
}

}  // namespace brindlex
