// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of image files: the freedesktop thumbnail cache, and rendering
// in process with QImageReader.
//
//  - Cache entries live in $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,
//    xx-large}/<md5 of the file URI>.png for 128, 256, 512 and 1024 pixels.
//    An entry is used only when its Thumb::MTime equals the file's
//    modification time in whole seconds and its Thumb::Size (when present)
//    the file's size; other programs' entries serve us and ours serve them.
//  - Rendering decodes scaled on read where the format can, keeps the
//    colours of 1-bit and palette images, keeps the aspect ratio, applies the EXIF orientation and never enlarges.
//  - Only regular files are read: the type is checked before anything is
//    opened, so FIFOs and device nodes (or links to them) are never opened;
//    files inside the thumbnail cache are never thumbnailed.
//  - Written entries are 8-bit RGBA PNGs that carry Thumb::URI, Thumb::MTime,
//    Thumb::Size and Software as tEXt chunks and no other text, mode 0600, through a temporary file renamed into place. No failure entries
//    are written, so a failed file is tried again next time.
//  - Every function may run on any thread (QImage, not QPixmap).
#pragma once

#include <filesystem>

#include <QByteArray>
#include <QImage>

namespace platform {

// $XDG_CACHE_HOME/thumbnails, default ~/.cache/thumbnails (read at each call).
std::filesystem::path thumbnailCacheFolder();

// The edge in pixels of the smallest cache bucket that holds `pixels`
// (128, 256, 512 or 1024; 1024 for anything larger).
int thumbnailBucketPixels(int pixels);

// The file's URI as GLib's g_filename_to_uri spells it (the key of the
// cache's entries for every GLib reader); a relative path is percent-encoded
// byte by byte.
QByteArray thumbnailFileUri(const QByteArray& path);
// The entry's path for a file in the bucket of `bucketPixels`.
std::filesystem::path thumbnailEntryPath(const QByteArray& path, int bucketPixels);

// A fresh cache entry that holds at least `pixels` pixels, scaled down to fit
// `pixels`; a null image when there is none.
QImage cachedThumbnail(const QByteArray& path, int pixels);

// The file decoded to fit a square of `pixels`; a null image when it is not a
// readable image.
QImage renderThumbnail(const QByteArray& path, int pixels);

// Writes `image` as the file's entry in the bucket of `bucketPixels`.
bool storeThumbnail(const QByteArray& path, const QImage& image, int bucketPixels);

// The cache first, else a rendering at the bucket size (stored when
// `writeCache`), scaled to fit `pixels`.
QImage makeThumbnail(const QByteArray& path, int pixels, bool writeCache = true);

}  // namespace platform
