// SPDX-License-Identifier: GPL-3.0-or-later
// Name keys, their cache, type-select matching and listing comparison.
#include "views/namekeys.h"

#include "browser/filelister.h"
#include "platform/text.h"

namespace brindlex {

// Finds files by typed letters, compares listings and splits names from their extensions. Names
// with a character outside ASCII need transliterated keys, which NameKeyCache keeps by url behind
// one lock; warm() and typeSelectRow() make plain ASCII names' keys on the spot or skip them. A
// warm-up runs under a generation number and gives up once a newer one has begun. Typing passes
// through typeSelectText(), which accepts or refuses a key press, and typeSelectRow(), which looks
// for the row.
bool hasNonASCII(const QString& name) {
    for (QChar c : name)
        if (c.unicode() >= 0x80) return true;
    return false;
}

NameKeys::NameKeys(const QString& name) {
    lower = name.toLower();
    if (!hasNonASCII(name)) {
        // For plain ASCII the transliteration is the lower-case name itself, and initials stay
        // empty, which beginsWith skips.
        pinyin = lower;
        return;
    }
    const platform::TransliterationKeys keys = platform::transliterationKeys(name.toStdString());
    pinyin = QString::fromStdString(keys.joined);
    initials = QString::fromStdString(keys.initials);
}

namespace {
// Keys are valid for the item's current name; most names are their own
// lower-case form, which spares making it.
bool valid(const NameKeys& keys, const FileItem& item) {
    // An entry made for a different name under the same url fails both tests, and callers treat it
    // as missing.
    return keys.lower == item.shownName() || keys.lower == item.shownName().toLower();
}
}  // namespace

std::optional<NameKeys> NameKeyCache::cachedKeys(const FileItem& item) const {
    std::lock_guard guard(lock_);
    auto it = table_.constFind(item.url);
    if (it == table_.constEnd() || !valid(*it, item)) return std::nullopt;
    return *it;
}

// The caller must hold lock_. When the batch might not fit, the whole table is dropped instead of
// single entries; the lost keys are simply made again when needed. Urls already in the table count
// as new here, so it may be cleared a little early.
void NameKeyCache::storeLocked(const QVector<std::pair<QByteArray, NameKeys>>& batch) {
    if (table_.size() + batch.size() > kCapacity) table_.clear();
    for (const auto& [url, keys] : batch) table_.insert(url, keys);
}

void NameKeyCache::store(const QVector<std::pair<QByteArray, NameKeys>>& batch) {
    std::lock_guard guard(lock_);
    storeLocked(batch);
}

bool NameKeyCache::storeIfCurrent(const QVector<std::pair<QByteArray, NameKeys>>& batch, long long generation) {
    std::lock_guard guard(lock_);
    // Checked under the same lock as the store, so no beginWarmup can slip in between and let
    // outdated work through.
    if (warmGen_ != generation) return false;
    storeLocked(batch);
    return true;
}

int NameKeyCache::missingCount(const QList<FileItem>& items, int limit) const {
    std::lock_guard guard(lock_);
    int count = 0;
    for (const FileItem& item : items) {
        if (!hasNonASCII(item.shownName())) continue;
        auto it = table_.constFind(item.url);
        if (it != table_.constEnd() && valid(*it, item)) continue;
        // Stops at limit + 1, enough to tell that the limit is exceeded: with a limit of 10 the
        // answer is at most 11.
        if (++count > limit) break;
    }
    return count;
}

long long NameKeyCache::beginWarmup() {
    std::lock_guard guard(lock_);
    // Raising the number is what stops an older warm-up; it notices at its next check of the
    // generation.
    return ++warmGen_;
}

long long NameKeyCache::generation() const {
    std::lock_guard guard(lock_);
    return warmGen_;
}

QHash<QByteArray, NameKeys> NameKeyCache::snapshot() const {
    std::lock_guard guard(lock_);
    // QHash shares its data, so this copies no entries; a later write to the table copies them if
    // the snapshot is still held.
    return table_;
}

int NameKeyCache::count() const {
    std::lock_guard guard(lock_);
    return int(table_.size());
}

// Keys are made outside the lock, which is held only for a lookup or a store, so other threads are
// not kept waiting by transliteration. False means a newer generation took over; batches stored
// before that stay in the table.
bool NameKeyCache::warm(const QList<FileItem>& items, long long generation) {
    QVector<std::pair<QByteArray, NameKeys>> batch;
    for (const FileItem& item : items) {
        if (!hasNonASCII(item.shownName())) continue;
        bool have = false;
        {
            std::lock_guard guard(lock_);
            if (warmGen_ != generation) return false;
            auto it = table_.constFind(item.url);
            have = it != table_.constEnd() && valid(*it, item);
        }
        if (have) continue;
        batch.push_back({item.url, NameKeys(item.shownName())});
        if (batch.size() >= kBatch) {
            if (!storeIfCurrent(batch, generation)) return false;
            batch.clear();
        }
    }
    // With nothing left to store the generation is still compared, so true means that the run was
    // current at its end. The parameter hides the method of the same name, hence this->.
    return batch.isEmpty() ? generation == this->generation() : storeIfCurrent(batch, generation);
}

std::optional<QString> typeSelectText(const QString& characters, Qt::KeyboardModifiers modifiers,
                                      bool allowSpace, bool functionKey) {
    if (characters.isEmpty() || functionKey) return std::nullopt;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    // Counted in code points, so a character outside the basic plane, two QChars long, is still
    // one. An "e" followed by a combining accent passes whole; "ab" is refused.
    const QList<uint> scalars = characters.toUcs4();
    // One character: a first scalar plus combining marks at most.
    for (int i = 1; i < scalars.size(); ++i)
        if (!QChar::isMark(char32_t(scalars[i]))) return std::nullopt;
    const char32_t c = scalars.first();
    if (c == U' ') return allowSpace ? std::optional<QString>(QStringLiteral(" ")) : std::nullopt;
    // Control characters and function-key codes are not typing; the upper range takes in 0xF705,
    // which the icon grid's key table uses for F2.
    if (c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) return std::nullopt;
    if (QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c)) return characters;
    return std::nullopt;
}

