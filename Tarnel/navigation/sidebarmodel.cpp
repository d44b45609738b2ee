// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's snapshot of the file system.
#include "navigation/sidebarmodel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <QCollator>
#include <QFile>
#include <QThreadPool>

#include "browser/store.h"
#include "browserstate/listingorder.h"
#include "common/mainthread.h"
#include "navigation/pathentry.h"
#include "platform/dirlist.h"
#include "platform/netmount.h"
#include "platform/xdgpaths.h"

namespace brindlex {

namespace {

// Gathers which favourites and recents exist, the cloud folders and the volume names into one
// snapshot, off the main thread. SidebarModel::refresh copies its inputs from the store and runs
// the builder on the navigation pool; the result returns through postToMain to apply, which stores
// it and signals changes. The builder reaches the file system through the SidebarProbe functions
// and its mount table, so a probe with other functions gives a snapshot without touching the disk.
// One refresh runs at a time, and requests made meanwhile collapse into one further run.
constexpr auto kGioDeadline = std::chrono::seconds(1);

std::filesystem::path fsPath(const QByteArray& p) { return std::filesystem::path(p.toStdString()); }

// Trailing slashes go first, so "/media/usb/" gives "usb". The root keeps its single slash in the
// loop and gives an empty name.
QByteArray lastComponent(const QByteArray& path) {
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}

// Whether the path lies on a mount that holds network shares; such a path
// counts as existing while a mount other than "/" holds it.
std::optional<bool> networkExistence(const SidebarProbe& probe, const QByteArray& path) {
    // Null means the path is not on the network and the caller has to probe it; a value is the
    // final answer, reached from the mount table alone.
    if (!platform::isNetworkPath(probe.mounts, fsPath(path))) return std::nullopt;
    const auto mount = platform::mountContaining(probe.mounts, fsPath(path));
    return mount && mount->mountPoint != "/";
}

// Network paths are answered before probe.exists is reached, because a stat on a share that does
// not respond could block this pool thread.
bool existsAt(const SidebarProbe& probe, const QByteArray& path) {
    if (const auto network = networkExistence(probe, path)) return *network;
    return probe.exists(path);
}

}  // namespace

QString rawValue(SidebarSection s) {
    switch (s) {
    case SidebarSection::favorites: return QStringLiteral("favorites");
    case SidebarSection::recents: return QStringLiteral("recents");
    case SidebarSection::collab: return QStringLiteral("collab");
    case SidebarSection::cloud: return QStringLiteral("cloud");
    case SidebarSection::locations: return QStringLiteral("locations");
    case SidebarSection::tags: return QStringLiteral("tags");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new section lacks its string.
    return {};
}

const QList<SidebarSection>& allSidebarSections() {
    static const QList<SidebarSection> all{SidebarSection::favorites, SidebarSection::recents, SidebarSection::collab,
                                           SidebarSection::cloud,     SidebarSection::locations, SidebarSection::tags};
    return all;
}

// Inverse of rawValue, by exact, case-sensitive comparison. A section has to be in
// allSidebarSections to be found here, so a new enumerator needs an entry there as well as a
// string.
std::optional<SidebarSection> sidebarSectionFromRaw(const QString& raw) {
    for (SidebarSection s : allSidebarSections())
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

SidebarProbe SidebarProbe::standard() {
    SidebarProbe p;
    p.mounts = platform::readMountTable();
    // stat follows links, so a link whose target is gone counts as not existing.
    p.exists = [](const QByteArray& path) {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0;
    };
    // One listing of the labels for every volume, matched against the
    // table this probe already holds (no mount-table read per volume).
    p.localVolumeName = [mounts = p.mounts, labels = std::make_shared<const platform::VolumeLabels>()](
                            const QByteArray& mountPoint) -> std::optional<QString> {
        const auto entry = platform::mountContaining(mounts, fsPath(mountPoint));
        if (!entry) return std::nullopt;
        const std::string label = labels->labelFor(*entry);
        if (label.empty()) return std::nullopt;
        return QString::fromStdString(label);
    };
    p.mountNames = [] {
        QMap<QByteArray, QString> out;
        // A call that yields no value counts as an empty list, so the volumes then fall through to
        // the other ways of naming them.
        for (const platform::ShareMount& m : platform::mountNames(kGioDeadline).value_or(std::vector<platform::ShareMount>{}))
            if (!m.name.empty()) out.insert(QByteArray::fromStdString(m.folder.native()), QString::fromStdString(m.name));
        return out;
    };
    // Null tells a folder that could not be opened or fully read from an empty one, which gives an
    // empty list. Dot names are skipped, and links to folders count as folders.
    p.listFolder = [](const QByteArray& folder) -> std::optional<QList<std::pair<QByteArray, bool>>> {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        QList<std::pair<QByteArray, bool>> out;
        const auto isFolder = DirectoryNameCache::defaultIsFolder();
        const int err = platform::forEachName(fd, [&](const char* name, std::size_t length, unsigned char type) {
            if (name[0] == '.') return true;
            const QByteArray path = folder + '/' + QByteArray(name, qsizetype(length));
            out.append({path, isFolder(NameEntry{path, type})});
            return true;
        });
        ::close(fd);
        if (err != 0) return std::nullopt;
        return out;
    };
    return p;
}

SidebarSnapshot makeSidebarSnapshot(const QStringList& favorites, const QStringList& recents,
                                    const QList<QByteArray>& volumes, const QByteArray& home, int recentLimit,
                                    const SidebarProbe& probe) {
    SidebarSnapshot s;
    for (const QString& f : favorites)
        if (existsAt(probe, QFile::encodeName(f))) s.existingFavorites.insert(f);
    for (const QString& r : recents) {
        // The limit is tested against what was kept, not what was looked at: with a limit of 2 and
        // the first of four recents missing, the second and third are taken and the fourth is
        // never probed.
        if (s.recents.size() >= recentLimit) break;
        const QByteArray path = QFile::encodeName(r);
        if (existsAt(probe, path)) s.recents.append(path);
    }
    // Avoids a double slash when the home folder already ends in one, as "/" does.
    const QByteArray homeSlash = home.endsWith('/') ? home : home + '/';
    const QByteArray iCloud = homeSlash + "Library/Mobile Documents/com~apple~CloudDocs";
    if (existsAt(probe, iCloud)) s.iCloud = iCloud;
    if (const auto listed = probe.listFolder(homeSlash + "Library/CloudStorage")) {
        QList<std::pair<QString, QByteArray>> drives;
        for (const auto& [path, isFolder] : *listed) {
            const QByteArray name = lastComponent(path);
            if (isFolder && name != "iCloud Drive") drives.append({QFile::decodeName(name), path});
        }
        QCollator collator = makeNameCollator();
        // The collator compares the decoded names, not the paths; names it holds equal stay in
        // listing order because the sort is stable.
        std::stable_sort(drives.begin(), drives.end(),
                         [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
        for (const auto& d : drives) s.cloudDrives.append(d.second);
    }
    // Asked once for all volumes rather than per volume, and not at all without volumes, since the
    // call may take up to its deadline.
    const QMap<QByteArray, QString> gioNames =
        volumes.isEmpty() || !probe.mountNames ? QMap<QByteArray, QString>{} : probe.mountNames();
    for (const QByteArray& v : volumes) {
        // The first source that has a name wins: the mount names, then the folder name for a
        // share, then the local label. "/" never takes a mount name, and a volume without any name
        // gets no entry, so volumeName returns null for it.
        if (const auto it = gioNames.constFind(v); it != gioNames.constEnd() && v != "/") {
            s.volumeNames.insert(v, *it);
        } else if (platform::isNetworkPath(probe.mounts, fsPath(v))) {
            // No call that could block on the share: its folder name.
            s.volumeNames.insert(v, QFile::decodeName(lastComponent(v)));
        } else if (const auto name = probe.localVolumeName(v)) {
            s.volumeNames.insert(v, *name);
        }
    }
    return s;
}

SidebarModel::SidebarModel(Builder builder, QObject* parent) : QObject(parent), builder_(std::move(builder)) {
    // The probe is made inside the builder, so each refresh reads a fresh mount table, and does so
    // on the pool thread.
    if (!builder_)
        builder_ = [](const Inputs& in) {
            return makeSidebarSnapshot(in.favorites, in.recents, in.volumes, in.home, recentLimit,
                                       SidebarProbe::standard());
        };
}

std::optional<QString> SidebarModel::volumeName(const QByteArray& volume) const {
    const auto it = snapshot_.volumeNames.constFind(volume);
    if (it == snapshot_.volumeNames.constEnd()) return std::nullopt;
    return *it;
}

// Call on the main thread, where apply also runs: the two flags have no lock. Three calls during a
// run set pending_ once and lead to one more run, not three.
void SidebarModel::refresh(Store& store, const QList<QByteArray>& volumes) {
    if (refreshing_) {
        pending_ = true;
        return;
    }
    refreshing_ = true;
    Inputs in{store.favorites(), store.sidebarRecents(), volumes,
              QByteArray::fromStdString(platform::homeFolder().string())};
    QPointer<SidebarModel> self(this);
    QPointer<Store> storeGuard(&store);
    // The job holds its own copies of the inputs and the builder, so it can finish after the model
    // or the store is destroyed. The QPointers are looked at only back on the main thread.
    navigationPool().start([self, storeGuard, in, builder = builder_] {
        SidebarSnapshot snapshot = builder(in);
        postToMain([self, storeGuard, snapshot = std::move(snapshot), volumes = in.volumes] {
            if (self) self->apply(snapshot, storeGuard.data(), volumes);
        });
    });
}

void SidebarModel::apply(const SidebarSnapshot& snapshot, Store* store, const QList<QByteArray>& volumes) {
    // An equal snapshot emits nothing, so a refresh without changes causes no update.
    // loadedChanged comes once, after the first snapshot is in place, even when that one is empty.
    if (snapshot != snapshot_) {
        snapshot_ = snapshot;
        emit snapshotChanged();
    }
    if (!loaded_) {
        loaded_ = true;
        emit loadedChanged();
    }
    // Has to be cleared before the call below; otherwise refresh would see a run in progress, set
    // pending_ again and start nothing.
    refreshing_ = false;
    if (pending_) {
        pending_ = false;
        if (store) refresh(*store, volumes);
    }
}

}  // namespace brindlex
