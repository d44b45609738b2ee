// SPDX-License-Identifier: GPL-3.0-or-later
// The free-space caption of a pane: how much space is free on the volume that
// holds its folder, e.g. "12.3 GB 可用". The listing job computes it on the
// listing queue after every listing; the active pane's refresh recomputes it.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindlex {

// formatSize of the volume's available bytes (statvfs: blocks free for an
// unprivileged write times the fragment size) followed by L(" 可用"); "" when
// the free space cannot be read (folder gone, volume ejected, any error).
// Blocks on a dead network mount: never call it on the main thread.
QString freeSpaceCaption(const QByteArray& folder);

}  // namespace brindlex