namespace {
bool beginsWith(const NameKeys& k, const QString& text) {
    // Case matters here and the first key is lower case, so the text must be lower case already:
    // "R" does not match "readme".
    return k.lower.startsWith(text) || k.pinyin.startsWith(text) ||
           (!k.initials.isEmpty() && k.initials.startsWith(text));
}
}  // namespace

// The whole text is tried first, from the top and regardless of the current row. Failing that, one
// letter repeated steps through its matches: for apple, bear, bird and "bb", row 1 leads to 2, and
// row 2, with no match below, wraps back to 1.
std::optional<int> typeSelectRow(const QString& text, const QList<FileItem>& items, NameKeyCache& cache,
                                 std::optional<int> current, bool storeKeys) {
    if (text.isEmpty()) return std::nullopt;
    // One look at the cache for the whole walk; keys made here are stored
    // in one batch at the end.
    QHash<QByteArray, NameKeys> table = cache.snapshot();
    QVector<std::pair<QByteArray, NameKeys>> made;
    auto keysOf = [&](const FileItem& item) -> NameKeys {
        if (!hasNonASCII(item.shownName())) return NameKeys(item.shownName());
        if (auto it = table.constFind(item.url); it != table.constEnd() && valid(*it, item)) return *it;
        if (storeKeys) {
            NameKeys keys(item.shownName());
            made.push_back({item.url, keys});
            return keys;
        }
        // Without storeKeys nothing is transliterated during the walk; an uncached name then
        // matches by its own lower-case letters only.
        NameKeys quick;
        quick.lower = item.shownName().toLower();
        return quick;
    };
    auto search = [&]() -> std::optional<int> {
        for (int row = 0; row < items.size(); ++row)
            if (beginsWith(keysOf(items[row]), text)) return row;
        if (text.size() < 2) return std::nullopt;
        const QChar first = text.at(0);
        for (QChar c : text)
            if (c != first) return std::nullopt;
        const QString single(first);
        std::optional<int> top, below;
        for (int row = 0; row < items.size(); ++row) {
            if (!beginsWith(keysOf(items[row]), single)) continue;
            if (!top) top = row;
            // The first match below the current row settles it; top is kept for when there is
            // none.
            if (current && row > *current) {
                below = row;
                break;
            }
        }
        if (!current) return top;
        return below ? below : top;
    };
    const std::optional<int> found = search();
    table = {};  // the cache need not copy its table for the store below
    if (!made.isEmpty()) cache.store(made);
    return found;
}

// Any difference in length or in the url at some row means a reload, even for a mere reordering.
// With the same urls in the same order, only the rows whose items differ are listed: if just the
// second of three changed, changed holds 1.
ListDiff ListDiff::between(const QList<FileItem>& before, const QList<FileItem>& after) {
    if (before.size() != after.size()) return {Kind::reload, {}};
    ListDiff diff;
    // Lists that share their data are identical without a look at the rows.
    if (before.constData() == after.constData()) return diff;
    for (int i = 0; i < before.size(); ++i) {
        if (before[i].url != after[i].url) return {Kind::reload, {}};
        if (!(before[i] == after[i])) diff.changed.push_back(i);
    }
    if (!diff.changed.isEmpty()) diff.kind = Kind::rows;
    return diff;
}

int baseNameLength(const QString& name, bool isDirectory) {
    if (isDirectory) return int(name.size());
    const QString ext = FileLister::pathExtension(name);
    if (ext.isEmpty()) return int(name.size());
    // The extra 1 is the dot: "photo.jpg" gives 9 - 3 - 1 = 5. A name with nothing before the dot
    // counts in full.
    const int base = int(name.size() - ext.size() - 1);
    return base > 0 ? base : int(name.size());
}

std::optional<std::pair<QString, QString>> extensionChange(const QString& from, const QString& to,
                                                           bool isDirectory) {
    if (isDirectory) return std::nullopt;
    const QString a = FileLister::pathExtension(from), b = FileLister::pathExtension(to);
    // A change of case alone is no change, so "a.JPG" to "a.jpg" gives nothing. Adding or dropping
    // an extension does count, with an empty string on the side that has none.
    if (a.compare(b, Qt::CaseInsensitive) == 0) return std::nullopt;
    return std::pair{a, b};
}

}  // namespace brindlex
