// SPDX-License-Identifier: GPL-3.0-or-later
// The context menus of files as data: the 33 actions, which of them a menu
// about some items shows and in which order, the submenus' rows (open with,
// tags, copy path, sort, new document), and what each action does. The
// table and the icon views render the same entry lists. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "browser/records.h"
#include "windowactions/fileactions.h"

namespace brindlex {

class BrowserState;
class PaneState;

enum class FileMenuAction {
    open, openWith, quickLook, rename, copy, cut, paste, duplicate, compress, extract, tags, aiName,
    aiNameDownload, share, reveal, copyPath, openInTerminal, addToFavorites, removeFromFavorites, trash, deleteImmediately,
    newFolder, showInfo, sort, toggleHidden, refresh, revealCurrent, openCurrentInTerminal, openInNewTab,
    newFile, makeAlias, makeSymlink, revealOriginal, putBack
};

QString title(FileMenuAction action);
// A submenu in every rendering.
bool isSubmenu(FileMenuAction action);
// The shortcut shown beside an item ("Ctrl+C"), or "".
QString shortcutText(FileMenuAction action);

struct FileMenuEntry {
    bool separator = false;
    FileMenuAction action = FileMenuAction::open;
    static FileMenuEntry of(FileMenuAction a) { return {false, a}; }
    static FileMenuEntry line() { return {true, FileMenuAction::open}; }
    bool operator==(const FileMenuEntry& o) const {
        return separator == o.separator && (separator || action == o.action);
    }
};
using FileMenuEntries = QList<FileMenuEntry>;

// What the entry lists need to know about items beyond their fields.
struct FileMenuFacts {
    std::function<bool(const FileItem&)> isFavorite;
    std::function<bool(const FileItem&)> isArchive;
    std::function<bool(const FileItem&)> isInsideTrash;
};
// The standard facts: favourites of the shared store, archives and the
// trash as the file actions see them.
FileMenuFacts standardFacts(FileActions& actions);

FileMenuEntries fileMenuEntries(const QList<FileItem>& items, const FileMenuFacts& facts);
QList<FileMenuAction> linkEntries(const QList<FileItem>& items, const FileMenuFacts& facts);
const FileMenuEntries& backgroundMenuEntries();
const FileMenuEntries& searchBackgroundEntries();
// (sort key, title) of the sort submenu.
const std::vector<std::pair<SortKey, QString>>& sortMenuOptions();
// Titles of the copy-path and new-document submenus, in enum order.
QString title(PathCopyStyle style);
QString title(NewFileKind kind);

// 1: every item carries the tag, -1: some do, 0: none (exact names).
int tagState(const QString& tag, const QList<FileItem>& items);
// An item inside a trash folder (the trash folder itself is not inside).
bool isInsideTrash(const FileItem& item, FileActions& actions);
bool isFavoriteItem(const FileItem& item);

// The applications able to open every item (each further extension narrows
// the list), the default application first; the default only when listed.
struct OpenWithList {
    QList<AppEntry> apps;
    std::optional<QString> defaultApp;
};
OpenWithList openWithApplications(const QList<FileItem>& items, FileActions& actions);
// The row title of an application: its name, "%@（默认）" for the default.
QString openWithTitle(const AppEntry& app, bool isDefault);

// The window, pane and items a menu is about, and the actions it can reach.
struct FileMenuContext {
    BrowserState* state = nullptr;
    PaneState* pane = nullptr;
    QList<FileItem> items;
    FileActions* actions = nullptr;
    QObject* table = nullptr;                                   // the list table, for the preview
    std::function<void(const QList<QByteArray>&)> share;         // the sharing picker
    std::function<void(const QList<QByteArray>&, bool)> organize;  // AI naming (urls, allowDownload)

    QList<QByteArray> urls() const;
    // Why the action cannot act here (it is shown disabled with this
    // reason), or empty when it can.
    QString unavailableReason(FileMenuAction action) const;
    // The entries without those a Linux window does not offer without the
    // service behind them (sharing, with no sharing picker).
    FileMenuEntries offered(FileMenuEntries entries) const;
    // Makes the pane active and the items exactly its selection.
    void activate() const;
    void perform(FileMenuAction action) const;
    void openItemsWith(const QString& appId) const;
    void chooseApplicationAndOpen() const;
    void toggleTag(const QString& tag) const;
    void copyPaths(PathCopyStyle style) const;
    void newFile(NewFileKind kind) const;
    void sortBy(SortKey key) const;
};

}  // namespace brindlex
