// SPDX-License-Identifier: GPL-3.0-or-later
// freedesktop thumbnail cache and in-process rendering.
#include "platform/thumbnails.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include "platform/fs.h"
#include "platform/pathtext.h"

namespace platform {

namespace {

// One size folder of the thumbnail cache.
struct Bucket {
    const char* folder;
    int pixels;
};
constexpr Bucket kBuckets[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

std::filesystem::path homeFolder() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::filesystem::path(h) : std::filesystem::path("/");
}

const char* bucketFolder(int bucketPixels) {
    for (const auto& b : kBuckets)
        if (b.pixels == bucketPixels) return b.folder;
    return nullptr;
}

bool insideCache(const QByteArray& path) {
    const std::string cache = standardizedPath(thumbnailCacheFolder().native());
    const std::string p = standardizedPath(path.toStdString());
    return p.size() > cache.size() && p.compare(0, cache.size(), cache) == 0 && p[cache.size()] == '/';
}

// Opens a regular file for reading; invalid for anything else. The type is
// checked before the open (a link is followed, as the open would), so a FIFO
// is never opened (which would release a writer blocked on it, only for it to
// die of SIGPIPE when we close) and a device node is never opened (which can
// rewind a tape or arm a watchdog). The open itself does not block and must
// reach the same file that was checked, in case it was swapped meanwhile.
Fd openRegular(const QByteArray& path, struct stat* st) {
    const auto& calls = fsSyscalls();
    struct stat before;
    if (calls.fstatat(AT_FDCWD, path.constData(), &before, 0) != 0 || !S_ISREG(before.st_mode)) return Fd();
    Fd fd(calls.openat(AT_FDCWD, path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    if (calls.fstatat(fd.get(), "", st, AT_EMPTY_PATH) != 0 || !S_ISREG(st->st_mode) || st->st_dev != before.st_dev ||
        st->st_ino != before.st_ino)
        return Fd();
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

QImage fitInto(const QImage& img, int pixels) {
    if (img.isNull() || (img.width() <= pixels && img.height() <= pixels)) return img;
    return img.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

std::filesystem::path thumbnailCacheFolder() {
    const char* c = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base = (c && c[0] == '/') ? std::filesystem::path(c) : homeFolder() / ".cache";
    return base / "thumbnails";
}

int thumbnailBucketPixels(int pixels) {
    for (const auto& b : kBuckets)
        if (pixels <= b.pixels) return b.pixels;
    return kBuckets[3].pixels;
}

QByteArray thumbnailFileUri(const QByteArray& path) {
    // The cache's own spelling: RFC 3986's sub-delimiters, ":" and "@" stay.
    return QByteArray::fromStdString("file://" + percentEncoded(path.toStdString(), "!$&'()*+,;=:@/"));
}

std::filesystem::path thumbnailEntryPath(const QByteArray& path, int bucketPixels) {
    const char* folder = bucketFolder(bucketPixels);
    if (!folder) folder = "normal";
    QByteArray md5 = QCryptographicHash::hash(thumbnailFileUri(path), QCryptographicHash::Md5).toHex();
    return thumbnailCacheFolder() / folder / (md5.toStdString() + ".png");
}

QImage cachedThumbnail(const QByteArray& path, int pixels) {
    struct stat st;
    if (fsSyscalls().fstatat(AT_FDCWD, path.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return {};
    for (const auto& b : kBuckets) {
        if (b.pixels < std::min(pixels, 1024)) continue;
        std::filesystem::path entry = thumbnailEntryPath(path, b.pixels);
        // QImageReader::text() splits keys at their first colon, so the
        // "Thumb::" keys are read from the decoded image (a small PNG).
        QImageReader reader(QString::fromStdString(entry.native()), "png");
        if (!reader.canRead()) continue;
        QImage img = reader.read();
        if (img.isNull()) continue;
        bool ok = false;
        long long mtime = img.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok);
        if (!ok || mtime != static_cast<long long>(st.st_mtim.tv_sec)) continue;
        QString size = img.text(QStringLiteral("Thumb::Size"));
        if (!size.isEmpty() && size.toLongLong() != static_cast<long long>(st.st_size)) continue;
        return fitInto(img, pixels);
    }
    return {};
}

QImage renderThumbnail(const QByteArray& path, int pixels) {
    if (pixels <= 0) return {};
    struct stat st;
    Fd fd = openRegular(path, &st);
    if (!fd.valid()) return {};
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    (void)fd.release();  // the file closes it now
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return {};
    QSize size = reader.size();
    if (size.isValid() && (size.width() > pixels || size.height() > pixels))
        reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage img = reader.read();
    return fitInto(img, pixels);
}

bool storeThumbnail(const QByteArray& path, const QImage& image, int bucketPixels) {
    if (image.isNull() || !bucketFolder(bucketPixels) || insideCache(path)) return false;
    struct stat st;
    if (!openRegular(path, &st).valid()) return false;
    std::filesystem::path entry = thumbnailEntryPath(path, bucketPixels);
    if (!mkdirs(entry.parent_path(), 0700)) return false;
    std::string tmpl = entry.native() + ".XXXXXX";
    Fd fd(::mkstemp(tmpl.data()));
    if (!fd.valid()) return false;
    fsSyscalls().fchmod(fd.get(), 0600);
    QImage out = image;
    out.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(thumbnailFileUri(path)));
    out.setText(QStringLiteral("Thumb::MTime"), QString::number(static_cast<long long>(st.st_mtim.tv_sec)));
    out.setText(QStringLiteral("Thumb::Size"), QString::number(static_cast<long long>(st.st_size)));
    out.setText(QStringLiteral("Software"), QStringLiteral("Brindlex"));
    bool ok = false;
    {
        QFile f;
        if (f.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            (void)fd.release();  // the file closes it now
            QImageWriter writer(&f, "png");
            ok = writer.write(out);
        } else {
            fd = Fd();
        }
    }
    if (ok && fsSyscalls().renameat(AT_FDCWD, tmpl.c_str(), AT_FDCWD, entry.c_str()) == 0) return true;
    fsSyscalls().unlinkat(AT_FDCWD, tmpl.c_str(), 0);
    return false;
}

QImage makeThumbnail(const QByteArray& path, int pixels, bool writeCache) {
    if (pixels <= 0) return {};
    QImage cached = cachedThumbnail(path, pixels);
    if (!cached.isNull()) return cached;
    int bucket = thumbnailBucketPixels(pixels);
    int renderAt = std::max(bucket, pixels);
    QImage img = renderThumbnail(path, renderAt);
    if (img.isNull()) return img;
    if (writeCache && !insideCache(path) && pixels <= 1024) storeThumbnail(path, img, bucket);
    return fitInto(img, pixels);
}

}  // namespace platform
