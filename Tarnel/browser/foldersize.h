// SPDX-License-Identifier: GPL-3.0-or-later
// Folder sizes below the service: the measure of one walk, the walk itself,
// the process-wide cache of measures and the gate that rations walks.
//
//  - walkFolder() is platform::measureTree: it stays on the folder's own
//    mount and never follows a link below it, so a mount below the folder (a
//    tmpfs, a network share, /proc below "/") is one entry, not entered.
//    logical = st_size of every entry that is not a directory, allocated =
//    st_blocks * 512 of every entry, directories included; the folder itself
//    is no entry. A subfolder that cannot be read is counted as an entry and
//    its contents are skipped.
//  - FolderSizeCache: measures by path key, valid only for the modification
//    date they were taken at; at most 5000 entries, the 500 least recently
//    stored or hit go when a store makes 5001. Any thread, one lock.
//  - FolderSizeGate: at most `limit` walks admitted at once; callers wait in
//    arrival order and a place passes straight from a releaser to the oldest
//    waiter. Any thread.
//  - canMeasure(): network volumes only when "folderSizeOnNetworkVolumes" is
//    on; locality comes from the mount table, never from a call on the path.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QHash>

#include "browser/records.h"

namespace platform {
struct MountEntry;
}

namespace brindlex {

// The size of a folder's contents.
struct FolderMeasure {
    std::int64_t logical = 0;    // sum of st_size of the entries that are not directories
    std::int64_t allocated = 0;  // sum of st_blocks * 512 of all entries
    std::int64_t fileCount = 0;  // number of entries that are not directories
    bool operator==(const FolderMeasure&) const = default;
};

// Walks the folder (see the file comment). `stop` is asked before the walk,
// every 64 entries and once at the end; a true answer ends the walk without a measure. Absent
// also when the folder cannot be opened or read. Blocks: never on the main
// thread.
std::optional<FolderMeasure> walkFolder(const QByteArray& folder, const std::function<bool()>& stop = {});

// Whether a folder may be measured: always when `networkAllowed`, else when
// it does not lie on a network volume of the mount table.
bool canMeasure(const QByteArray& folder, const std::vector<platform::MountEntry>& table, bool networkAllowed);
// The same with the live mount table and the user default
// "folderSizeOnNetworkVolumes".
bool canMeasure(const QByteArray& folder);

class FolderSizeCache {
public:
    struct Entry {
        Date modified;
        FolderMeasure measure;
        long long tick = 0;
    };
    static constexpr int limit = 5000;
    static constexpr int evictCount = 500;

    // The process-wide cache.
    static FolderSizeCache& shared();
    FolderSizeCache() = default;

    // The measure stored for the folder with exactly that date; a hit renews
    // the entry. An entry with another date stays untouched.
    std::optional<FolderMeasure> lookup(const QByteArray& folder, Date modified);
    // By a path key the caller already computed.
    std::optional<FolderMeasure> lookupKey(const QByteArray& key, Date modified);
    void store(const QByteArray& folder, Date modified, const FolderMeasure& measure);

    int count() const;
    bool containsKey(const QByteArray& key) const;

private:
    mutable std::mutex lock_;
    QHash<QByteArray, Entry> table_;
    long long tick_ = 0;
};

class FolderSizeGate {
public:
    explicit FolderSizeGate(int limit = 2) : limit_(limit) {}
    // Runs `admitted` once the caller holds a place: at once on this thread
    // when one is free, else on the thread whose release() passes it one.
    // A caller that no longer wants to walk still gets its place and must
    // give it back with release().
    void acquire(std::function<void()> admitted);
    // Gives one place back; exactly once per admitted acquire().
    void release();

    int running() const;
    int waiting() const;
    int peak() const;
    int limit() const { return limit_; }

private:
    mutable std::mutex lock_;
    const int limit_;
    int running_ = 0;
    int peak_ = 0;
    std::deque<std::function<void()>> waiters_;
};

}  // namespace brindlex
