// SPDX-License-Identifier: GPL-3.0-or-later
// imagePixelSize and decodeGrayImage (see platform/imagemeta.h): QImageReader
// on a QFile over the caller's descriptor (setAutoTransform, setScaledSize),
// and libheif for HEIC/HEIF, recognised by its file signature; scans past
// Qt's allocation limit through Leptonica. readCameraExif: exiv2 over the
// file's bytes, libheif's Exif block for HEIC/HEIF.
#include "platform/imagemeta.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

#include <cstdio>

#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <leptonica/allheaders.h>
#include <libheif/heif.h>

// exiv2 0.27's headers still declare std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#pragma GCC diagnostic pop

namespace platform {

namespace {

// Reads the whole file from offset 0 (HEIC files are small and libheif wants
// memory or a path).
bool readAll(int fd, std::vector<std::uint8_t>& out, std::size_t cap) {
    // True only when the end of the file is reached while `out` is still below `cap`. A file of
    // exactly `cap` bytes fails too, because the loop ends before the read that would return 0.
    // pread leaves the descriptor's own offset alone.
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

// Twelve bytes are enough for the file type box at the start, with its major brand. A "maybe"
// counts as HEIF too, which leaves the final word to libheif when it opens the file.
bool looksLikeHeif(int fd) {
    std::uint8_t head[12];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 12) return false;
    const heif_filetype_result kind = heif_check_filetype(head, static_cast<int>(n));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_maybe;
}

// Fits the longer side to maxPixel and keeps the proportions; zero or less means no limit. 4000 x
// 3000 with a limit of 1000 gives f = 0.25 and 1000 x 750. The lower bound of 1 matters for thin
// images: 5000 x 2 with a limit of 100 would round its height, 0.04, to 0.
std::pair<int, int> boundedSize(int w, int h, int maxPixel) {
    if (maxPixel <= 0 || std::max(w, h) <= maxPixel) return {w, h};
    const double f = static_cast<double>(maxPixel) / std::max(w, h);
    return {std::max(1, static_cast<int>(std::lround(w * f))), std::max(1, static_cast<int>(std::lround(h * f)))};
}

// The luma plane is the grey image: ask for monochrome, else for YCbCr
// (libheif converts only between some layouts).
bool decodeLuma(heif_image_handle* handle, heif_image** img) {
    // On success the caller owns *img and must release it. On failure *img is null, so
    // decodeHeif's release at its end is skipped.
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
    // libheif reads straight from this buffer without a copy, so it must not change or go away
    // while ctx exists. The destructor's body frees the handle and the context before the members
    // are destroyed.
    std::vector<std::uint8_t> data;
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
    // Reports failure only through a null handle, which each user checks first. Files of 256 MiB
    // or more stop at readAll.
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
        // When scaling fails the full-size image is kept, so the width and height are read again
        // below instead of being taken from sw and sh.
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
            // Rows in libheif's plane can be padded to `stride` bytes. Copying `iw` bytes from
            // each gives the tight layout that bytesPerLine promises.
            for (int y = 0; y < ih; ++y)
                std::copy_n(plane + static_cast<std::size_t>(y) * stride, iw, g.pixels.data() + static_cast<std::size_t>(y) * iw);
            out = std::move(g);
        }
    }
    if (img) heif_image_release(img);
    return out;
}

// Lays the image over white, so transparent areas become paper and not black.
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
            // Grey 100 at alpha 128 gives (100 * 128 + 255 * 127) / 255 = 177. Alpha 255 leaves
            // the grey as it is and alpha 0 gives 255, so the result always fits a byte.
            dst[x] = static_cast<std::uint8_t>((v * a + 255 * (255 - a)) / 255);
        }
    }
    const int dpm = source.dotsPerMeterX();
    // Dots per metre to dots per inch: 11811 * 0.0254 is 299.9994, rounded to 300. Zero stands for
    // unknown.
    g.dpi = dpm > 0 ? static_cast<int>(std::lround(dpm * 0.0254)) : 0;
    return g;
}

// Pixels a scan may declare for the Leptonica path (A0 at 600 dpi is
// about 560 million).
constexpr double kMaxScanPixels = 600e6;

