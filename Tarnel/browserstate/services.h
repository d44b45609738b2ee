// SPDX-License-Identifier: GPL-3.0-or-later
// The services the pane and window models call outside themselves, gathered
// behind small interfaces so that tests can hold a listing, fake a watcher or
// keep the app-state files in memory. `standard()` of each wires the real
// directory services.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <QVariant>

#include "browser/records.h"
#include "browser/store.h"

namespace platform {
class MountMonitor;
}

namespace brindlex {

// One folder watcher, owned by its pane. `cancel()` stops it and drops a
// pending change call; it may be called more than once. Releasing a watcher
// cancels it too.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    virtual void cancel() = 0;
    // True once the watched folder was deleted or moved away, so that a
    // folder made again at its path is not watched by it.
    virtual bool lost() const { return false; }
};

// What a pane's first listing of a folder depends on besides its services.
// The start lists (and watches) the first window's folder with these before
// the window exists (PaneState::startEarlyListing).
struct EarlyListingRequest {
    QByteArray folder;
    bool showHidden = false;
    bool showAllSizes = false;
    SortKey sortKey = SortKey::name;
    bool sortAsc = true;
    bool operator==(const EarlyListingRequest&) const = default;
};

// What a pane's listing needs besides the lister itself.
struct ListingServices {
    // Lists one folder; runs on the listing pool, may block. A listing that
    // comes without its tags (tagsLater) is shown first and its tags are
    // read right after (FileLister::readTags), on the same pool.
    using Lister = std::function<DirectoryListing(const QByteArray& folder, bool showHidden,
                                                  const std::function<bool()>& isCancelled)>;
    // Creates a watcher whose callback runs on the main thread 0.5 s after
    // the last change; absent when the folder cannot be opened. May run on
    // any thread.
    using WatcherFactory =
        std::function<std::unique_ptr<FolderWatch>(const QByteArray& folder, std::function<void()> onChange)>;

    Lister lister;
    WatcherFactory makeWatcher;
    // The free-space caption of the folder's volume ("" when unknown).
    std::function<QString(const QByteArray& folder)> freeSpaceCaption;
    // The nearest existing folder above a URL (at worst "/").
    std::function<QByteArray(const QByteArray& path)> nearestExistingAncestor;
    // The folder-size cache: the logical size measured for a path key while
    // the folder had the given modification date, renewing the entry.
    std::function<std::optional<std::int64_t>(const QByteArray& key, Date modified)> cachedFolderSize;

    static std::shared_ptr<const ListingServices> standard();
};

// The part of the app-state store that panes and windows use. Its records
// are the store's own: a folder's remembered sort and view mode
// (Store::FView) and one window's layout as saved in "session.json"
// (Store::Session).
class StateStore {
public:
    virtual ~StateStore() = default;
    virtual std::optional<Store::FView> folderView(const QByteArray& folder) = 0;
    virtual std::optional<QString> folderViewMode(const QByteArray& folder) = 0;
    virtual void setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder) = 0;
    virtual void setFolderViewMode(const QString& mode, const QByteArray& folder) = 0;
    virtual void recordVisit(const QByteArray& folder) = 0;
    virtual std::optional<Store::Session> session() = 0;
    // Replaces the stored session and writes "session.json".
    virtual void saveSession(const Store::Session& session) = 0;

    // The application's store over the base folder.
    static StateStore& shared();
};

// The state store over the application's Store (its "session.json",
// "folderviews.json" and "recents.json").
class AppStateStore : public StateStore {
public:
    explicit AppStateStore(Store& store) : store_(store) {}
    std::optional<Store::FView> folderView(const QByteArray& folder) override;
    std::optional<QString> folderViewMode(const QByteArray& folder) override;
    void setFolderSort(const QString& sortKey, bool ascending, const QByteArray& folder) override;
    void setFolderViewMode(const QString& mode, const QByteArray& folder) override;
    void recordVisit(const QByteArray& folder) override;
    std::optional<Store::Session> session() override;
    void saveSession(const Store::Session& session) override;

private:
    Store& store_;
};

// The window's outside world: volumes, permissions, usage events, the local
// model server and the content index.
struct WindowServices {
    std::function<QByteArray()> homeFolder;
    std::function<QList<QByteArray>()> mountedVolumes;
    std::function<bool()> hasFullDiskAccess;
    std::function<void(const QString& event, const QList<QPair<QString, QString>>& payload)> sendTelemetry;
    // Asks the Ollama server whether it answers; calls back on any thread.
    std::function<void(std::function<void(bool)> done)> probeOllama;
    // Records the answer process-wide; called on the main thread.
    std::function<void(bool reachable)> recordOllamaReachable;
    std::function<void()> startContentIndex;
    std::function<std::optional<bool>(const QString& key)> boolDefault;
    // Stores a Bool user default (unset: nothing is stored).
    std::function<void(const QString& key, bool value)> setBoolDefault;
    // Hands a file to its default application (the result is not looked at).
    std::function<bool(const QByteArray& path)> openFile;
    // Unmounts a volume (blocking, on a pool thread); unset: GIO with the
    // udisksctl and gio fallbacks.
    std::function<bool(const QByteArray& volumeRoot)> unmountVolume;
    // The icon for an icon-cache key (a QIcon in a QVariant).
    std::function<QVariant(const QString& key, const QByteArray& path, bool isFolder)> makeIcon;

    static std::shared_ptr<const WindowServices> standard();
};

// Volume mount and unmount events of the process, on the main thread: the
// mount table is watched, and each volume that appears or goes away is
// announced once. Panes and windows listen. First used on the main thread.
// GIO's network mounts (the gvfs shares) are asked on a worker, since the
// first question starts gvfs's helpers over D-Bus: they join the volumes
// when the answer comes back, announced like any other volume.
class VolumeEvents : public QObject {
    Q_OBJECT
public:
    static VolumeEvents& instance();
    ~VolumeEvents() override;
    // The mount points of the volumes a user sees, "/" first.
    // gvfs shares (GIO's network mounts) follow the mount table's volumes.
    // Asks GIO and waits for it: never on the GUI thread.
    static QList<QByteArray> shownMountPoints();
    // The same without waiting: the mount table now, then the shares of
    // the last answer.
    QList<QByteArray> shown() const;
    // Compares the mount table with the last one seen and announces the
    // differences, then asks for the shares again (the monitor calls it;
    // tests may too).
    void rescan();
    // Where the shares are asked (tests); unset: GIO's network mounts.
    static void setShareLister(std::function<QList<QByteArray>()> lister);

signals:
    void didMount(const QByteArray& volumePath);
    // An empty path means the volume is not known.
    void didUnmount(const QByteArray& volumePath);
    // The mount points of the mount table changed, shown volumes or not.
    void mountTableChanged();

private:
    VolumeEvents();
    void announce(const QList<QByteArray>& now);
    void askShares();
    QList<QByteArray> known_;
    QList<QByteArray> shares_;  // of the last answer
    std::vector<std::string> table_;  // every mount point, in table order
    std::unique_ptr<platform::MountMonitor> monitor_;
};

// Keeps one signal connection alive; releasing it disconnects.
class NotificationToken {
public:
    explicit NotificationToken(QMetaObject::Connection c) : connection_(std::move(c)) {}
    ~NotificationToken() { QObject::disconnect(connection_); }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;

private:
    QMetaObject::Connection connection_;
};

}  // namespace brindlex
