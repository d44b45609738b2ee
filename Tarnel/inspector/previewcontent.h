// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview reads of one file, on a worker: only regular files are
// opened (without blocking, then checked with fstat), so a FIFO or a device
// is never read. An image is decoded scaled to the view, never at its full
// size; a text is its first 256 KiB as UTF-8, else GB18030; a PDF or a
// media file is named for the view to open itself; anything else (and
// anything that does not decode) is shown by its icon, kind and size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace brindlex {

struct PreviewContent {
    enum class Kind { image, text, pdf, media, other };
    Kind kind = Kind::other;
    QImage image;
    QString text;
    bool textCut = false;  // the file is longer than what was read
};

inline constexpr qint64 kPreviewTextBytes = 256 * 1024;

// `box` is the device pixels the image may fill.
PreviewContent loadPreviewContent(const QByteArray& path, QSize box);

// The text of bytes: UTF-8 when they are, else GB18030; absent-kind
// (false) when neither reads without errors.
bool decodePreviewText(const QByteArray& bytes, QString* out);

}  // namespace brindlex