// A page past Qt's allocation limit (a 600 dpi scan): Leptonica reads it at
// its own depth (one bit a pixel for a bilevel or Group 4 page), then it is
// scaled down to `maxPixel` and turned grey.
std::optional<GrayImage> decodeLargeScan(int fd, int maxPixel) {
    // Leptonica reads from the stream's current position, and the earlier attempt through Qt may
    // have moved it.
    if (::lseek(fd, 0, SEEK_SET) < 0) return std::nullopt;
    // fclose closes the descriptor under its stream, so the stream gets a duplicate and the
    // caller's stays open. Both share one file offset, which this function therefore moves.
    const int own = ::dup(fd);
    if (own < 0) return std::nullopt;
    FILE* stream = ::fdopen(own, "rb");
    if (!stream) {
        ::close(own);
        return std::nullopt;
    }
    setMsgSeverity(L_SEVERITY_NONE);  // Leptonica writes its complaints to stderr
    PIX* pix = pixReadStream(stream, 0);
    std::fclose(stream);
    if (!pix) return std::nullopt;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const double longer = std::max(w, h);
    // Never above 1, so small pages aren't enlarged. A longer side of 14000 with a maxPixel of
    // 3500 gives 0.25.
    const float f = maxPixel > 0 && longer > maxPixel ? static_cast<float>(maxPixel / longer) : 1.0f;
    PIX* gray = nullptr;
    if (pixGetDepth(pix) == 1 && f < 1.0f) {
        // Turns groups of black and white pixels into shades of grey while shrinking, so thin
        // strokes fade instead of breaking up, and the page needn't be expanded to eight bits at
        // full size.
        gray = pixScaleToGray(pix, f);
    } else {
        PIX* eight = pixConvertTo8(pix, 0);
        // pixClone only adds a reference. The pixDestroy below then drops one of two, and `gray`
        // stays valid.
        if (eight) gray = f < 1.0f ? pixScale(eight, f, f) : pixClone(eight);
        pixDestroy(&eight);
    }
    // Has to be read before the source is destroyed on the next line.
    const l_int32 dpi = pixGetXRes(pix);
    pixDestroy(&pix);
    // The copy below reads one byte a pixel, so any other depth is turned away. pixDestroy accepts
    // a pointer to null, which covers a failed conversion.
    if (!gray || pixGetDepth(gray) != 8) {
        pixDestroy(&gray);
        return std::nullopt;
    }
    GrayImage g;
    g.width = pixGetWidth(gray);
    g.height = pixGetHeight(gray);
    g.bytesPerLine = g.width;
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    const l_uint32* data = pixGetData(gray);
    const l_int32 wpl = pixGetWpl(gray);
    for (int y = 0; y < g.height; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
        std::uint8_t* dst = g.pixels.data() + static_cast<std::size_t>(y) * g.width;
        // Leptonica packs pixels into 32-bit words from the most significant byte down. On a
        // little-endian machine a plain memcpy would reverse each group of four; the macro picks
        // the right byte.
        for (int x = 0; x < g.width; ++x) dst[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
    pixDestroy(&gray);
    // The resolution shrinks with the pixels so that the physical page size stays the same: 600
    // dpi at f = 0.25 becomes 150.
    g.dpi = dpi > 0 && f < 1.0f ? static_cast<int>(std::lround(dpi * f)) : dpi;
    return g;
}

// A Qt reader over the caller's descriptor from its first byte (the file
// object leaves the descriptor open).
bool openAtStart(QFile& file, int fd) {
    return ::lseek(fd, 0, SEEK_SET) >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

// The values are returned by position, so their order must match the fields of CameraExif. A tag
// the file lacks becomes an empty string.
CameraExif cameraFields(const Exiv2::ExifData& exif) {
    auto value = [&](const char* key) -> std::string {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end()) return {};
        // Some cameras pad these fixed-length fields with zero bytes or spaces, which would spoil
        // comparisons and display.
        std::string v = it->toString();
        while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.pop_back();
        return v;
    };
    return {value("Exif.Image.Make"), value("Exif.Image.Model"), value("Exif.Photo.LensModel"),
            value("Exif.Photo.DateTimeOriginal")};
}

std::optional<CameraExif> heifExif(int fd) {
    HeifPrimary heif(fd);
    if (!heif.handle) return std::nullopt;
    heif_item_id id = 0;
    // Asks for one id only, so the first Exif block is the one used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(heif.handle, "Exif", &id, 1) < 1) return std::nullopt;
    std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(heif.handle, id));
    // The size check comes first because the offset below is built from the first four bytes.
    if (block.size() < 4 || heif_image_handle_get_metadata(heif.handle, id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // The block starts with the big-endian offset of the TIFF header.
    const std::size_t offset = 4 + ((std::size_t{block[0]} << 24) | (std::size_t{block[1]} << 16) |
                                    (std::size_t{block[2]} << 8) | block[3]);
    // The offset comes from the file and may point anywhere. A common block starts 0, 0, 0, 6: the
    // offset is 4 + 6 = 10, past the four length bytes and the six of "Exif\0\0".
    if (offset >= block.size()) return std::nullopt;
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, block.data() + offset, static_cast<std::uint32_t>(block.size() - offset));
    if (exif.empty()) return std::nullopt;
    return cameraFields(exif);
}

}  // namespace

std::optional<CameraExif> readCameraExif(int fd) {
    // A static initialiser runs once, even with several threads, so exiv2's process-wide log level
    // is set on the first call only.
    static const bool quiet = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)quiet;
    try {
        // Inside the try block because heifExif also runs exiv2's parser, which may throw.
        if (looksLikeHeif(fd)) return heifExif(fd);
        // Declared before `image`, so it is destroyed after it: exiv2 works on this memory while
        // the image is open.
        std::vector<std::uint8_t> data;
        if (!readAll(fd, data, std::size_t{64} << 20) || data.empty()) return std::nullopt;
        auto image = Exiv2::ImageFactory::open(data.data(), static_cast<long>(data.size()));
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        if (image->exifData().empty()) return std::nullopt;
        return cameraFields(image->exifData());
    } catch (...) {  // exiv2 reports damaged data by throwing
        return std::nullopt;
    }
}

