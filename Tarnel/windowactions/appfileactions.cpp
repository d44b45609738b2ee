// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/appfileactions.h"

#include <unistd.h>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "platform/fs.h"
#include "platform/mimedata.h"
#include "platform/trash.h"
#include "windowactions/itemactions.h"

namespace brindlex {

// Routes each file operation of a window to the object that carries it out, and ties those objects
// together through hooks. The constructor falls back to a SystemPasteboard when given none and
// shares the one it has with window_, so pasteboard_ must stay declared ahead of window_.
// Revealing trashed items passes through desktop_, whose hook ends in this same window. Archive
// commands are checked for availability before they run.
AppFileActions::AppFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard)
    : state_(&window),
      pasteboard_(pasteboard ? std::move(pasteboard) : std::make_shared<SystemPasteboard>()),
      window_(window, pasteboard_),
      trash_(window),
      rename_(window),
      archives_(window),
      drops_(window) {
    // The hooks that use the window hold it through a QPointer, so one that runs after the window
    // is gone does nothing.
    QPointer<BrowserState> weak = &window;
    window_.pasteContent = [weak] {
        if (weak) ItemActions::pasteClipboardContent(*weak);
    };
    // Captures this because desktop_ is a member beside trash_. The call then reaches the window
    // through the revealHook set below.
    trash_.reveal = [this](const QList<QByteArray>& items) { desktop_.reveal(items); };
    // Showing files and folders stays in this window.
    desktop_.revealHook = [weak](const QList<QByteArray>& paths) {
        // The empty check also guards first(), which needs an element. The folder shown is that of
        // the first path: for /a/b/x and /a/c/y it is /a/b.
        if (!weak || paths.isEmpty()) return;
        weak->reveal(paths, parentPath(paths.first()));
    };
    desktop_.openFolderHook = [weak](const QByteArray& folder) {
        if (!weak) return;
        weak->reveal({}, folder);
    };
}

bool AppFileActions::available(FileCommand command) {
    // A command not named here counts as available, so a new one that can be missing needs its own
    // case, and its own reason in unavailableReason.
    switch (command) {
        case FileCommand::makeAliases:
            return false;  // Linux has none
        case FileCommand::compress:
        case FileCommand::extract:
            return ArchiveActions::available(command);
        default:
            return true;
    }
}

QString AppFileActions::unavailableReason(FileCommand command) {
    // An available command gives an empty reason. The general text at the end is reached only by a
    // command that available refuses and that has no reason of its own here.
    if (available(command)) return {};
    if (command == FileCommand::makeAliases) return Lq("Linux 没有替身，请改用符号链接");
    if (command == FileCommand::compress || command == FileCommand::extract)
        return ArchiveActions::unavailableReason(command);
    return Lq("这项操作暂不可用");
}

bool AppFileActions::refuse(BrowserState& state, FileCommand command) {
    if (available(command)) return false;
    state.setStatus(unavailableReason(command));
    return true;
}

// Desktop

void AppFileActions::open(const QByteArray& path) { desktop_.open(path); }
void AppFileActions::openWith(const QList<QByteArray>& paths, const QString& appId) { desktop_.openWith(paths, appId); }
void AppFileActions::chooseApplicationAndOpen(const QList<QByteArray>& paths) {
    if (paths.isEmpty()) return;
    // Calling an empty std::function throws, so a window that has not filled in the port gets a
    // status text instead.
    if (!chooseApplication) {
        if (state_) state_->setStatus(Lq("这项操作暂不可用"));
        return;
    }
    // An empty optional means the user declined, and then nothing is opened.
    if (auto id = chooseApplication(desktop_.allApplications(), paths)) desktop_.openWith(paths, *id);
}
QList<AppEntry> AppFileActions::applicationsToOpen(const QByteArray& path) { return desktop_.applicationsToOpen(path); }
std::optional<QString> AppFileActions::defaultApplication(const QByteArray& path) {
    return desktop_.defaultApplication(path);
}
void AppFileActions::reveal(const QList<QByteArray>& paths) { desktop_.reveal(paths); }
void AppFileActions::openFolder(const QByteArray& folder) { desktop_.openFolder(folder); }
void AppFileActions::openInTerminal(const QByteArray& folder) { desktop_.openInTerminal(folder); }

