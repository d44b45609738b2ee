// SPDX-License-Identifier: GPL-3.0-or-later
// Compress and extract for a window: the engine's archive tasks
// (fileops/tasks/archivetasks.h) through the window's task host, and what
// the menus ask of them. Holds the window weakly. Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include "browserstate/browserstate.h"
#include "fileops/fileactiontypes.h"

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
