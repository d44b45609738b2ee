// SPDX-License-Identifier: GPL-3.0-or-later
// Image decoding for text recognition: pixel size without decoding, and
// decoding to 8-bit grey with the orientation applied and the longest side
// bounded; the camera fields of an image's EXIF.
//
// Invariants:
//  - Qt's image readers do the work (with the image-format plugins: WebP,
//    TIFF, ...); HEIC and HEIF go through libheif;
//  - Qt's allocation limit stays in force for Qt's readers; an image past it
//    that declares at most 600 million pixels (a scanned page: A4 at 600 dpi
//    is 35 million) is read by Leptonica at its own depth and scaled down,
//    and one that declares more fails instead of taking the memory;
//  - the input is a descriptor the caller opened (so the caller decides
//    what kind of file may be read); it is not closed here;
//  - transparency is composed over white before the grey conversion.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/grayimage.h"

namespace platform {

// The pixel size the image declares, without decoding it.
std::optional<std::pair<int, int>> imagePixelSize(int fd);

// Decodes the image. When its declared size is known and its longer side
// exceeds `maxPixel`, it is scaled while decoding so that the longer side is
// `maxPixel`. Absent when the image does not decode.
std::optional<GrayImage> decodeGrayImage(int fd, int maxPixel);

// The EXIF fields that tell a camera's photo from a screenshot.
struct CameraExif {
    std::string make, model, lensModel, dateTimeOriginal;
};
// Read with exiv2 (JPEG APP1, PNG eXIf, TIFF, WebP ...) or, for HEIC and
// HEIF, from libheif's Exif block. Absent when the image has no EXIF or it
// does not parse (a truncated or damaged block is no EXIF).
std::optional<CameraExif> readCameraExif(int fd);

// What the inspector shows of an image, read without decoding it: the
// declared pixel size, the embedded ICC profile's description (lcms2) or
// else the colour model, and the horizontal resolution from EXIF, else
// JFIF's density, else PNG's pHYs. Absent when no size is declared.
struct ImageDetails {
    int width = 0;
    int height = 0;
    std::optional<std::string> colorSpace;
    std::optional<double> dpi;
};
std::optional<ImageDetails> readImageDetails(int fd);

}  // namespace platform
