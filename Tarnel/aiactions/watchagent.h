// SPDX-License-Identifier: GPL-3.0-or-later
// The watch agent: watches a short list of folders (Downloads and Desktop
// by default) and, when a file lands in one of them, reads it on the
// machine, asks the document-kind recogniser what it is and prepares a name
// under the user's naming template. Nothing is renamed by itself: the
// user accepts (apply) or ignores (dismiss) each suggestion in the tray
// popover.
//
// Design notes:
//  1. One TreeWatcher per folder, leaving out this process's own changes;
//     its batches come to the main thread as queued calls. Its first walk
//     is the listing of the folders: what already lies there gets nothing.
//  2. Settling: a file is looked at once no modify or close-write event has
//     come for 2 s and its stamp (identity, size, mtime) is the same at both
//     ends of that wait; each change restarts the wait. Only then does
//     `seen` take its path: a file still being written is never read half.
//     Only regular files pass (no links, FIFOs, sockets). The wait counts
//     from when the watcher read the event, not from when its batch came:
//     the watcher holds all but the first event of a burst for its latency,
//     and the files of a burst would otherwise settle that much late.
//  3. Extraction and recognition run on a worker; the proposal stands only
//     when the file's stamp is the one of settling after the read.
//  4. apply lstats first: a file that changed since the suggestion is not
//     moved; the suggestion goes and the file settles again. The move is an
//     exclusive rename inside the source's folder: a name taken meanwhile
//     gives the next free one.
// All state is the main thread's; the clock is injectable for tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "ai/cache/scenariocache.h"
#include "platform/fs.h"
#include "platform/fswatch.h"

namespace platform {
class Defaults;
}

namespace brindlex {

class WatchAgent : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettle{2000};

    // What a file was when it settled.
    struct Stamp {
        platform::FileIdentity identity;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        unsigned mode = 0;
        bool operator==(const Stamp&) const = default;
    };

    struct Item {
        QUuid id;
        QByteArray url;
        QString oldName;
        QString newName;
        QString recognized;
        QString kind;
        QString kindLabel;
        std::optional<QString> lastError;
        Stamp stamp;
        // Equal when the file and the proposed name are.
        bool operator==(const Item& o) const { return url == o.url && newName == o.newName; }
    };

    struct Options {
        // The monotonic clock of settling; default: steady_clock.
        std::function<Clock::time_point()> now;
        // Path, model, allowDownload, stop -> the analysis; on a worker.
        // Default: the standard analysis of the windows' caches.
        ScenarioCache::Compute analyze;
        // Runs a job on a worker; default: a pool of the agent's own.
        std::function<void(std::function<void()>)> runInBackground;
        // Default: the standard defaults.
        platform::Defaults* defaults = nullptr;
        // The watchers' coalescing latency.
        std::chrono::milliseconds latency{1000};
        // Whether a timer drives settle steps (tests with a fake clock call
        // tick() themselves).
        bool settleTimer = true;
    };

    static WatchAgent& shared();
    explicit WatchAgent(Options options, QObject* parent = nullptr);
    ~WatchAgent() override;

    // The folders to watch that exist: "watchedFolderPaths" in stored
    // order, else the two default folders.
    static QList<QByteArray> watchedFolders(const platform::Defaults& defaults);
    QList<QByteArray> watchedFolders() const;
    // The XDG download and desktop folders, without an existence test.
    static QList<QByteArray> defaultFolderPaths();
    // Adds a folder to "watchedFolderPaths" (restarting when enabled); false
    // for a path that is not UTF-8 (the list holds text, which would name
    // another folder) and for one already listed.
    bool addFolder(const QByteArray& folder);
    void removeFolder(const QByteArray& folder);
    bool enabled() const;  // "agentEnabled"
    void setEnabled(bool on);  // writes it, then start() or stop()

    void start();
    void stop();
    bool running() const { return !watchers_.empty(); }
    // Folders that could not be watched (no watches left, no inotify).
    std::size_t unwatchedFolders() const;

    const QList<Item>& pending() const { return pending_; }
    void apply(const Item& item);
    void dismiss(const QUuid& id);

    // One settle step: the files whose wait is over are looked at.
    void tick();
    // The watchers' batches, as they reach the main thread.
    void handleEvents(const std::vector<platform::TreeWatcher::Event>& batch);
    // For tests: files waiting to settle, proposals under way.
    std::size_t settlingCount() const { return settling_.size(); }
    std::size_t runningProposals() const { return proposing_; }
    bool hasSeen(const QByteArray& path) const { return seen_.count(path) != 0; }
    // For tests: suggestions as if they had been proposed.
    void setPendingForTesting(QList<Item> items) { setPending(std::move(items)); }

signals:
    void pendingChanged();
    // The watched folders or the unwatched count changed.
    void watchingChanged();

private:
    struct Settling {
        Clock::time_point deadline;
        std::optional<Stamp> stamp;
    };
    Clock::time_point now() const;
    // When the watcher read the event, on the settling clock.
    Clock::time_point eventTime(const platform::TreeWatcher::Event& event) const;
    // The end of a wait that began at `from`.
    Clock::time_point settleDeadline(Clock::time_point from) const;
    void beginSettling(const QByteArray& path, Clock::time_point from);
    // Sets the timer to the earliest deadline (with settleTimer).
    void scheduleTick();
    void propose(const QByteArray& path, const Stamp& stamp);
    void finishProposal(const QByteArray& path, const Stamp& stamp, const std::optional<Stamp>& after,
                        const std::optional<ScenarioAnalysis>& analysis);
    void setPending(QList<Item> items);
    void updateBadge();
    platform::Defaults& defaults() const;

    Options options_;
    QList<Item> pending_;
    std::vector<std::unique_ptr<platform::TreeWatcher>> watchers_;
    std::size_t failedFolders_ = 0;
    std::set<QByteArray> seen_;
    std::map<QByteArray, Settling> settling_;
    std::size_t proposing_ = 0;
    QTimer timer_;
    std::shared_ptr<bool> alive_;
};

// The stamp of what is at `path` now (lstat); none when nothing is.
std::optional<WatchAgent::Stamp> watchStamp(const QByteArray& path);

}  // namespace brindlex
