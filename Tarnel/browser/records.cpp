// SPDX-License-Identifier: GPL-3.0-or-later
// Browser records: raw strings of the persisted enumerations and the
// classification of listing failures.
#include "browser/records.h"

#include <cerrno>

#include <sys/stat.h>

#include "brindlex/result.h"
#include "browser/pathutil.h"
#include "platform/volumes.h"

namespace brindlex {

QString noConfidence() { return QStringLiteral("—"); }

FileItemExtras& FileItem::changeExtras() {
    // The block is made on first write, so reading an item through extras() never allocates.
    if (!extras_) extras_ = new FileItemExtras;
    return *extras_;  // detaches a block shared with another copy
}

void FileItem::settleExtras() {
    // constData() reads the block without detaching it; plain access from this non-const method
    // would first copy a block that other items share.
    if (extras_ && extras_.constData()->isDefault()) extras_.reset();
}

// The template is defined here and not in the header, so the setters that instantiate it belong in
// this file.
template <class T>
void FileItem::setExtra(T FileItemExtras::*field, T v) {
    // An equal value returns before anything is allocated or unshared. An item without a block
    // compares against the defaults, so setting an empty reason on it creates nothing.
    if (extras().*field == v) return;
    changeExtras().*field = std::move(v);
    // This follows the write because clearing the last non-default field is what makes the block
    // droppable.
    settleExtras();
}

void FileItem::setLinkTarget(std::optional<QByteArray> v) { setExtra(&FileItemExtras::linkTarget, std::move(v)); }
void FileItem::setTrashOrigin(std::optional<QByteArray> v) { setExtra(&FileItemExtras::trashOrigin, std::move(v)); }

// A Trash item that came from "/home/u/a.txt" gives "/home/u", whatever folder its url is in.
QByteArray FileItem::location() const { return parentPath(trashOrigin().value_or(url)); }
void FileItem::setSuggestion(std::optional<QString> v) { setExtra(&FileItemExtras::suggestion, std::move(v)); }
void FileItem::setConf(QString v) { setExtra(&FileItemExtras::conf, std::move(v)); }
void FileItem::setReason(QString v) { setExtra(&FileItemExtras::reason, std::move(v)); }
void FileItem::setDisplayName(QString v) { setExtra(&FileItemExtras::displayName, std::move(v)); }
void FileItem::setIconName(QString v) { setExtra(&FileItemExtras::iconName, std::move(v)); }

bool FileItem::operator==(const FileItem& o) const {
    // Every new field must be added here by hand. Comparing the extras pointers first settles
    // shared blocks and two absent ones cheaply; extras() then lets an absent block equal one that
    // holds only defaults.
    return url == o.url && name == o.name && size == o.size && modified == o.modified && created == o.created &&
           added == o.added && kind == o.kind && tags == o.tags && isDir == o.isDir && isHidden == o.isHidden &&
           isAlias == o.isAlias && isOnline == o.isOnline && isPackage == o.isPackage && isSymlink == o.isSymlink && isBrokenLink == o.isBrokenLink &&
           childCount == o.childCount &&
           accept == o.accept && organizing == o.organizing && folderSize_ == o.folderSize_ &&
           (extras_ == o.extras_ || extras() == o.extras());
}

namespace {

template <class E, size_t N>
std::optional<E> parse(QStringView raw, const char* const (&names)[N]) {
    // The position in the table is the enumerator's value: "dual" is found at 1 and becomes
    // PaneLayout::dual.
    for (size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i])) return static_cast<E>(i);
    return std::nullopt;
}

// These three tables serve both directions, so each must keep the order of its enum's declaration.
// Changing a string makes values stored under the old one parse to nothing.
const char* const kSortKeys[] = {"name", "size", "kind", "date", "modified", "added", "location"};
const char* const kViewModes[] = {"list", "icon"};
const char* const kLayouts[] = {"single", "dual", "triPin", "quad"};

}  // namespace

QString rawValue(SortKey k) { return QLatin1String(kSortKeys[static_cast<int>(k)]); }
QString rawValue(ViewMode m) { return QLatin1String(kViewModes[static_cast<int>(m)]); }
QString rawValue(PaneLayout l) { return QLatin1String(kLayouts[static_cast<int>(l)]); }

std::optional<SortKey> sortKeyFromRaw(QStringView raw) { return parse<SortKey>(raw, kSortKeys); }
std::optional<ViewMode> viewModeFromRaw(QStringView raw) { return parse<ViewMode>(raw, kViewModes); }
std::optional<PaneLayout> paneLayoutFromRaw(QStringView raw) { return parse<PaneLayout>(raw, kLayouts); }

const std::vector<PaneLayout>& allPaneLayouts() {
    static const std::vector<PaneLayout> all = {PaneLayout::single, PaneLayout::dual, PaneLayout::triPin,
                                                PaneLayout::quad};
    return all;
}

// This relies on the layouts being declared by rising slot count from 0: quad is 3 and gives 4.
int slotCount(PaneLayout l) { return static_cast<int>(l) + 1; }

bool DirectoryListError::volumeIsGone(const QByteArray& folder) {
    auto mountPoint = platform::conventionalMountPoint(std::filesystem::path(folder.toStdString()));
    // A folder outside the volume folders has no mount point to lose, so its errors are never
    // blamed on a volume.
    if (!mountPoint) return false;
    struct stat st;
    // lstat does not follow links, so a dangling link at the mount point still counts as present.
    // Only the two "nothing there" errors mean gone; a refusal such as EACCES does not. errno is
    // read only after lstat has failed.
    return ::lstat(mountPoint->c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

DirectoryListError DirectoryListError::from(int code, const QByteArray& folder) {
    using K = Kind;
    // The errno comes in as a parameter, so the lstat in volumeIsGone() may overwrite the global
    // one without changing the classification.
    switch (code) {
        case EPERM:
        case EACCES:
            return of(K::permissionDenied);
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return of(K::volumeUnavailable);
        case EIO:
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENOTCONN:
        case ESTALE:
        case ENETDOWN:
        case ENETUNREACH:
        case ECONNRESET:
            // The mount point is probed only for codes that leave the cause open. EIO on
            // "/mnt/usb/a" is temporary while "/mnt/usb" exists, and volumeUnavailable once it is
            // gone.
            return of(volumeIsGone(folder) ? K::volumeUnavailable : K::temporarilyUnavailable);
        case ENOTDIR:
        case ENOENT:
            // A deleted folder and an unmounted volume both report ENOENT, so the mount point
            // decides between them.
            return of(volumeIsGone(folder) ? K::volumeUnavailable : K::notFound);
        default:
            return otherError(QString::fromStdString(Error::system(code, folder.toStdString()).description()));
    }
}

}  // namespace brindlex
