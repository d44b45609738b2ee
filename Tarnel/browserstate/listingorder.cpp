// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/listingorder.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <numeric>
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

std::u16string_view utf16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

QLocale nameCollationLocale() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// What a sort by name compares of one item, side by side with the others'
// (8 bytes): in `head`, a top bit clear for a folder, then the first bytes of
// its collation key after those every key of the listing shares (zero after
// the key's end, so heads compare as the keys do from there); and its
// position. Names of one folder often begin alike ("IMG_", "Entry "): the
// shared bytes would tell no head from another. Only items whose heads tie
// look at the rest of their keys; nothing reaches into the items themselves.
struct NameRank {
    std::uint32_t head = 0;
    std::uint32_t index = 0;
};

constexpr std::uint32_t kFileBit = 1u << 31;

// Sets the head of `rank` (its folder bit kept) from the key's bytes at `key`.
void setHead(NameRank& rank, const char* key) {
    std::uint32_t bytes = 0;
    for (int b = 0; b < 4; ++b) {
        const auto byte = static_cast<unsigned char>(key[b]);
        bytes |= std::uint32_t(byte) << (24 - 8 * b);
        if (byte == 0) break;
    }
    rank.head = (rank.head & kFileBit) | (bytes >> 1);
}

// How many first bytes two keys share, at most `most`; a key's final NUL is
// never counted.
std::size_t sharedPrefix(const char* a, const char* b, std::size_t most) {
    std::size_t n = 0;
    while (n < most && a[n] != 0 && a[n] == b[n]) ++n;
    return n;
}

// Runs job(0) .. job(count - 1), each on a thread of its own (job(0) on the
// calling thread).
template <class Job>
void inParallel(std::size_t count, const Job& job) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(job, i);
    job(std::size_t(0));
    for (auto& t : threads) t.join();
}

}  // namespace

platform::CollationSettings nameCollationSettings() {
    return {.locale = nameCollationLocale().bcp47Name().toStdString(),
            .numeric = true,
            .caseInsensitive = true,
            .ignorePunctuation = false};
}

