// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/resultorder.h"

#include <algorithm>

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QThreadPool>

#include "common/mainthread.h"

namespace brindlex {

namespace {

// Puts found file items in order and moves large sorts off the main thread. Sorting and merging
// both ask searchResultPrecedes, so two lists can be merged only if they were sorted with the same
// key and direction. sortedResults picks the route by length: a short list is sorted on the spot,
// a longer one travels through offMainThread to the pool and comes back by postToMain.
QCollator resultCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// A known folder size wins, with negative values raised to 0. A folder or package without one
// counts as 0, so it ties with an empty one and the name decides.
std::int64_t resultSize(const FileItem& i) {
    if (i.folderSize()) return std::max<std::int64_t>(*i.folderSize(), 0);
    if (i.isDir || i.isPackage) return 0;
    return i.size;
}

}  // namespace

bool searchResultPrecedes(const FileItem& a, const FileItem& b, std::optional<SortKey> key, bool ascending) {
    // One collator per thread, since pool threads and the main thread compare at the same time.
    // Each is built once and keeps the locale it started with.
    thread_local QCollator c = resultCollator();
    // A cmp of 0 gives false in both directions, which the strict ordering of std::stable_sort
    // requires.
    auto byDirection = [&](int cmp) { return ascending ? cmp < 0 : cmp > 0; };
    auto tieBreak = [&]() {
        const int byName = c.compare(a.name, b.name);
        if (byName != 0) return byDirection(byName);
        // Reached when the collator sees no difference, as with "A.txt" and "a.txt"; the raw path
        // bytes then decide.
        const int byPath = a.url < b.url ? -1 : (b.url < a.url ? 1 : 0);
        return byPath != 0 && byDirection(byPath);
    };
    const SortKey k = key.value_or(SortKey::name);
    // The date keys mix folders and files; the keys below list folders first, whatever the
    // direction.
    if (k == SortKey::date || k == SortKey::modified || k == SortKey::added) {
        const Date& da = k == SortKey::date ? a.created : k == SortKey::added ? a.added : a.modified;
        const Date& db = k == SortKey::date ? b.created : k == SortKey::added ? b.added : b.modified;
        if (da != db) return byDirection(da < db ? -1 : 1);
        return tieBreak();
    }
    if (a.isDir != b.isDir) return a.isDir;
    switch (k) {
        case SortKey::size: {
            const auto sa = resultSize(a), sb = resultSize(b);
            if (sa != sb) return byDirection(sa < sb ? -1 : 1);
            break;
        }
        case SortKey::kind: {
            const int cmp = c.compare(a.kind, b.kind);
            if (cmp != 0) return byDirection(cmp);
            break;
        }
        case SortKey::location: {
            const int cmp = c.compare(QFile::decodeName(a.location()), QFile::decodeName(b.location()));
            if (cmp != 0) return byDirection(cmp);
            break;
        }
        default: break;
    }
    return tieBreak();
}

void sortResults(QList<FileItem>& items, std::optional<SortKey> key, bool ascending) {
    if (!key || items.size() < 2) return;
    std::stable_sort(items.begin(), items.end(),
                     [&](const FileItem& a, const FileItem& b) { return searchResultPrecedes(a, b, key, ascending); });
}

QList<FileItem> mergeSortedResults(const QList<FileItem>& existing, const QList<FileItem>& incoming,
                                   std::optional<SortKey> key, bool ascending) {
    if (existing.isEmpty()) return incoming;
    if (incoming.isEmpty()) return existing;
    QList<FileItem> out;
    out.reserve(existing.size() + incoming.size());
    auto e = existing.cbegin(), i = incoming.cbegin();
    while (e != existing.cend() && i != incoming.cend()) {
        // The incoming item is asked about first, so it goes ahead only when it strictly precedes.
        if (searchResultPrecedes(*i, *e, key, ascending))
            out.append(*i++);
        else
            out.append(*e++);
    }
    for (; e != existing.cend(); ++e) out.append(*e);
    for (; i != incoming.cend(); ++i) out.append(*i);
    return out;
}

QThreadPool* searchPool() {
    static QThreadPool* pool = makeLifetimePool("brindlex.search", 4);
    return pool;
}

void offMainThread(std::function<QList<FileItem>()> work, std::function<void(QList<FileItem>)> done) {
    searchPool()->start([work = std::move(work), done = std::move(done)]() mutable {
        // Held by shared pointer so that the non-mutable lambda posted to the main thread can
        // still move the list out.
        auto result = std::make_shared<QList<FileItem>>(work());
        postToMain([result, done = std::move(done)] { done(std::move(*result)); });
    });
}

void sortedResults(QList<FileItem> items, std::optional<SortKey> key, bool ascending,
                   std::function<void(QList<FileItem>)> done) {
    // 499 items are sorted here and `done` runs before this function returns; 500 go to the pool.
    if (!key || items.size() < kOffMainThreadItems) {
        sortResults(items, key, ascending);
        done(std::move(items));
        return;
    }
    offMainThread(
        [items = std::move(items), key, ascending]() mutable {
            sortResults(items, key, ascending);
            return std::move(items);
        },
        std::move(done));
}

}  // namespace brindlex
