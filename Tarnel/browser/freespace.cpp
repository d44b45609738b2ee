// SPDX-License-Identifier: GPL-3.0-or-later
// Free-space caption.
#include "browser/freespace.h"

#include "brindlex/loc.h"
#include "platform/volumes.h"
#include "common/display.h"
#include "common/loctext.h"

namespace brindlex {

// Asks the platform for the capacity of the volume holding the folder and formats its available
// bytes; an empty path or a failed query gives an empty caption.
QString freeSpaceCaption(const QByteArray& folder) {
    if (folder.isEmpty()) return QString();
    auto cap = platform::capacity(std::filesystem::path(folder.toStdString()));
    if (!cap) return QString();
    return formatSize(static_cast<std::int64_t>(cap->available)) + Lq(" 可用");
}

}  // namespace brindlex
