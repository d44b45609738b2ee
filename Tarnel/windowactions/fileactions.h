// SPDX-License-Identifier: GPL-3.0-or-later
// FileActions: the one door through which the windows and the file views
// reach the file operations engine and the desktop (open, open with, reveal,
// paste, drops, the Trash, the launch recovery).
// Every operation that changes files runs as a file task of the engine,
// reports its own result (status line, task report) through the window's
// task host and returns nothing to the caller, who does not wait. Main
// thread only. Paths are the file system's bytes. Tests use the recording
// fake of tests/support.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "fileops/fileactiontypes.h"
#include "fileops/planning.h"
#include "fileops/records.h"

namespace brindlex {

class BrowserState;
class PaneState;
struct FileItem;

class FileActions {
public:
    virtual ~FileActions() = default;

    // Whether the command can run at all here (the tools and facilities it
    // needs exist), whatever the selection; the reason when it cannot.
    // Enablement by the selection is the caller's own rule on top.
    virtual bool available(FileCommand command) = 0;
    virtual QString unavailableReason(FileCommand command) = 0;

    // Desktop
    virtual void open(const QByteArray& path) = 0;                          // default application
    virtual void openWith(const QList<QByteArray>& paths, const QString& appId) = 0;
    virtual void chooseApplicationAndOpen(const QList<QByteArray>& paths) = 0;  // "其他…"
    virtual QList<AppEntry> applicationsToOpen(const QByteArray& path) = 0;     // sorted by name
    virtual std::optional<QString> defaultApplication(const QByteArray& path) = 0;
    virtual void reveal(const QList<QByteArray>& paths) = 0;                 // show selected in a file manager
    virtual void openFolder(const QByteArray& folder) = 0;                   // another file manager's window
    virtual void openInTerminal(const QByteArray& folder) = 0;

    // Window operations on the active pane's selection
    virtual void copySelection(BrowserState& state) = 0;
    virtual void cutSelection(BrowserState& state) = 0;
    // Pastes the clipboard's files into the active folder; `asMove` moves
    // them (the "move here" form of paste).
    virtual void paste(BrowserState& state, bool asMove = false) = 0;
    virtual bool canPaste() = 0;
    virtual void duplicateSelection(BrowserState& state) = 0;
    virtual void copyPaths(BrowserState& state, PathCopyStyle style) = 0;
    virtual void moveToTrash(BrowserState& state, const QList<QByteArray>& paths) = 0;
    // Asks first (how many items, that it cannot be undone; Cancel is the
    // default), then empties every trash of the user.
    virtual void emptyTrash(BrowserState& state) = 0;
    virtual void newFolder(BrowserState& state) = 0;
    // Moves the selection into a new folder "新建文件夹"; without a
    // selection, the same as newFolder().
    virtual void newFolderWithSelection(BrowserState& state) = 0;
    virtual void newFile(BrowserState& state, NewFileKind kind) = 0;
    virtual void compress(BrowserState& state, const QList<QByteArray>& paths) = 0;
    virtual void extract(BrowserState& state, const QByteArray& archive) = 0;
    virtual void createLinks(BrowserState& state, const QList<QByteArray>& paths, bool symbolic) = 0;
    virtual void revealOriginal(BrowserState& state, const FileItem& item) = 0;
    // Whether links can be made of the active pane's selection (not empty,
    // not in a Trash).
    virtual bool canMakeLinks(BrowserState& state) = 0;
    virtual void putBack(BrowserState& state, const QList<QByteArray>& paths) = 0;
    // Flips the tag on each given item.
    virtual void setTags(BrowserState& state, const QString& tag, const QList<QByteArray>& paths) = 0;
    virtual void rename(BrowserState& state, const FileItem& item, const QString& newName) = 0;

    // Drops
    virtual void drop(BrowserState& state, const QList<QByteArray>& paths, const QByteArray& into,
                      DropMode mode) = 0;
    // Copy or move for an automatic mode (a forced mode comes back as it is).
    virtual DropMode resolveDropMode(const QByteArray& source, const QByteArray& into, DropMode mode) = 0;

    // The engine
    // Runs the planned entries as one copy or move task, asking about name
    // conflicts first.
    virtual void transfer(const std::vector<TransferEntry>& entries, TransferMode mode) = 0;
    // Offers back the items that an interrupted replace or rename left
    // parked (once per process, after the first window is shown).
    virtual void recoverParkedItems() = 0;

    // Reverses the newest undoable operation (of any window), showing the
    // outcome in this window's status text.
    virtual void undo(BrowserState& state) = 0;
    // The title of what undo() would reverse; empty when nothing can be
    // undone now (an undo running, or an empty journal).
    virtual QString undoableName() = 0;

    // Facts
    // The archive kind of an item by its name ("zip", "tar.gz", ...), or none.
    virtual std::optional<QString> archiveKind(const FileItem& item) = 0;
    // The index of the trash folder among a path's components, or none.
    virtual std::optional<int> trashIndex(const QList<QByteArray>& components) = 0;
};

}  // namespace brindlex
