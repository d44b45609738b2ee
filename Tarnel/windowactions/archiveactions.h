// SPDX-License-Identifier: GPL-3.0-or-later
// Compress and extract for a window: each runs as one file task ("正在压缩",
// "正在解压") over the archive engine (fileops/archives.h). On success the
// window's panes are listed again, the result is selected in the active
// pane (while it still shows the result's folder), the creation is recorded
// for undo and the status text names the result; a cancel only says so in
// the status text; any other failure goes to the status text and to a
// one-item report whose retry runs the same action again through this
// window. The window is held weakly: a task that ends after its window went
// does nothing. Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include "browserstate/browserstate.h"
#include "fileops/fileactions.h"

namespace brindlex {

struct FileItem;

class ArchiveActions {
public:
    explicit ArchiveActions(BrowserState& window);

    // The items (one folder's) into a zip archive beside them; nothing for
    // an empty list.
    void compress(const QList<QByteArray>& paths);
    // The archive unpacked beside it.
    void extract(const QByteArray& archive);

    // The archive's kind by its name: the matched suffix ("zip", "tar.gz",
    // "tgz", "gz", ...); none for folders and other files.
    static std::optional<QString> archiveKind(const FileItem& item);
    // For FileCommand::compress and FileCommand::extract: whether the tools
    // are installed, and the text naming the one that is missing. Other
    // commands are not this class's and count as available.
    static bool available(FileCommand command);
    static QString unavailableReason(FileCommand command);

private:
    QPointer<BrowserState> window_;
};

}  // namespace brindlex
