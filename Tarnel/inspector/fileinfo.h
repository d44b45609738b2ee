// SPDX-License-Identifier: GPL-3.0-or-later
// What the inspector knows about one file or folder, and the loaders that
// read it: statx (sizes, dates; a creation date only where the file system
// keeps one), faccessat for the running user's access, the kind from the
// MIME database (content sniffed for regular files only), the comment in
// "user.xdg.comment", tags, the last-opened date from recently-used.xbel,
// an image's pixel size, colour space and resolution (never decoded), a
// PDF's page count (only once poppler has found it unlocked).
// The loaders keep no state but the cache of the recently-used file, block
// on I/O and may run on any thread; missing facts leave fields absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "browser/records.h"

namespace brindlex {

struct PermissionInfo {
    std::uint16_t mode = 0;  // st_mode & 0777
    bool canRead = false;
    bool canWrite = false;
    bool operator==(const PermissionInfo&) const = default;
    // "rwxr-xr-x".
    QString symbolicText() const;
    // Through L: what the running user may do.
    QString accessText() const;
};

struct ImageInfo {
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    std::optional<QString> colorSpace;
    std::optional<double> dpi;
    bool operator==(const ImageInfo&) const = default;
};

struct MediaInfo {
    std::optional<double> duration;  // seconds
    std::optional<QSizeF> videoSize;
    QStringList codecs;
    bool operator==(const MediaInfo&) const = default;
};

struct FileInfoSnapshot {
    QByteArray url;  // the path
    QString name;
    QString kind;
    bool isDirectory = false;
    bool isPackage = false;  // none on Linux
    std::optional<qint64> size;
    std::optional<qint64> allocated;
    std::optional<Date> created;
    std::optional<Date> modified;
    std::optional<Date> added;  // none on Linux
    std::optional<Date> lastOpened;
    QString owner;
    QString group;
    std::optional<PermissionInfo> permission;
    std::optional<ImageInfo> image;
    std::optional<qint64> pdfPages;
    std::optional<QString> comment;
    QStringList tags;
    std::optional<QString> contentType;  // a MIME name; never application/octet-stream
    bool isOnline = false;
    bool operator==(const FileInfoSnapshot&) const = default;
    bool isAudioVisual() const;
};

// Whether a file's data is elsewhere, from its logical and allocated
// sizes. Linux has no such files (a sparse file is not one), so the loader's
// default answers false; tests give their own.
using OnlinePredicate = std::function<bool(std::optional<qint64> size, std::optional<qint64> allocated)>;

FileInfoSnapshot loadBasicInfo(const QByteArray& path, const OnlinePredicate& online = {});

// The rule of the predicate: a plain file of some size with nothing allocated.
bool looksOnline(std::optional<qint64> size, std::optional<qint64> allocated);

// The "visited" date of the path's bookmark in `xbelFile` (default:
// $XDG_DATA_HOME/recently-used.xbel), read again only when its mtime changes.
std::optional<Date> lastOpenedDate(const QByteArray& path, const QByteArray& xbelFile = {});

// Audio and video details (libavformat, bounded); absent when the file
// does not open as media. A codec is named by the codec's own table, else by
// its four-character code (codecName), else by libavcodec's name.
std::optional<MediaInfo> loadMediaInfo(const QByteArray& path);

// The image details of an open regular file; absent when no size is declared.
std::optional<ImageInfo> loadImageInfo(int fd);

// "m:ss", or "h:mm:ss" from an hour on; seconds rounded half away from zero.
QString durationText(double seconds);
// The name of a four-character codec code, most significant byte first.
QString codecName(std::uint32_t code);

}  // namespace brindlex
