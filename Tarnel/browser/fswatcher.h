// SPDX-License-Identifier: GPL-3.0-or-later
// FSWatcher: watches one folder and tells its owner, on the main thread, that
// the folder's entries changed (also an entry's attributes, such as the tags
// another program set), once the changes have paused for 0.5 s (one
// call per burst). Each pane keeps at most one, for the folder it shows; the
// listing pipeline replaces it whenever the pane's folder changes and re-lists
// when it calls back. A rename or deletion of the folder itself counts as a
// change like any other; the re-listing finds out what happened. The watcher
// of the user's Trash (trashPath()) watches every trash its listing shows,
// and the volumes where one of ours may yet be made.
//
// Invariants:
//  - make() may run on any thread; cancel() and destruction happen on the
//    main thread (the owner's);
//  - after cancel() returns (or the watcher is destroyed), onChange is never
//    called again, not even for a call already on its way to the main thread;
//  - the kernel watch is removed exactly once, by cancel() (the destructor
//    cancels); two watchers of one folder are independent.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>

#include "platform/fswatch.h"

namespace brindlex {

// The watcher of one pane's folder (see the file comment).
class FSWatcher {
public:
    static constexpr int kDebounceMs = 500;

    // A watcher for the folder, or null when it cannot be watched (missing,
    // not a folder, no permission); no error is reported.
    static std::unique_ptr<FSWatcher> make(const QByteArray& folder, std::function<void()> onChange);
    ~FSWatcher();

    // Stops watching and drops a pending call. May be called more than once.
    void cancel();
    bool isCancelled() const;
    // True once the folder was deleted, moved away or unmounted: the watch no
    // longer sees what is at the path (a folder made again there is new).
    // For the Trash, also once a trash was made on a volume that had none.
    bool isLost() const;
    const QByteArray& folder() const { return folder_; }

    FSWatcher(const FSWatcher&) = delete;
    FSWatcher& operator=(const FSWatcher&) = delete;

private:
    FSWatcher() = default;
    struct Shared;
    // The call of every watch of one watcher: handed to the main thread.
    static std::function<void()> notifier(const std::weak_ptr<Shared>& weak);
    QByteArray folder_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<platform::FolderWatcher>> watches_;
    std::vector<platform::Inotify::Watch> arrivals_;  // where a trash may be made
};

}  // namespace brindlex
