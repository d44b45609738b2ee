// freedesktop thumbnail cache and in-process rendering.
#include "platform/thumbnails.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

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
    std::string cache = thumbnailCacheFolder().lexically_normal().native();
    std::string p = std::filesystem::path(path.toStdString()).lexically_normal().native();
    return p.size() > cache.size() && p.compare(0, cache.size(), cache) == 0 && p[cache.size()] == '/';
}

// Opens a regular file for reading; -1 for anything else. The type is
// checked before the open (a link is followed, as the open would), so a FIFO
// is never opened (which would release a writer blocked on it, only for it to
// die of SIGPIPE when we close) and a device node is never opened (which can
// rewind a tape or arm a watchdog). The open itself does not block and must
// reach the same file that was checked, in case it was swapped meanwhile.
int openRegular(const QByteArray& path, struct stat* st) {
    struct stat before;
    if (::stat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
    int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_dev != before.st_dev || st->st_ino != before.st_ino) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

QImage fitInto(const QImage& img, int pixels) {
    if (img.isNull() || (img.width() <= pixels && img.height() <= pixels)) return img;
    return img.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool mkdirs0700(const std::filesystem::path& dir) {
    std::filesystem::path acc;
    for (const auto& part : dir) {
        acc /= part;
        if (part == "/") continue;
        if (::mkdir(acc.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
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
    static const char* const kHex = "0123456789ABCDEF";
    QByteArray out("file://");
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
        if (c != 0 && keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::filesystem::path thumbnailEntryPath(const QByteArray& path, int bucketPixels) {
    const char* folder = bucketFolder(bucketPixels);
    if (!folder) folder = "normal";
    QByteArray md5 = QCryptographicHash::hash(thumbnailFileUri(path), QCryptographicHash::Md5).toHex();
    return thumbnailCacheFolder() / folder / (md5.toStdString() + ".png");
}

QImage cachedThumbnail(const QByteArray& path, int pixels) {
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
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
    int fd = openRegular(path, &st);
    if (fd < 0) return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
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
    int sfd = openRegular(path, &st);
    if (sfd < 0) return false;
    ::close(sfd);
    std::filesystem::path entry = thumbnailEntryPath(path, bucketPixels);
    if (!mkdirs0700(entry.parent_path())) return false;
    std::string tmpl = entry.native() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    QImage out = image;
    out.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(thumbnailFileUri(path)));
    out.setText(QStringLiteral("Thumb::MTime"), QString::number(static_cast<long long>(st.st_mtim.tv_sec)));
    out.setText(QStringLiteral("Thumb::Size"), QString::number(static_cast<long long>(st.st_size)));
    out.setText(QStringLiteral("Software"), QStringLiteral("Brindlex"));
    bool ok = false;
    {
        QFile f;
        if (f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            QImageWriter writer(&f, "png");
            ok = writer.write(out);
        } else {
            ::close(fd);
        }
    }
    if (ok && ::rename(tmpl.c_str(), entry.c_str()) == 0) return true;
    ::unlink(tmpl.c_str());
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
