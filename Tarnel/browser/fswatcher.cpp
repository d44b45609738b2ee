// SPDX-License-Identifier: GPL-3.0-or-later
// FSWatcher over the inotify folder watcher: the debounced call arrives on
// the reader thread and is handed to the main thread with a queued call that
// checks the watcher's `alive` flag there, so a cancelled watcher never calls.
#include "browser/fswatcher.h"

#include <atomic>

#include "common/mainthread.h"
#include "platform/fswatch.h"

namespace brindlex {

// What the reader thread and the queued calls share with the watcher.
struct FSWatcher::Shared {
    std::function<void()> onChange;
    std::atomic<bool> alive{true};
};

std::unique_ptr<FSWatcher> FSWatcher::make(const QByteArray& folder, std::function<void()> onChange) {
    auto w = std::unique_ptr<FSWatcher>(new FSWatcher());
    w->folder_ = folder;
    w->shared_ = std::make_shared<Shared>();
    w->shared_->onChange = std::move(onChange);
    std::weak_ptr<Shared> weak = w->shared_;
    w->watch_ = platform::FolderWatcher::start(
        std::filesystem::path(folder.toStdString()),
        [weak] {
            auto s = weak.lock();
            if (!s || !s->alive.load()) return;
            postToMain([s] {
                if (s->alive.load() && s->onChange) s->onChange();
            });
        },
        std::chrono::milliseconds(kDebounceMs));
    if (!w->watch_) return nullptr;
    return w;
}

FSWatcher::~FSWatcher() { cancel(); }

void FSWatcher::cancel() {
    if (shared_) shared_->alive.store(false);
    if (watch_) watch_->cancel();
}

bool FSWatcher::isLost() const { return watch_ && watch_->lost(); }

bool FSWatcher::isCancelled() const { return !shared_ || !shared_->alive.load(); }

}  // namespace brindlex
