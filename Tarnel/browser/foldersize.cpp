// SPDX-License-Identifier: GPL-3.0-or-later
// Folder-size walk, cache, gate and policy.
#include "browser/foldersize.h"

#include <algorithm>

#include "browser/pathkey.h"
#include "platform/defaults.h"
#include "platform/foldertree.h"
#include "platform/volumes.h"

namespace brindlex {

// Condenses a completed tree walk into byte and entry totals, and keeps such totals under path
// keys. In the cache one counter stamps each store and each hit, so the smallest stamps mark what
// to evict. The gate starts no thread: it counts places and queues callbacks, which run on
// whichever thread calls acquire() or release(). Cache and gate hold separate locks and never call
// each other.
std::optional<FolderMeasure> walkFolder(const QByteArray& folder, const std::function<bool()>& stop) {
    if (folder.isEmpty()) return std::nullopt;
    const platform::TreeWalk w =
        platform::measureTree(std::filesystem::path(folder.toStdString()), platform::Links::follow, stop);
    if (!w.complete()) return std::nullopt;
    return FolderMeasure{w.measure.logical, w.measure.allocated, w.measure.nonFolders};
}

bool canMeasure(const QByteArray& folder, const std::vector<platform::MountEntry>& table, bool networkAllowed) {
    if (networkAllowed) return true;
    return !platform::isNetworkPath(table, std::filesystem::path(folder.toStdString()));
}

bool canMeasure(const QByteArray& folder) {
    // An unset default counts as off; when it is on, the mount table is not read.
    const bool allowed = platform::Defaults::standard().boolean("folderSizeOnNetworkVolumes").value_or(false);
    if (allowed) return true;
    return canMeasure(folder, platform::readMountTable(), false);
}

FolderSizeCache& FolderSizeCache::shared() {
    static FolderSizeCache* cache = new FolderSizeCache;  // lives as long as the process
    return *cache;
}

std::optional<FolderMeasure> FolderSizeCache::lookup(const QByteArray& folder, Date modified) {
    return lookupKey(pathKey(folder), modified);
}

std::optional<FolderMeasure> FolderSizeCache::lookupKey(const QByteArray& key, Date modified) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = table_.find(key);
    if (it == table_.end() || it->modified != modified) return std::nullopt;
    it->tick = ++tick_;
    return it->measure;
}

void FolderSizeCache::store(const QByteArray& folder, Date modified, const FolderMeasure& measure) {
    const QByteArray key = pathKey(folder);
    std::lock_guard<std::mutex> g(lock_);
    // A known key has its entry replaced, whatever date it held, so the table grows only for a new
    // key.
    table_.insert(key, Entry{modified, measure, ++tick_});
    if (table_.size() <= limit) return;
    std::vector<std::pair<long long, QByteArray>> byTick;
    byTick.reserve(table_.size());
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) byTick.emplace_back(it->tick, it.key());
    const auto n = std::min<std::size_t>(evictCount, byTick.size());
    // Ticks are unique, so the pairs order by age alone. At 5001 entries the 500 smallest ticks
    // come to the front and are removed, leaving 4501, so the next 499 new keys need no eviction.
    std::partial_sort(byTick.begin(), byTick.begin() + static_cast<std::ptrdiff_t>(n), byTick.end());
    for (std::size_t i = 0; i < n; ++i) table_.remove(byTick[i].second);
}

int FolderSizeCache::count() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(table_.size());
}

bool FolderSizeCache::containsKey(const QByteArray& key) const {
    std::lock_guard<std::mutex> g(lock_);
    return table_.contains(key);
}

void FolderSizeGate::acquire(std::function<void()> admitted) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (running_ >= limit_) {
            waiters_.push_back(std::move(admitted));
            return;
        }
        ++running_;
        peak_ = std::max(peak_, running_);
    }
    // Runs after the lock is dropped, since the callback may call release(), which takes the same
    // non-recursive mutex.
    admitted();
}

void FolderSizeGate::release() {
    std::function<void()> next;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (waiters_.empty()) {
            if (running_ > 0) --running_;
            return;
        }
        // With a limit of 2, a third acquire() waits; the next release() hands it the place while
        // running_ stays 2, so no newcomer can overtake it.
        next = std::move(waiters_.front());
        waiters_.pop_front();  // the place passes straight on: running_ stays
    }
    next();
}

int FolderSizeGate::running() const {
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

int FolderSizeGate::waiting() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(waiters_.size());
}

int FolderSizeGate::peak() const {
    std::lock_guard<std::mutex> g(lock_);
    return peak_;
}

}  // namespace brindlex