// Gives the size without decoding pixels. For HEIF the file is still read into memory, but only
// its primary image handle is opened.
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
    // Only the longer side is compared, so a quarter turn applied later can't change whether the
    // image needs scaling.
    if (size.isValid() && maxPixel > 0 && std::max(size.width(), size.height()) > maxPixel) {
        // The scaled size is in the file's own orientation, before the transform.
        const auto [w, h] = boundedSize(size.width(), size.height(), maxPixel);
        reader.setScaledSize(QSize(w, h));
    }
    const QImage image = reader.read();
    if (!image.isNull()) return toGray(image);
    // Past Qt's allocation limit (it counts four bytes a pixel whatever the
    // depth), a page a scanner makes still reads.
    const double declared = size.isValid() ? double(size.width()) * size.height() : 0;
    // The limit is in MiB. At 256 it allows 67,108,864 pixels: an A4 page at 600 dpi (4960 x 7016,
    // about 35 million) stays below it, an A3 page (7016 x 9921, about 70 million) goes past.
    const double qtLimit = double(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
    // A failed image within Qt's limit isn't retried, since its size wasn't the cause.
    if (declared > qtLimit && declared <= kMaxScanPixels) return decodeLargeScan(fd, maxPixel);
    return std::nullopt;
}

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
// Both helpers read the most significant byte first, the order JPEG and PNG use: 0x01, 0x2C is 1 *
// 256 + 44 = 300.
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// JFIF's density in the APP0 segment right after the start of image.
std::optional<double> jfifDpi(int fd) {
    std::uint8_t h[16];
    if (::pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) return std::nullopt;
    // The compare covers five bytes, so it includes the zero that ends "JFIF". After it come two
    // version bytes, the unit at 13 and the horizontal density at 14 and 15.
    if (h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF || h[3] != 0xE0 || std::memcmp(h + 6, "JFIF", 5) != 0)
        return std::nullopt;
    const double x = be16(h + 14);
    if (x <= 0) return std::nullopt;
    if (h[13] == 1) return x;
    // Unit 2 is dots per centimetre: 118 * 2.54 is 299.72 dpi.
    if (h[13] == 2) return x * 2.54;
    return std::nullopt;  // units 0: an aspect ratio only
}

