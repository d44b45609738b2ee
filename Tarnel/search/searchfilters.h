// SPDX-License-Identifier: GPL-3.0-or-later
// The value vocabulary of a pane's search: where to search, what kind of
// item, how recent, and the filter record built from the three menus of the
// search bar, with the test that decides whether an item passes. Pure values
// and functions; the only shared state is ExtensionKindCache, guarded by its
// own lock, so the test may run on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <QHash>

#include <QString>

#include "browser/records.h"

namespace brindlex {

// Where the search looks. Only `folder` keeps the pane showing its listing.
enum class SearchScope { folder, subfolders, thisMac, content };
// The kind filter of the search bar.
enum class SearchKind { image, document, pdf, archive, folder };
// The age filter of the search bar.
enum class SearchAge { today, week, month };

QString searchScopeRaw(SearchScope s);
std::optional<SearchScope> searchScopeFromRaw(const QString& raw);
QString searchKindRaw(SearchKind k);
std::optional<SearchKind> searchKindFromRaw(const QString& raw);
QString searchAgeRaw(SearchAge a);
std::optional<SearchAge> searchAgeFromRaw(const QString& raw);

// Days added to the start of today: today 0, week -6, month -29 (today counts
// as one of the days).
int searchAgeDayOffset(SearchAge a);
// The earliest modification time that passes the age: the start of the day
// of `now` (local time) plus the day offset.
Date searchAgeCutoff(SearchAge a, Date now);

// The filters of one search; all three absent means no filter.
struct SearchFilters {
    std::optional<SearchKind> kind;
    std::optional<SearchAge> age;
    std::optional<long long> minSizeMB;

    bool isEmpty() const { return !kind && !age && !minSizeMB; }
    bool operator==(const SearchFilters&) const = default;

    // minSizeMB times the size unit: 1,048,576 bytes when the user default
    // "habitSizeUnit" is "1024", else 1,000,000. Saturates at the largest
    // 64-bit value instead of overflowing.
    std::optional<std::int64_t> minSizeBytes() const;
    std::optional<std::int64_t> minSizeBytes(bool binaryUnits) const;

    // The filter test over the fields it reads. `extension` is the item URL's
    // path extension as written; `now` is the moment that counts as present.
    bool matchesFields(bool isDir, bool isPackage, const QString& extension, Date modified,
                       std::int64_t size, Date now) const;
    // The same test with the size unit given, so that a caller filtering many
    // items reads the user default once.
    bool matchesFields(bool isDir, bool isPackage, const QString& extension, Date modified,
                       std::int64_t size, Date now, bool binaryUnits) const;
};

// Whether "habitSizeUnit" selects 1024-based units.
bool sizeUnitIsBinary();

// The kinds a file-name extension belongs to, looked up once per lower-cased
// extension for the life of the process (the MIME database plus fixed lists
// of document and archive extensions). Never yields `folder`.
class ExtensionKindCache {
public:
    static ExtensionKindCache& shared();
    std::set<SearchKind> kinds(const QString& extension);

private:
    static std::set<SearchKind> lookUp(const QString& lowered);
    std::mutex lock_;
    QHash<QString, std::set<SearchKind>> table_;
};

}  // namespace brindlex
