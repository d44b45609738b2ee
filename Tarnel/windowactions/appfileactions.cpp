// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowactions/appfileactions.h"

#include <unistd.h>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "platform/fs.h"
#include "platform/trash.h"

namespace brindlex {

namespace {

std::filesystem::path fsPath(const QByteArray& bytes) { return std::filesystem::path(bytes.toStdString()); }

}  // namespace

AppFileActions::AppFileActions(BrowserState& window, std::shared_ptr<Pasteboard> pasteboard)
    : state_(&window),
      pasteboard_(pasteboard ? std::move(pasteboard) : std::make_shared<SystemPasteboard>()),
      window_(window, pasteboard_) {
    QPointer<BrowserState> weak = &window;
    // Showing files and folders stays in this window.
    desktop_.revealHook = [weak](const QList<QByteArray>& paths) {
        if (!weak || paths.isEmpty()) return;
        weak->reveal(paths, parentPath(paths.first()));
    };
    desktop_.openFolderHook = [weak](const QByteArray& folder) {
        if (!weak) return;
        weak->reveal({}, folder);
    };
}

bool AppFileActions::available(FileCommand command) {
    switch (command) {
        case FileCommand::copy:
        case FileCommand::cut:
        case FileCommand::paste:
        case FileCommand::duplicate:
        case FileCommand::copyPaths:
        case FileCommand::trash:
        case FileCommand::undo:
        case FileCommand::openWith:
        case FileCommand::openInTerminal:
            return true;
        default:
            return false;
    }
}

QString AppFileActions::unavailableReason(FileCommand command) {
    if (available(command)) return {};
    if (command == FileCommand::makeAliases) return Lq("Linux 没有替身，请改用符号链接");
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
    if (state_) refuse(*state_, FileCommand::openWith);
    (void)paths;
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
void AppFileActions::cutSelection(BrowserState&) { window_.cutSelection(); }
void AppFileActions::paste(BrowserState&, bool asMove) { window_.paste(asMove); }
bool AppFileActions::canPaste() { return !pasteboard_->readFiles().empty() || bool(window_.pasteContent); }
void AppFileActions::duplicateSelection(BrowserState&) { window_.duplicateSelection(); }
void AppFileActions::copyPaths(BrowserState&, PathCopyStyle style) { window_.copyPaths(style); }
void AppFileActions::moveToTrash(BrowserState&, const QList<QByteArray>& paths) {
    window_.moveToTrash(std::vector<QByteArray>(paths.begin(), paths.end()));
}
void AppFileActions::emptyTrash(BrowserState& state) { refuse(state, FileCommand::emptyTrash); }
void AppFileActions::newFolder(BrowserState& state) { refuse(state, FileCommand::newFolder); }
void AppFileActions::newFolderWithSelection(BrowserState& state) { refuse(state, FileCommand::newFolderWithSelection); }
void AppFileActions::newFile(BrowserState& state, NewFileKind) { refuse(state, FileCommand::newFile); }
void AppFileActions::compress(BrowserState& state, const QList<QByteArray>&) { refuse(state, FileCommand::compress); }
void AppFileActions::extract(BrowserState& state, const QByteArray&) { refuse(state, FileCommand::extract); }
void AppFileActions::createLinks(BrowserState& state, const QList<QByteArray>&, bool symbolic) {
    refuse(state, symbolic ? FileCommand::makeSymlinks : FileCommand::makeAliases);
}
void AppFileActions::revealOriginal(BrowserState& state, const FileItem&) { refuse(state, FileCommand::showOriginal); }
bool AppFileActions::canMakeLinks(BrowserState&) { return false; }
void AppFileActions::putBack(BrowserState& state, const QList<QByteArray>&) { refuse(state, FileCommand::putBack); }
void AppFileActions::setTags(BrowserState& state, const QString&, const QList<QByteArray>&) {
    refuse(state, FileCommand::setTags);
}
void AppFileActions::rename(BrowserState& state, const FileItem&, const QString&) { refuse(state, FileCommand::rename); }

// Drops

void AppFileActions::drop(BrowserState&, const QList<QByteArray>& paths, const QByteArray& into, DropMode mode) {
    if (paths.isEmpty()) return;
    const DropMode m = resolveDropMode(paths.first(), into, mode);
    copyOrMove(std::vector<QByteArray>(paths.begin(), paths.end()), into,
               m == DropMode::move ? TransferMode::move : TransferMode::copy);
}

DropMode AppFileActions::resolveDropMode(const QByteArray& source, const QByteArray& into, DropMode mode) {
    if (mode != DropMode::automatic) return mode;
    // One volume moves, another copies; what cannot be read copies.
    const auto from = platform::identity(fsPath(source), false);
    const auto to = platform::identity(fsPath(into), true);
    return from && to && from->device == to->device ? DropMode::move : DropMode::copy;
}

// The engine

void AppFileActions::transfer(const std::vector<TransferEntry>& entries, TransferMode mode) {
    window_.transfer(entries, mode);
}
void AppFileActions::recoverParkedItems() { window_.recoverParkedItems(); }
void AppFileActions::undo(BrowserState&) { window_.undo(); }
QString AppFileActions::undoableName() { return window_.undoableName(); }

// Facts

std::optional<QString> AppFileActions::archiveKind(const FileItem&) { return std::nullopt; }

std::optional<int> AppFileActions::trashIndex(const QList<QByteArray>& components) {
    return freedesktopTrashIndex(components);
}

std::optional<int> freedesktopTrashIndex(const QList<QByteArray>& components) {
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
    const QList<QByteArray> home = QByteArray::fromStdString(platform::homeTrash().root.string()).split('/');
    QList<QByteArray> homeParts;
    for (const QByteArray& p : home)
        if (!p.isEmpty()) homeParts << p;
    for (int i = 0; i < components.size(); ++i) {
        const QByteArray& c = components[i];
        if (c == ".Trash-" + uid) return i;
        if (c == uid && i > 0 && components[i - 1] == ".Trash") return i;
        if (i + 1 == homeParts.size() && components.mid(0, i + 1) == homeParts) return i;
    }
    return std::nullopt;
}

}  // namespace brindlex
