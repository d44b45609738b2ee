// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/archiveactions.h"

#include "browser/records.h"
#include "fileops/tasks/archivetasks.h"
#include "windowactions/windowtaskhost.h"

namespace brindlex {

// Hands a window's compress and extract requests to the engine's archive tasks through the
// window's task host, and answers the menus from an item's name or a command. Compress and extract
// quietly do nothing once the window is gone, because the QPointer is then null.
ArchiveActions::ArchiveActions(BrowserState& window) : window_(&window) {}

void ArchiveActions::compress(const QList<QByteArray>& paths) {
    if (window_ && !paths.isEmpty()) compressTask(WindowTaskHost::of(*window_), paths);
}

void ArchiveActions::extract(const QByteArray& archive) {
    if (window_) extractTask(WindowTaskHost::of(*window_), archive);
}

std::optional<QString> ArchiveActions::archiveKind(const FileItem& item) { return archiveKindOf(item.url, item.isDir); }

bool ArchiveActions::available(FileCommand command) { return unavailableReason(command).isEmpty(); }

QString ArchiveActions::unavailableReason(FileCommand command) { return archiveUnavailableReason(command); }

}  // namespace brindlex
