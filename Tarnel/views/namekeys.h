// SPDX-License-Identifier: GPL-3.0-or-later
// Name keys and type-select: the three lower-case keys by which a typed
// prefix finds a file (its name, the Latin transliteration of its name, for
// Chinese names pinyin, and the initials of that transliteration), a
// lock-guarded cache of them warmed in the background, the rule that picks a
// row for the typed text, the comparison of two successive listings, and the
// two small name rules of inline rename.
//
// Invariants:
//  - ASCII names never enter the cache and are never transliterated;
//  - the cache holds at most 100000 entries (it is emptied when a store would
//    pass that size);
//  - a warm-up belongs to the generation it was given when it was scheduled;
//    it stores nothing once a newer generation exists, whichever of two
//    warm-ups started running first, and it never raises the generation;
//  - no transliteration runs while the lock is held.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include "browser/records.h"

namespace brindlex {

// True when the UTF-8 form of the name holds a byte of 0x80 or more.
bool hasNonASCII(const QString& name);

struct NameKeys {
    QString lower;     // the name lower-cased
    QString pinyin;    // non-ASCII: transliteration without spaces; ASCII: lower
    QString initials;  // non-ASCII: first letter of each transliterated word; ASCII: empty
    NameKeys() = default;
    explicit NameKeys(const QString& name);
    bool operator==(const NameKeys&) const = default;
};

// Name keys by item path, shared by the main thread and one warm-up.
class NameKeyCache {
public:
    static constexpr int kCapacity = 100000;
    static constexpr int kBatch = 512;

    // The valid keys of an item: cached, and made for its current name.
    std::optional<NameKeys> cachedKeys(const FileItem& item) const;
    void store(const QVector<std::pair<QByteArray, NameKeys>>& batch);
    // Items with a non-ASCII name and no valid keys, counted up to limit + 1.
    int missingCount(const QList<FileItem>& items, int limit) const;

    // Takes a new warm-up generation (the table does it when it schedules one).
    long long beginWarmup();
    // Fills the cache for the items while `generation` is the newest one;
    // meant for a background thread. Returns false when it was superseded.
    bool warm(const QList<FileItem>& items, long long generation);

    long long generation() const;
    int count() const;
    // The table as it is now (shared, not copied): lookups without the lock.
    QHash<QByteArray, NameKeys> snapshot() const;

private:
    // Stores the batch only while `generation` is still the newest.
    bool storeIfCurrent(const QVector<std::pair<QByteArray, NameKeys>>& batch, long long generation);
    void storeLocked(const QVector<std::pair<QByteArray, NameKeys>>& batch);

    mutable std::mutex lock_;
    QHash<QByteArray, NameKeys> table_;
    long long warmGen_ = 0;
};

// What has been typed in the current burst.
struct TypeSelectBuffer {
    QString text;                 // lower-cased
    double last = -1e300;         // seconds of the last typed character
    static constexpr double kBurst = 1.0;
    bool inBurst(double now) const { return !text.isEmpty() && now - last <= kBurst; }
};

// Modifier bits the key filter looks at (Qt::KeyboardModifiers values).
// A key typed with Control, Alt or Meta held, or a function key, never
// types a name.
std::optional<QString> typeSelectText(const QString& characters, Qt::KeyboardModifiers modifiers,
                                      bool allowSpace, bool functionKey = false);

// The row whose name begins with the text (already lower-cased); a repeated
// single character cycles through the rows beginning with it, after
// `current`. With `storeKeys` keys computed here are stored; without, a
// non-ASCII name is matched by its lower-case form only.
std::optional<int> typeSelectRow(const QString& text, const QList<FileItem>& items, NameKeyCache& cache,
                                 std::optional<int> current, bool storeKeys);

// How a new listing differs from the shown one.
struct ListDiff {
    enum class Kind { rows, identical, reload };
    Kind kind = Kind::identical;
    QList<int> changed;  // for rows: ascending positions whose items changed
    static ListDiff between(const QList<FileItem>& before, const QList<FileItem>& after);
    bool operator==(const ListDiff&) const = default;
};

// The part of a name pre-selected for renaming: from 0, in UTF-16 units.
int baseNameLength(const QString& name, bool isDirectory);
// (old extension, new extension) when renaming changes the extension
// (compared without case); none for folders.
std::optional<std::pair<QString, QString>> extensionChange(const QString& from, const QString& to,
                                                           bool isDirectory);

}  // namespace brindlex
