// SPDX-License-Identifier: GPL-3.0-or-later
// Folder-size walk, cache, gate and policy.
#include "browser/foldersize.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/pathkey.h"
#include "platform/defaults.h"
#include "platform/volumes.h"

namespace brindlex {

std::optional<FolderMeasure> walkFolder(const QByteArray& folder, const std::function<bool()>& stop) {
    if (folder.isEmpty()) return std::nullopt;
    // The folder must be a directory that can be opened for reading.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::close(fd);

    QByteArray root = folder;
    char* argv[] = {root.data(), nullptr};
    FTS* fts = ::fts_open(argv, FTS_PHYSICAL | FTS_XDEV | FTS_NOCHDIR, nullptr);
    if (!fts) return std::nullopt;

    FolderMeasure m;
    long long seen = 0;
    bool stopped = false;
    bool failed = false;
    while (FTSENT* e = ::fts_read(fts)) {
        if (e->fts_level == 0) {
            // The folder itself is no entry of its own walk.
            if (e->fts_info == FTS_DNR || e->fts_info == FTS_ERR || e->fts_info == FTS_NS) {
                failed = true;
                break;
            }
            continue;
        }
        // A folder seen again after its contents, or again because its
        // contents cannot be read (it was counted when first met).
        if (e->fts_info == FTS_DP || e->fts_info == FTS_DNR) continue;
        if (e->fts_info == FTS_ERR) continue;
        if ((seen + 1) % 64 == 0 && stop && stop()) {
            stopped = true;
            break;
        }
        ++seen;
        switch (e->fts_info) {
        case FTS_D:
        case FTS_DC:
            m.allocated += static_cast<std::int64_t>(e->fts_statp->st_blocks) * 512;
            break;
        case FTS_NS:  // its values could not be read: a non-directory of 0 bytes
            m.fileCount += 1;
            break;
        default:
            m.allocated += static_cast<std::int64_t>(e->fts_statp->st_blocks) * 512;
            m.logical += static_cast<std::int64_t>(e->fts_statp->st_size);
            m.fileCount += 1;
            break;
        }
    }
    ::fts_close(fts);
    if (failed || stopped) return std::nullopt;
    if (stop && stop()) return std::nullopt;
    return m;
}

bool canMeasure(const QByteArray& folder, const std::vector<platform::MountEntry>& table, bool networkAllowed) {
    if (networkAllowed) return true;
    return !platform::isNetworkPath(table, std::filesystem::path(folder.toStdString()));
}

bool canMeasure(const QByteArray& folder) {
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
    table_.insert(key, Entry{modified, measure, ++tick_});
    if (table_.size() <= limit) return;
    std::vector<std::pair<long long, QByteArray>> byTick;
    byTick.reserve(table_.size());
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) byTick.emplace_back(it->tick, it.key());
    const auto n = std::min<std::size_t>(evictCount, byTick.size());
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
