// SPDX-License-Identifier: GPL-3.0-or-later
// Folder-size walk, cache, gate and policy.
#include "browser/foldersize.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/pathkey.h"
#include "platform/defaults.h"
#include "platform/volumes.h"

namespace brindlex {

namespace {

// One walk below a folder through descriptors: each subfolder is opened
// relative to its parent (O_NOFOLLOW), so no path is looked up twice, no
// link is followed, and the process's working folder is never changed.
struct Walker {
    dev_t device;
    const std::function<bool()>& stop;
    FolderMeasure m;
    long long seen = 0;
    bool stopped = false;
    // The inodes of the folders being walked, root first: a folder met again
    // below itself (a bind mount of an ancestor) is not entered twice.
    std::vector<ino_t> path;

    // Walks the open folder `fd` (taken over and closed here).
    void walk(int fd) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (!stopped) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) break;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if ((seen + 1) % 64 == 0 && stop && stop()) {
                stopped = true;
                break;
            }
            ++seen;
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                m.fileCount += 1;  // its values cannot be read: a non-directory of 0 bytes
                continue;
            }
            m.allocated += static_cast<std::int64_t>(st.st_blocks) * 512;
            if (!S_ISDIR(st.st_mode)) {
                m.logical += static_cast<std::int64_t>(st.st_size);
                m.fileCount += 1;
                continue;
            }
            if (st.st_dev != device) continue;  // another file system mounted here: not entered
            if (std::find(path.begin(), path.end(), st.st_ino) != path.end()) continue;
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;  // an unreadable subfolder is skipped
            path.push_back(st.st_ino);
            walk(sub);
            path.pop_back();
        }
        ::closedir(dir);
    }
};

}  // namespace

std::optional<FolderMeasure> walkFolder(const QByteArray& folder, const std::function<bool()>& stop) {
    if (folder.isEmpty()) return std::nullopt;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    Walker w{st.st_dev, stop, {}, 0, false, {st.st_ino}};
    w.walk(fd);
    if (w.stopped) return std::nullopt;
    if (stop && stop()) return std::nullopt;
    return w.m;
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
