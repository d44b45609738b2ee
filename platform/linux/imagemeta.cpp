// SPDX-License-Identifier: GPL-3.0-or-later
// imagePixelSize and decodeGrayImage (see platform/imagemeta.h): QImageReader
// on a QFile over the caller's descriptor (setAutoTransform, setScaledSize),
// and libheif for HEIC/HEIF, recognised by its file signature.
#include "platform/imagemeta.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <libheif/heif.h>

namespace platform {

namespace {

// Reads the whole file from offset 0 (HEIC files are small and libheif wants
// memory or a path).
bool readAll(int fd, std::vector<std::uint8_t>& out, std::size_t cap) {
    out.clear();
    std::uint8_t buf[65536];
    off_t offset = 0;
    while (out.size() < cap) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.insert(out.end(), buf, buf + n);
        offset += n;
    }
    return false;
}

bool looksLikeHeif(int fd) {
    std::uint8_t head[12];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 12) return false;
    const heif_filetype_result kind = heif_check_filetype(head, static_cast<int>(n));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_maybe;
}

std::pair<int, int> boundedSize(int w, int h, int maxPixel) {
    if (maxPixel <= 0 || std::max(w, h) <= maxPixel) return {w, h};
    const double f = static_cast<double>(maxPixel) / std::max(w, h);
    return {std::max(1, static_cast<int>(std::lround(w * f))), std::max(1, static_cast<int>(std::lround(h * f)))};
}

// The luma plane is the grey image: ask for monochrome, else for YCbCr
// (libheif converts only between some layouts).
bool decodeLuma(heif_image_handle* handle, heif_image** img) {
    if (heif_decode_image(handle, img, heif_colorspace_monochrome, heif_chroma_monochrome, nullptr).code == heif_error_Ok)
        return true;
    *img = nullptr;
    if (heif_decode_image(handle, img, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code == heif_error_Ok)
        return true;
    *img = nullptr;
    return false;
}

// The primary image of a HEIF file, read into memory.
struct HeifPrimary {
    std::vector<std::uint8_t> data;
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    explicit HeifPrimary(int fd) {
        if (!readAll(fd, data, std::size_t{256} << 20)) return;
        ctx = heif_context_alloc();
        if (!ctx || heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr).code != heif_error_Ok ||
            heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok)
            handle = nullptr;
    }
    ~HeifPrimary() {
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
    HeifPrimary(const HeifPrimary&) = delete;
    HeifPrimary& operator=(const HeifPrimary&) = delete;
};

std::optional<GrayImage> decodeHeif(int fd, int maxPixel) {
    HeifPrimary heif(fd);
    if (!heif.handle) return std::nullopt;
    std::optional<GrayImage> out;
    heif_image* img = nullptr;
    if (decodeLuma(heif.handle, &img)) {
        const int w = heif_image_get_width(img, heif_channel_Y);
        const int h = heif_image_get_height(img, heif_channel_Y);
        const auto [sw, sh] = boundedSize(w, h, maxPixel);
        heif_image* scaled = nullptr;
        if ((sw != w || sh != h) && heif_image_scale_image(img, &scaled, sw, sh, nullptr).code == heif_error_Ok) {
            heif_image_release(img);
            img = scaled;
        }
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_Y, &stride);
        const int iw = heif_image_get_width(img, heif_channel_Y);
        const int ih = heif_image_get_height(img, heif_channel_Y);
        if (plane && iw > 0 && ih > 0 && stride >= iw) {
            GrayImage g;
            g.width = iw;
            g.height = ih;
            g.bytesPerLine = iw;
            g.pixels.resize(static_cast<std::size_t>(iw) * ih);
            for (int y = 0; y < ih; ++y)
                std::copy_n(plane + static_cast<std::size_t>(y) * stride, iw, g.pixels.data() + static_cast<std::size_t>(y) * iw);
            out = std::move(g);
        }
    }
    if (img) heif_image_release(img);
    return out;
}

GrayImage toGray(const QImage& source) {
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    GrayImage g;
    g.width = argb.width();
    g.height = argb.height();
    g.bytesPerLine = g.width;
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::uint8_t* dst = g.pixels.data() + static_cast<std::size_t>(y) * g.width;
        for (int x = 0; x < g.width; ++x) {
            const int a = qAlpha(row[x]);
            const int v = qGray(row[x]);
            dst[x] = static_cast<std::uint8_t>((v * a + 255 * (255 - a)) / 255);
        }
    }
    const int dpm = source.dotsPerMeterX();
    g.dpi = dpm > 0 ? static_cast<int>(std::lround(dpm * 0.0254)) : 0;
    return g;
}

// A Qt reader over the caller's descriptor from its first byte (the file
// object leaves the descriptor open).
bool openAtStart(QFile& file, int fd) {
    return ::lseek(fd, 0, SEEK_SET) >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

}  // namespace

std::optional<std::pair<int, int>> imagePixelSize(int fd) {
    if (looksLikeHeif(fd)) {
        HeifPrimary heif(fd);
        if (!heif.handle) return std::nullopt;
        return std::make_pair(heif_image_handle_get_width(heif.handle), heif_image_handle_get_height(heif.handle));
    }
    QFile file;
    if (!openAtStart(file, fd)) return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    return std::make_pair(size.width(), size.height());
}

std::optional<GrayImage> decodeGrayImage(int fd, int maxPixel) {
    if (looksLikeHeif(fd)) return decodeHeif(fd, maxPixel);
    QFile file;
    if (!openAtStart(file, fd)) return std::nullopt;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && maxPixel > 0 && std::max(size.width(), size.height()) > maxPixel) {
        // The scaled size is in the file's own orientation, before the transform.
        const auto [w, h] = boundedSize(size.width(), size.height(), maxPixel);
        reader.setScaledSize(QSize(w, h));
    }
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return toGray(image);
}

}  // namespace platform
