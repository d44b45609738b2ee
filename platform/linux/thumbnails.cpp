// SPDX-License-Identifier: GPL-3.0-or-later
// freedesktop thumbnail cache and in-process rendering.
#include "platform/thumbnails.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <png.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>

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

// Images with a colour table (1-bit, palette) are scaled as true colour:
// Qt scales a 1-bit image without its colour table, into dithered black and
// white.
QImage trueColour(const QImage& img) {
    if (img.colorCount() == 0 && img.depth() >= 16) return img;
    return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage fitInto(const QImage& img, int pixels) {
    if (img.isNull() || (img.width() <= pixels && img.height() <= pixels)) return img;
    return trueColour(img).scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// libpng's half of writePng, kept free of C++ objects: libpng reports its
// errors by longjmp.
bool encodePng(FILE* out, const QImage& rgba, png_text* texts, int textCount) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width()), static_cast<png_uint_32>(rgba.height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    for (int y = 0; y < rgba.height(); ++y) png_write_row(png, rgba.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes `image` as an 8-bit RGBA PNG carrying exactly `texts`, each as an
// uncompressed tEXt chunk (the thumbnail readers look for tEXt; Qt's writer
// compresses long texts into zTXt). Closes `fd`.
bool writePng(int fd, const QImage& image, const std::vector<std::pair<std::string, std::string>>& texts) {
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        return false;
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<png_text> chunks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        chunks[i] = png_text{};
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char*>(texts[i].first.c_str());
        chunks[i].text = const_cast<char*>(texts[i].second.c_str());
        chunks[i].text_length = texts[i].second.size();
    }
    bool ok = !rgba.isNull() && encodePng(out, rgba, chunks.data(), static_cast<int>(chunks.size()));
    if (std::fflush(out) != 0) ok = false;
    if (std::fclose(out) != 0) ok = false;
    return ok;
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
    // GLib's spelling, so that GLib's readers find the entries: it is their
    // hash key, and GLib escapes ";" where RFC 3986 would not.
    const std::string p = path.toStdString();
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (!uri) return QByteArray::fromStdString("file://" + percentEncoded(p, "!$&'()*+,=:@/"));
    QByteArray out(uri);
    g_free(uri);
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
    // An image with a colour table is read whole and scaled as true colour
    // (see trueColour): the readers scale it in its own format.
    const QImage::Format format = reader.imageFormat();
    const bool indexed =
        format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
    if (!indexed && size.isValid() && (size.width() > pixels || size.height() > pixels))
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
    // Only our own keys: the texts the source image carried stay out.
    const bool ok = writePng(fd.release(), image,
                             {{"Thumb::URI", thumbnailFileUri(path).toStdString()},
                              {"Thumb::MTime", std::to_string(static_cast<long long>(st.st_mtim.tv_sec))},
                              {"Thumb::Size", std::to_string(static_cast<long long>(st.st_size))},
                              {"Software", "Brindlex"}});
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
