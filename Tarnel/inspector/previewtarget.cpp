// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/previewtarget.h"

#include "platform/mime.h"

namespace brindlex {

// Chooses the preview kind from the listing's fields alone, and the order of the tests decides. A
// package is accepted before the size test, so its size never matters, while forcing a path lifts
// both the online and the size test.
bool isAudioVisualName(const QString& name) {
    // Lower-cased so that CLIP.MP4 and clip.mp4 get the same answer.
    const QString mime = platform::mimeNameForFileName(name.toLower());
    return mime.startsWith(QLatin1String("audio/")) || mime.startsWith(QLatin1String("video/"));
}

PreviewTarget PreviewTarget::resolve(const QList<FileItem>& items, const QSet<QByteArray>& forced) {
    PreviewTarget t;
    if (items.isEmpty()) return t;
    if (items.size() >= 2) {
        t.kind = Kind::multiple;
        t.count = items.size();
        for (qsizetype i = 0; i < items.size() && i < 4; ++i) t.urls.append(items[i].url);
        return t;
    }
    const FileItem& item = items.first();
    t.url = item.url;
    const bool isForced = forced.contains(item.url);
    if (item.isDir) {
        t.kind = Kind::folder;
        t.modified = item.modified;
    } else if (item.isOnline && !isForced) {
        t.kind = Kind::online;
    } else if (item.isPackage) {
        t.kind = Kind::file;
    } else if (item.size > kLargeFileBytes && !isAudioVisualName(item.name) && !isForced) {
        // Exactly 300,000,000 bytes still counts as a file; one byte more lands here.
        t.kind = Kind::tooLarge;
        t.size = item.size;
    } else {
        t.kind = Kind::file;
    }
    return t;
}

}  // namespace brindlex
