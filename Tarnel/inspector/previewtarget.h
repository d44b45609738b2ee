// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview pane shows for a selection: nothing, several items, a
// folder, a file whose data is elsewhere, a file too large to preview
// unasked, or a file. A file the user chose to preview anyway ("forced",
// by path) skips the last two tests. Pure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>

#include "browser/records.h"

namespace brindlex {

struct PreviewTarget {
    enum class Kind { multiple, folder, online, tooLarge, file, none };
    Kind kind = Kind::none;
    qsizetype count = 0;       // multiple
    QList<QByteArray> urls;    // multiple: the first four
    QByteArray url;            // folder, online, tooLarge, file
    Date modified = kDistantPast;  // folder
    qint64 size = 0;           // tooLarge
    bool operator==(const PreviewTarget&) const = default;

    // Above this a file is previewed only when asked (audio and video always are).
    static constexpr qint64 kLargeFileBytes = 300'000'000;
    static PreviewTarget resolve(const QList<FileItem>& items, const QSet<QByteArray>& forced);
};

// Audio or video by the file name's extension.
bool isAudioVisualName(const QString& name);

}  // namespace brindlex
