// SPDX-License-Identifier: GPL-3.0-or-later
// FSWatcher over the inotify folder watcher: the debounced call arrives on
// the reader thread and is handed to the main thread with a queued call that
// checks the watcher's `alive` flag there, so a cancelled watcher never calls.
//
// The user's Trash is every trash the listing shows, so its watcher watches
// the files/ folder of each, and on each local volume of the mount table
// (not the home trash's) that holds none of ours yet the folder where one
// would be made (the volume's top folder, and its .Trash); once one is made
// there, the watcher counts as lost, so the pane watches again, that trash
// included.
#include "browser/fswatcher.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "browser/pathutil.h"
#include "common/display.h"
#include "common/mainthread.h"
#include "platform/fs.h"
#include "platform/fswatch.h"
#include "platform/trash.h"
#include "platform/volumes.h"

namespace brindlex {

// What the reader thread and the queued calls share with the watcher.
struct FSWatcher::Shared {
    std::function<void()> onChange;
    std::atomic<bool> alive{true};
    std::atomic<bool> placesChanged{false};  // a trash was made where none was
};

std::function<void()> FSWatcher::notifier(const std::weak_ptr<Shared>& weak) {
    return [weak] {
        auto s = weak.lock();
        if (!s || !s->alive.load()) return;
        postToMain([s] {
            if (s->alive.load() && s->onChange) s->onChange();
        });
    };
}

std::unique_ptr<FSWatcher> FSWatcher::make(const QByteArray& folder, std::function<void()> onChange) {
    auto w = std::unique_ptr<FSWatcher>(new FSWatcher());
    w->folder_ = folder;
    w->shared_ = std::make_shared<Shared>();
    w->shared_->onChange = std::move(onChange);
    const std::weak_ptr<Shared> weak = w->shared_;
    const auto debounce = std::chrono::milliseconds(kDebounceMs);
    if (standardizedPath(folder) != trashPath()) {
        auto watch = platform::FolderWatcher::start(std::filesystem::path(folder.toStdString()), notifier(weak), debounce);
        if (!watch) return nullptr;
        w->watches_.push_back(std::move(watch));
        return w;
    }

    platform::mkdirs(platform::homeTrash().files(), 0700);  // as the listing does
    for (const platform::TrashFolder& t : platform::existingTrashes())
        if (auto watch = platform::FolderWatcher::start(t.files(), notifier(weak), debounce))
            w->watches_.push_back(std::move(watch));
    if (w->watches_.empty()) return nullptr;

    struct stat home {};
    const bool homeKnown = ::stat(platform::homeTrash().root.c_str(), &home) == 0;
    std::set<std::filesystem::path> watched;
    for (const platform::MountEntry& m : platform::readMountTable()) {
        // Never a call on a network mount (it can block), nor on a pseudo
        // file system; the home trash's volume keeps its items at home.
        if (platform::isPseudoFileSystem(m.fsType) || platform::isNetworkFileSystem(m.fsType)) continue;
        if (homeKnown && m.device == static_cast<std::uint64_t>(home.st_dev)) continue;
        std::vector<platform::TrashFolder> places = platform::trashPlacesOf(m.mountPoint);
        if (std::any_of(places.begin(), places.end(), platform::isOwnTrash)) continue;
        for (const platform::TrashFolder& place : places) {
            const std::filesystem::path where = place.root.parent_path();
            if (!watched.insert(where).second) continue;
            auto call = notifier(weak);
            platform::Inotify::Watch arrival = platform::Inotify::shared().add(
                where, IN_CREATE | IN_MOVED_TO, IN_ONLYDIR,
                [weak, places, call](std::uint32_t, const std::string&) {
                    if (!std::any_of(places.begin(), places.end(), platform::isOwnTrash)) return;
                    if (auto s = weak.lock()) s->placesChanged.store(true);
                    call();
                },
                debounce);
            if (arrival) w->arrivals_.push_back(arrival);
        }
    }
    return w;
}

FSWatcher::~FSWatcher() { cancel(); }

void FSWatcher::cancel() {
    if (shared_) shared_->alive.store(false);
    for (auto& watch : watches_) watch->cancel();
    for (const platform::Inotify::Watch& arrival : arrivals_) platform::Inotify::shared().remove(arrival);
    arrivals_.clear();
}

bool FSWatcher::isLost() const {
    if (shared_ && shared_->placesChanged.load()) return true;
    return std::any_of(watches_.begin(), watches_.end(), [](const auto& watch) { return watch->lost(); });
}

bool FSWatcher::isCancelled() const { return !shared_ || !shared_->alive.load(); }

}  // namespace brindlex