QCollator makeNameCollator() {
    QCollator c(nameCollationLocale());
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
    // Collation keys, computed once per item into one block of bytes per
    // worker (contiguous chunks, one collator each): a key costs only its
    // bytes, and a large folder's keys are never copied.
    const int workers = n >= 20000 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8) : 1;
    const std::size_t chunk = (static_cast<std::size_t>(n) + workers - 1) / static_cast<std::size_t>(workers);
    const std::size_t count = static_cast<std::size_t>(n);
    platform::SortKeyBlock nameKeys(count, chunk);
    platform::SortKeyBlock kindKeys(needKind ? count : 0, chunk);
    platform::SortKeyBlock locationKeys(needLocation ? count : 0, chunk);
    const platform::CollationSettings settings = nameCollationSettings();
    // A sort by name compares ranks (see NameRank), made beside the keys;
    // each run also finds how many first bytes its keys share with its first.
    const bool byName = key == SortKey::name;
    std::vector<NameRank> ranks(byName ? count : 0);
    std::vector<std::size_t> runShared(nameKeys.runs(), 0);
    auto fill = [&](std::size_t run) {
        platform::NameCollator c(settings);
        nameKeys.fillRun(run, c, [&](std::size_t i, const auto& key) { key(utf16(items.at(static_cast<qsizetype>(i)).shownName())); });
        if (byName) {
            const std::size_t from = run * chunk, to = std::min(count, from + chunk);
            const char* first = nameKeys.key(from);
            std::size_t shared = std::strlen(first);
            for (std::size_t i = from; i < to; ++i) {
                ranks[i] = {items.at(static_cast<qsizetype>(i)).isDir ? 0u : kFileBit, static_cast<std::uint32_t>(i)};
                if (shared > 0) shared = sharedPrefix(nameKeys.key(i), first, shared);
            }
            runShared[run] = shared;
        }
        if (needKind)
            kindKeys.fillRun(run, c, [&](std::size_t i, const auto& key) { key(utf16(items.at(static_cast<qsizetype>(i)).kind)); });
        if (needLocation)
            locationKeys.fillRun(run, c, [&](std::size_t i, const auto& key) {
                key(utf16(QFile::decodeName(items.at(static_cast<qsizetype>(i)).location())));
            });
    };
    inParallel(nameKeys.runs(), fill);
    if (byName) {
        // The bytes every key shares: each run's with its first key, and
        // each first key's with the listing's first.
        std::size_t shared = runShared[0];
        for (std::size_t r = 1; r < nameKeys.runs(); ++r)
            shared = std::min({shared, runShared[r], sharedPrefix(nameKeys.key(r * chunk), nameKeys.key(0), shared)});
        inParallel(nameKeys.runs(), [&](std::size_t run) {
            const std::size_t from = run * chunk, to = std::min(count, from + chunk);
            for (std::size_t i = from; i < to; ++i) setHead(ranks[i], nameKeys.key(i) + shared);
        });
    }

    // order[k] is the position in `items` of the item that goes to k.
    std::vector<int> order;
    if (byName) {
        sortInRuns(ranks, chunk, [&](const NameRank& a, const NameRank& b) {
            if ((a.head ^ b.head) & kFileBit) return a.head < b.head;  // folders first, whatever the direction
            const NameRank& x = ascending ? a : b;
            const NameRank& y = ascending ? b : a;
            if (x.head != y.head) return x.head < y.head;
            return nameKeys.compare(x.index, y.index) < 0;
        });
        order.resize(count);
        for (std::size_t k = 0; k < count; ++k) order[k] = static_cast<int>(ranks[k].index);
        ranks = {};
    } else {
        order.resize(count);
        std::iota(order.begin(), order.end(), 0);
        const bool dateKey = isDateKey(key);
        sortInRuns(order, chunk, [&](int ia, int ib) {
            const FileItem& a = items.at(ia);
            const FileItem& b = items.at(ib);
            if (!dateKey && a.isDir != b.isDir) return a.isDir;
            const int ix = ascending ? ia : ib;
            const int iy = ascending ? ib : ia;
            const auto x = static_cast<std::size_t>(ix), y = static_cast<std::size_t>(iy);
            return keyedBefore(
                items.at(ix), items.at(iy), key, [&] { return nameKeys.compare(x, y); },
                [&] { return kindKeys.compare(x, y); }, [&] { return locationKeys.compare(x, y); });
        });
    }
    // The collation keys are done with: free them before the items move.
    nameKeys = platform::SortKeyBlock(0, 1);
    kindKeys = platform::SortKeyBlock(0, 1);
    locationKeys = platform::SortKeyBlock(0, 1);

    if (!items.isDetached()) {
        // Shared with the caller's list (a background re-sort): copy, do not detach first.
        QList<FileItem> sorted;
        sorted.reserve(n);
        for (int from : order) sorted.push_back(items.at(from));
        items = std::move(sorted);
        return;
    }
    // Our own list: follow the permutation's cycles and move the items in
    // place, so a large folder is never held twice. An item is relocated as
    // its bytes (every member of it may be), so a move costs no reference
    // counting and no member-by-member assignment. (A member that is not
    // relocatable, such as a std::string, must not join FileItem.)
    static_assert(QTypeInfo<QByteArray>::isRelocatable && QTypeInfo<QString>::isRelocatable &&
                  QTypeInfo<KindText>::isRelocatable && QTypeInfo<TagNames>::isRelocatable &&
                  QTypeInfo<QSharedDataPointer<FileItemExtras>>::isRelocatable && std::is_trivially_copyable_v<Date>);
    auto* data = reinterpret_cast<unsigned char*>(items.data());
    constexpr std::size_t size = sizeof(FileItem);
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    alignas(FileItem) unsigned char held[size];
    for (int start = 0; start < n; ++start) {
        if (placed[static_cast<std::size_t>(start)]) continue;
        std::memcpy(held, data + std::size_t(start) * size, size);
        int at = start;
        for (;;) {
            placed[static_cast<std::size_t>(at)] = true;
            const int from = order[static_cast<std::size_t>(at)];
            if (from == start) {
                std::memcpy(data + std::size_t(at) * size, held, size);
                break;
            }
            std::memcpy(data + std::size_t(at) * size, data + std::size_t(from) * size, size);
            at = from;
        }
    }
}

}  // namespace brindlex
