// SPDX-License-Identifier: GPL-3.0-or-later
// The words the windows and the engine share about file commands: drop
// modes, the forms of Copy Path, the kinds of new documents, applications
// that open files, and the commands whose availability the menus ask for.
// The windows' door to the engine, FileActions, is the window actions'
// (windowactions/fileactions.h).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>


namespace brindlex {

// How a drop moves its files: chosen by the user's keys or decided.
enum class DropMode { copy, move, automatic };
// The forms in which Copy Path writes paths, in menu order, and their
// menu titles.
enum class PathCopyStyle { full, tilde, quoted, name };
QString pathCopyStyleTitle(PathCopyStyle style);
// The kinds of new documents, in menu order.
enum class NewFileKind { text, markdown, rtf, word, blank };

// An application that can open files (a desktop entry).
struct AppEntry {
    QString id;        // the desktop file id, "org.gnome.TextEditor.desktop"
    QString name;      // its display name
    QString iconName;  // its icon (a theme name or a path); may be empty
    bool operator==(const AppEntry&) const = default;
};

// The commands whose availability the menus and bars ask for. A command
// that is unavailable is shown disabled with its reason as the tooltip.
enum class FileCommand {
    copy, cut, paste, duplicate, copyPaths, trash, emptyTrash, newFolder, newFolderWithSelection, newFile,
    compress, extract, makeSymlinks, makeAliases, showOriginal, putBack, setTags, rename, undo, openWith,
    openInTerminal,
};


}  // namespace brindlex
