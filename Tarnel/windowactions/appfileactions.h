// SPDX-License-Identifier: GPL-3.0-or-later
// AppFileActions: the FileActions of one window, the one door of its views
// and menus to the file operations. It hands each operation to the window
// action that carries it out: transfers, the clipboard and undo
// (WindowFileActions), drops into folders (FolderDrop), emptying and putting back (TrashActions), renaming
// and filing (RenameActions), new items, tags and links (ItemActions),
// archives (ArchiveActions), opening and the desktop (DesktopActions). A
// command that cannot run here (aliases; an archive tool not installed)
// reports itself unavailable with a reason, so the menus show it disabled;
// calling it anyway only sets that reason as the window's status. The
// window fills the ports of the Trash actions (its questions are widgets).
// Holds its window weakly. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>

#include "browserstate/browserstate.h"
#include "windowactions/fileactions.h"
#include "windowactions/archiveactions.h"
#include "windowactions/desktopactions.h"
#include "windowactions/folderdrop.h"
#include "windowactions/renameactions.h"
#include "windowactions/trashactions.h"
#include "windowactions/windowfileactions.h"
#include "fileops/tasks/taskreport.h"

namespace brindlex {

class AppFileActions : public FileActions {
public:
    explicit AppFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard = nullptr);

    WindowFileActions& windowActions() { return window_; }
    DesktopActions& desktop() { return desktop_; }
    TrashActions& trash() { return trash_; }
    RenameActions& renaming() { return rename_; }

    bool available(FileCommand command) override;
    QString unavailableReason(FileCommand command) override;

    void open(const QByteArray& path) override;
    void openWith(const QList<QByteArray>& paths, const QString& appId) override;
    void chooseApplicationAndOpen(const QList<QByteArray>& paths) override;
    QList<AppEntry> applicationsToOpen(const QByteArray& path) override;
    std::optional<QString> defaultApplication(const QByteArray& path) override;
    void reveal(const QList<QByteArray>& paths) override;
    void openFolder(const QByteArray& folder) override;
    void openInTerminal(const QByteArray& folder) override;

    void copySelection(BrowserState& state) override;
    void cutSelection(BrowserState& state) override;
    void paste(BrowserState& state, bool asMove) override;
    bool canPaste() override;
    void duplicateSelection(BrowserState& state) override;
    void copyPaths(BrowserState& state, PathCopyStyle style) override;
    void moveToTrash(BrowserState& state, const QList<QByteArray>& paths) override;
    void emptyTrash(BrowserState& state) override;
    void newFolder(BrowserState& state) override;
    void newFolderWithSelection(BrowserState& state) override;
    void newFile(BrowserState& state, NewFileKind kind) override;
    void compress(BrowserState& state, const QList<QByteArray>& paths) override;
    void extract(BrowserState& state, const QByteArray& archive) override;
    void createLinks(BrowserState& state, const QList<QByteArray>& paths, bool symbolic) override;
    void revealOriginal(BrowserState& state, const FileItem& item) override;
    bool canMakeLinks(BrowserState& state) override;
    void putBack(BrowserState& state, const QList<QByteArray>& paths) override;
    void setTags(BrowserState& state, const QString& tag, const QList<QByteArray>& paths) override;
    void rename(BrowserState& state, const FileItem& item, const QString& newName) override;

    void drop(BrowserState& state, const QList<QByteArray>& paths, const QByteArray& into, DropMode mode) override;
    DropMode resolveDropMode(const QByteArray& source, const QByteArray& into, DropMode mode) override;

    void transfer(const std::vector<TransferEntry>& entries, TransferMode mode) override;
    void recoverParkedItems() override;
    void undo(BrowserState& state) override;
    QString undoableName() override;

    std::optional<QString> archiveKind(const FileItem& item) override;
    std::optional<int> trashIndex(const QList<QByteArray>& components) override;

    // Filled in by the window: asks which of the applications opens the
    // files ("其他…"); none when the user declines.
    std::function<std::optional<QString>(const QList<AppEntry>& apps, const QList<QByteArray>& paths)>
        chooseApplication;

private:
    // Sets the reason of an unavailable command as the status; true when
    // the command is unavailable.
    bool refuse(BrowserState& state, FileCommand command);

    QPointer<BrowserState> state_;
    std::shared_ptr<Pasteboard> pasteboard_;
    WindowFileActions window_;
    DesktopActions desktop_;
    TrashActions trash_;
    RenameActions rename_;
    ArchiveActions archives_;
    FolderDrop drops_;
};


}  // namespace brindlex
