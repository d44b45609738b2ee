// SPDX-License-Identifier: GPL-3.0-or-later
// SidebarModel: what the sidebar shows that needs the file system — which
// favourites and recent folders exist, the cloud folders and the volumes'
// names — gathered off the main thread into a SidebarSnapshot. At most one
// build runs per model; requests during a build merge into one more build.
// A path on a network mount is never stat'ed: it counts as existing while its
// mount is listed, so one dead share cannot hold a build (and every later
// refresh) for good. A volume is named by GIO's mount name, else (a share)
// by its folder or (a local volume) by its label; GIO is asked on its own
// thread with a deadline, and never about "/", which keeps the sidebar's
// own name unless it has a label.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/volumes.h"

namespace brindlex {

class Store;

enum class SidebarSection { favorites, recents, collab, cloud, locations, tags };
QString rawValue(SidebarSection section);
// Exact raw values only.
std::optional<SidebarSection> sidebarSectionFromRaw(const QString& raw);
const QList<SidebarSection>& allSidebarSections();

struct SidebarSnapshot {
    QList<QByteArray> recents;            // at most eight existing recent folders, best first
    std::optional<QByteArray> iCloud;     // the iCloud Drive folder, when it exists
    QList<QByteArray> cloudDrives;        // cloud-storage folders, by name
    QSet<QString> existingFavorites;      // favourite paths as stored that exist
    QMap<QByteArray, QString> volumeNames;  // volume name by mount point
    bool operator==(const SidebarSnapshot&) const = default;
};

// What a build looks at, so that tests can count and steer it.
struct SidebarProbe {
    std::vector<platform::MountEntry> mounts;
    // Something exists at the path (links followed).
    std::function<bool(const QByteArray& path)> exists;
    // A local volume's label; absent when it has none.
    std::function<std::optional<QString>(const QByteArray& mountPoint)> localVolumeName;
    // GIO's mount names by folder; asked once per build that has volumes.
    // Empty when GIO is not there or does not answer in time.
    std::function<QMap<QByteArray, QString>()> mountNames;
    // The folders in a folder with whether each is a folder; absent on failure.
    std::function<std::optional<QList<std::pair<QByteArray, bool>>>(const QByteArray& folder)> listFolder;
    // The live mount table and file system.
    static SidebarProbe standard();
};

// Builds a snapshot; off the main thread.
SidebarSnapshot makeSidebarSnapshot(const QStringList& favorites, const QStringList& recents,
                                    const QList<QByteArray>& volumes, const QByteArray& home, int recentLimit,
                                    const SidebarProbe& probe);

class SidebarModel : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QStringList favorites;
        QStringList recents;
        QList<QByteArray> volumes;
        QByteArray home;
    };
    // Runs a build; any thread. The default reads the live system.
    using Builder = std::function<SidebarSnapshot(const Inputs&)>;

    explicit SidebarModel(Builder builder = {}, QObject* parent = nullptr);

    const SidebarSnapshot& snapshot() const { return snapshot_; }
    bool loaded() const { return loaded_; }
    bool refreshing() const { return refreshing_; }
    bool pending() const { return pending_; }
    std::optional<QString> volumeName(const QByteArray& volume) const;

    // Starts a build over the store's favourites and recents, or marks one
    // more build while one runs.
    void refresh(Store& store, const QList<QByteArray>& volumes);
    // The main-thread end of a build.
    void apply(const SidebarSnapshot& snapshot, Store* store, const QList<QByteArray>& volumes);

    static constexpr int recentLimit = 8;

signals:
    void snapshotChanged();
    void loadedChanged();

private:
    Builder builder_;
    SidebarSnapshot snapshot_;
    bool loaded_ = false;
    bool refreshing_ = false;
    bool pending_ = false;
};

}  // namespace brindlex
