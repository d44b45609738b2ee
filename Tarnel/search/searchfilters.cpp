// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/searchfilters.h"

#include <chrono>
#include <limits>

#include <QDateTime>

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

#include "common/habits.h"

namespace brindlex {

namespace {

// Turns the search bar's choices into text and back, and decides whether an item passes the chosen
// filters. Reading text back tries each value of a fixed array through the matching Raw function,
// so the two directions share one spelling. The filter test checks kind, then age, then size, and
// stops at the first failure. For every kind but folder it asks ExtensionKindCache, which judges
// by the file-name extension alone and remembers the answer behind its lock.
template <class E, std::size_t N>
std::optional<E> fromRaw(const QString& raw, const E (&all)[N], QString (*toRaw)(E)) {
    for (E e : all)
        if (toRaw(e) == raw) return e;
    return std::nullopt;
}

// fromRaw finds only what these arrays list, so a new enum value must be added here as well as in
// its Raw function.
constexpr SearchScope kScopes[] = {SearchScope::folder, SearchScope::subfolders, SearchScope::thisMac,
                                   SearchScope::content};
constexpr SearchKind kKinds[] = {SearchKind::image, SearchKind::document, SearchKind::pdf, SearchKind::archive,
                                 SearchKind::folder};
constexpr SearchAge kAges[] = {SearchAge::today, SearchAge::week, SearchAge::month};

// MIME types that stand for an archive or a disk image. Matched against the
// type itself and its aliases only: office formats inherit application/zip
// and are not archives.
const QStringList& archiveTypes() {
    static const QStringList t = {
        "application/zip", "application/x-tar", "application/x-compressed-tar",
        "application/x-bzip-compressed-tar", "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar",
        "application/x-7z-compressed", "application/vnd.rar", "application/x-rar", "application/gzip",
        "application/x-gzip", "application/x-bzip", "application/x-bzip2", "application/x-xz", "application/zstd",
        "application/x-lzma", "application/x-lzip", "application/x-cpio", "application/x-archive",
        "application/x-cd-image", "application/x-iso9660-image", "application/x-apple-diskimage",
        "application/x-raw-disk-image", "application/vnd.efi.img", "application/x-java-archive",
    };
    return t;
}

// Composite content, presentations and spreadsheets (text is judged by
// inheritance from text/plain).
const QStringList& documentTypes() {
    static const QStringList t = {
        "application/pdf", "application/rtf", "application/msword", "application/vnd.ms-word",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.ms-powerpoint", "application/vnd.ms-excel",
        "application/vnd.oasis.opendocument.text", "application/vnd.oasis.opendocument.presentation",
        "application/vnd.oasis.opendocument.spreadsheet", "application/epub+zip",
        "application/x-iwork-keynote-sffkey", "application/x-iwork-pages-sffpages",
        "application/x-iwork-numbers-sffnumbers",
    };
    return t;
}

// The MIME database may know a type under another main name than the list does, so the aliases are
// tried too. Parent types are left out on purpose.
bool isOneOf(const QMimeType& m, const QStringList& names) {
    if (names.contains(m.name())) return true;
    for (const QString& a : m.aliases())
        if (names.contains(a)) return true;
    return false;
}

}  // namespace

// These words are also part of the scope buttons' object names in the search bar. The return after
// the switch covers a value outside the enum.
QString searchScopeRaw(SearchScope s) {
    switch (s) {
        case SearchScope::folder: return "folder";
        case SearchScope::subfolders: return "subfolders";
        case SearchScope::thisMac: return "thisMac";
        case SearchScope::content: return "content";
    }
    return "folder";
}
// The match is exact: "folder" is found, while "Folder" or an unknown word gives nothing.
std::optional<SearchScope> searchScopeFromRaw(const QString& raw) { return fromRaw(raw, kScopes, searchScopeRaw); }

QString searchKindRaw(SearchKind k) {
    switch (k) {
        case SearchKind::image: return "image";
        case SearchKind::document: return "document";
        case SearchKind::pdf: return "pdf";
        case SearchKind::archive: return "archive";
        case SearchKind::folder: return "folder";
    }
    return "image";
}
std::optional<SearchKind> searchKindFromRaw(const QString& raw) { return fromRaw(raw, kKinds, searchKindRaw); }

QString searchAgeRaw(SearchAge a) {
    switch (a) {
        case SearchAge::today: return "today";
        case SearchAge::week: return "week";
        case SearchAge::month: return "month";
    }
    return "today";
}
std::optional<SearchAge> searchAgeFromRaw(const QString& raw) { return fromRaw(raw, kAges, searchAgeRaw); }

int searchAgeDayOffset(SearchAge a) {
    switch (a) {
        case SearchAge::today: return 0;
        case SearchAge::week: return -6;
        case SearchAge::month: return -29;
    }
    return 0;
}

// With `now` at 15:00 on 30 June, today starts at 00:00 on 30 June, week at 00:00 on 24 June and
// month at 00:00 on 1 June.
Date searchAgeCutoff(SearchAge a, Date now) {
    using namespace std::chrono;
    const qint64 ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const QDate today = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    // Counts calendar days rather than blocks of 24 hours, so a clock change in between does not
    // move the cutoff away from the start of a day.
    QDateTime start = today.addDays(searchAgeDayOffset(a)).startOfDay();
    // When the shifted date has no valid start, the cutoff falls back to the start of today, which
    // gives a narrower filter instead of an invalid time.
    if (!start.isValid()) start = today.startOfDay();
    return Date(duration_cast<Date::duration>(milliseconds(start.toMSecsSinceEpoch())));
}

bool sizeUnitIsBinary() {
    return habitBinarySizeUnit();
}

std::optional<std::int64_t> SearchFilters::minSizeBytes() const {
    if (!minSizeMB) return std::nullopt;
    return minSizeBytes(sizeUnitIsBinary());
}

// A value of 100 gives 104,857,600 bytes in binary units and 100,000,000 otherwise.
std::optional<std::int64_t> SearchFilters::minSizeBytes(bool binaryUnits) const {
    if (!minSizeMB) return std::nullopt;
    const std::int64_t unit = binaryUnits ? 1048576 : 1000000;
    const std::int64_t mb = *minSizeMB;
    constexpr std::int64_t maxV = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minV = std::numeric_limits<std::int64_t>::min();
    // Tested by division before multiplying, because signed overflow is undefined. In decimal
    // units 9,223,372,036,854 still fits, and one more returns the maximum. Negative values are
    // held at the minimum in the same way.
    if (mb > maxV / unit) return maxV;
    if (mb < minV / unit) return minV;
    return mb * unit;
}

bool SearchFilters::matchesFields(bool isDir, bool isPackage, const QString& extension, Date modified,
                                  std::int64_t size, Date now) const {
    // The user default is read only when a size filter is set; without one the flag passed on is
    // never looked at.
    return matchesFields(isDir, isPackage, extension, modified, size, now, minSizeMB ? sizeUnitIsBinary() : false);
}

bool SearchFilters::matchesFields(bool isDir, bool isPackage, const QString& extension, Date modified,
                                  std::int64_t size, Date now, bool binaryUnits) const {
    if (kind) {
        // The folder kind asks only for isDir. The other kinds turn away folders and packages
        // before the extension is considered, so a folder named "a.zip" is not an archive.
        if (*kind == SearchKind::folder) {
            if (!isDir) return false;
        } else {
            if (isDir || isPackage) return false;
            if (!ExtensionKindCache::shared().kinds(extension).count(*kind)) return false;
        }
    }
    // A time exactly at the cutoff passes, and there is no upper bound, so a modification time in
    // the future passes too.
    if (age && modified < searchAgeCutoff(*age, now)) return false;
    if (minSizeMB) {
        // Any size filter excludes folders and packages, so combined with the folder kind it
        // leaves nothing.
        if (isDir || isPackage) return false;
        // Strictly greater: with 1 MB in decimal units, 1,000,000 bytes fails and 1,000,001
        // passes. The optional always holds a value here because minSizeMB was checked above.
        if (!(size > *minSizeBytes(binaryUnits))) return false;
    }
    return true;
}

ExtensionKindCache& ExtensionKindCache::shared() {
    static ExtensionKindCache cache;
    return cache;
}

// Returns a copy, so the caller's set stays valid when another thread makes the table grow.
std::set<SearchKind> ExtensionKindCache::kinds(const QString& extension) {
    const QString lowered = extension.toLower();
    // Held across the look-up as well, so two threads asking for the same new extension do not
    // both search the database. It also covers the static objects used inside lookUp.
    std::lock_guard<std::mutex> g(lock_);
    auto it = table_.find(lowered);
    if (it != table_.end()) return it.value();
    auto kinds = lookUp(lowered);
    table_.insert(lowered, kinds);
    return kinds;
}

std::set<SearchKind> ExtensionKindCache::lookUp(const QString& ext) {
    std::set<SearchKind> out;
    // A name without an extension has no kinds and so fails every kind filter except folder.
    if (ext.isEmpty()) return out;
    // The only place that yields the pdf kind. A PDF is also a document, so it passes either
    // filter.
    if (ext == "pdf") {
        out.insert(SearchKind::pdf);
        out.insert(SearchKind::document);
    }
    static const QMimeDatabase db;
    // A made-up name such as "x.png" is enough, because this call matches name patterns and opens
    // no file.
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + ext);
    if (!types.isEmpty()) {
        const QMimeType& m = types.first();
        // The type's own name joins its ancestors, so source code that inherits text/plain counts
        // as a document. A type may be both image and text and then gets both kinds.
        QStringList family = m.allAncestors();
        family.prepend(m.name());
        bool image = false, text = false;
        for (const QString& n : family) {
            if (n.startsWith("image/")) image = true;
            if (n == "text/plain") text = true;
        }
        if (image) out.insert(SearchKind::image);
        if (isOneOf(m, archiveTypes())) out.insert(SearchKind::archive);
        if (text || isOneOf(m, documentTypes())) out.insert(SearchKind::document);
    }
    // These extensions keep their kind even when the database does not know them or files them
    // under another type. The set absorbs a kind already added.
    static const QStringList fixedDocs = {"doc", "dot", "ppt", "pps", "xls", "xlt", "wps", "odt", "ods", "odp"};
    static const QStringList fixedArchives = {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "dmg", "iso"};
    if (fixedDocs.contains(ext)) out.insert(SearchKind::document);
    if (fixedArchives.contains(ext)) out.insert(SearchKind::archive);
    return out;
}

}  // namespace brindlex