// The window's operations

void AppFileActions::copySelection(BrowserState&) { window_.copySelection(); }
// The state argument goes unused here and in the other calls to window_, trash_, rename_ and
// drops_, because those objects were bound to their window in the constructor. The ItemActions
// functions are static and take the state on each call.
void AppFileActions::cutSelection(BrowserState&) { window_.cutSelection(); }
void AppFileActions::paste(BrowserState&, bool asMove) { window_.paste(asMove); }
bool AppFileActions::canPaste() {
    // Files on the pasteboard settle the answer without a look at the clipboard's other content.
    // The second test reads the platform clipboard directly, not pasteboard_, so it can answer
    // true even when a pasteboard passed to the constructor holds no files.
    return !pasteboard_->readFiles().empty() || ItemActions::canPasteContent(platform::clipboardData());
}
void AppFileActions::duplicateSelection(BrowserState&) { window_.duplicateSelection(); }
void AppFileActions::copyPaths(BrowserState&, PathCopyStyle style) { window_.copyPaths(style); }
void AppFileActions::moveToTrash(BrowserState&, const QList<QByteArray>& paths) {
    trash_.moveToTrash(std::vector<QByteArray>(paths.begin(), paths.end()));
}
void AppFileActions::emptyTrash(BrowserState&) { trash_.emptyTrash(); }
void AppFileActions::newFolder(BrowserState& state) { ItemActions::newFolder(state); }
void AppFileActions::newFolderWithSelection(BrowserState& state) { ItemActions::newFolderWithSelection(state); }
void AppFileActions::newFile(BrowserState& state, NewFileKind kind) { ItemActions::newFile(state, kind); }
void AppFileActions::compress(BrowserState& state, const QList<QByteArray>& paths) {
    // refuse has already set the status when it returns true, so nothing more is reported here.
    if (!refuse(state, FileCommand::compress)) archives_.compress(paths);
}
void AppFileActions::extract(BrowserState& state, const QByteArray& archive) {
    if (!refuse(state, FileCommand::extract)) archives_.extract(archive);
}
void AppFileActions::createLinks(BrowserState& state, const QList<QByteArray>& paths, bool symbolic) {
    ItemActions::createLinks(state, paths, symbolic);
}
void AppFileActions::revealOriginal(BrowserState& state, const FileItem& item) {
    ItemActions::revealOriginal(state, item.url);
}
bool AppFileActions::canMakeLinks(BrowserState& state) { return ItemActions::canMakeLinks(state); }
void AppFileActions::putBack(BrowserState&, const QList<QByteArray>& paths) {
    trash_.putBack(std::vector<QByteArray>(paths.begin(), paths.end()));
}
void AppFileActions::setTags(BrowserState& state, const QString& tag, const QList<QByteArray>& paths) {
    ItemActions::setTags(state, tag, paths);
}
void AppFileActions::rename(BrowserState&, const FileItem& item, const QString& newName) {
    rename_.rename(item.url, newName);
}

// Drops

void AppFileActions::drop(BrowserState&, const QList<QByteArray>& paths, const QByteArray& into, DropMode mode) {
    drops_.drop(paths, into, mode);
}

DropMode AppFileActions::resolveDropMode(const QByteArray& source, const QByteArray& into, DropMode mode) {
    // Asks the same object that drop uses, so the mode worked out beforehand and the drop itself
    // follow one set of rules.
    return drops_.resolveDropMode(source, into, mode);
}

// The engine

void AppFileActions::transfer(const std::vector<TransferEntry>& entries, TransferMode mode) {
    window_.transfer(entries, mode);
}
void AppFileActions::recoverParkedItems() { window_.recoverParkedItems(); }
// Undo and undoableName go to the same window_ that runs the transfers, so the name offered and
// the step undone come from one place.
void AppFileActions::undo(BrowserState&) { window_.undo(); }
QString AppFileActions::undoableName() { return window_.undoableName(); }

// Facts

std::optional<QString> AppFileActions::archiveKind(const FileItem& item) { return ArchiveActions::archiveKind(item); }

std::optional<int> AppFileActions::trashIndex(const QList<QByteArray>& components) {
    return freedesktopTrashIndex(components);
}

}  // namespace brindlex