// PNG's pHYs chunk, which comes before the image data.
std::optional<double> pngDpi(int fd) {
    std::uint8_t sig[8];
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (::pread(fd, sig, 8, 0) != 8 || std::memcmp(sig, png, 8) != 0) return std::nullopt;
    off_t at = 8;
    // The fixed count ends the walk even in a file made of endless tiny chunks.
    for (int chunk = 0; chunk < 4096; ++chunk) {
        std::uint8_t head[8];
        if (::pread(fd, head, 8, at) != 8) return std::nullopt;
        const std::uint32_t length = be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return std::nullopt;
        if (std::memcmp(head + 4, "pHYs", 4) == 0) {
            std::uint8_t body[9];
            // The nine bytes are the horizontal and vertical densities, four each, and a unit.
            // Only unit 1, the metre, gives a real resolution.
            if (length != 9 || ::pread(fd, body, 9, at + 8) != 9 || body[8] != 1) return std::nullopt;
            const double perMetre = be32(body);
            return perMetre > 0 ? std::optional<double>(perMetre * 0.0254) : std::nullopt;
        }
        // Each chunk adds twelve bytes to its data: length, type and checksum. IHDR at 8 with 13
        // data bytes puts the next chunk at 33. Widening to off_t first keeps a huge length from
        // wrapping around in 32 bits.
        at += off_t(12) + length;
    }
    return std::nullopt;
}

std::optional<std::string> iccDescription(const std::uint8_t* data, std::size_t size) {
    // An ICC profile starts with a 128-byte header, so anything shorter can't be one.
    if (!data || size < 128) return std::nullopt;
    cmsSetLogErrorHandler(nullptr);
    cmsHPROFILE profile = cmsOpenProfileFromMem(data, cmsUInt32Number(size));
    if (!profile) return std::nullopt;
    char text[256] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    std::string out = n > 0 ? std::string(text) : std::string();
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

// Only a missing size makes the whole call fail. Resolution and colour space are filled in from
// whichever source has them and may stay unset.
std::optional<ImageDetails> readImageDetails(int fd) {
    const auto size = imagePixelSize(fd);
    if (!size) return std::nullopt;
    ImageDetails out;
    out.width = size->first;
    out.height = size->second;
    static const bool quiet = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)quiet;
    try {
        // Opening through /proc gives exiv2 a file of its own, apart from the caller's descriptor
        // and its offset.
        auto image = Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(fd));
        if (image.get()) {
            image->readMetadata();
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf* icc = image->iccProfile();
                if (icc && icc->size_ > 0) out.colorSpace = iccDescription(icc->pData_, std::size_t(icc->size_));
            }
            const Exiv2::ExifData& exif = image->exifData();
            const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
            if (x != exif.end() && x->count() > 0) {
                const float value = x->toFloat();
                const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
                // Exif takes inches (2) when the unit is missing; 3 means centimetres. Other units
                // leave dpi unset, so the probes below get their turn.
                const long u = unit != exif.end() && unit->count() > 0 ? unit->toLong() : 2;
                if (std::isfinite(value) && value > 0 && (u == 2 || u == 3)) out.dpi = u == 3 ? value * 2.54 : value;
            }
        }
    } catch (...) {  // damaged metadata: the other facts stand
    }
    // Exif's value wins, then JFIF, then PNG. Each probe checks the file's signature first, so
    // trying both on any format does no harm.
    if (!out.dpi) out.dpi = jfifDpi(fd);
    if (!out.dpi) out.dpi = pngDpi(fd);
    // Reached without a usable profile name. The pixel format then gives a coarse answer, and an
    // unknown format leaves the field unset.
    if (!out.colorSpace) {
        QFile file;
        if (openAtStart(file, fd)) {
            QImageReader reader(&file);
            switch (reader.imageFormat()) {
                case QImage::Format_Invalid: break;
                case QImage::Format_Mono:
                case QImage::Format_MonoLSB:
                case QImage::Format_Grayscale8:
                case QImage::Format_Grayscale16: out.colorSpace = "Gray"; break;
                default: out.colorSpace = "RGB"; break;
            }
        }
    }
    return out;
}

}  // namespace platform
