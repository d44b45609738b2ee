// SPDX-License-Identifier: GPL-3.0-or-later
// Two small views of a pane's content area. DirectoryIssueView says why a
// folder cannot be listed and offers the way out that fits: retry, go up,
// or (only while the window lacks Full Disk Access, never on Linux) the
// permission guide. PlainEmptyFolderView is the quiet face of an empty
// folder: dropped files go into the folder (Ctrl copies, Shift moves, both
// copy, no key: the drop rules decide), and its menu is the folder's own.
// Main thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "browser/records.h"

class QMenu;
class QPushButton;

namespace brindlex {

class BrowserState;
class FileActions;
class PaneState;

// The title and message of an error for the folder's display name.
QString directoryIssueTitle(const DirectoryListError& error, const QString& folderName);
QString directoryIssueMessage(const DirectoryListError& error);

class DirectoryIssueView : public QWidget {
    Q_OBJECT
public:
    DirectoryIssueView(BrowserState& state, PaneState& pane, DirectoryListError error, QWidget* parent = nullptr);

    // The pane's slot becomes the active one, then the pane lists again.
    void retry();
    // The same, then the pane enters the parent folder.
    void goUp();

private:
    void activate();

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
};

class PlainEmptyFolderView : public QWidget {
    Q_OBJECT
public:
    PlainEmptyFolderView(BrowserState& state, PaneState& pane, FileActions* actions, QWidget* parent = nullptr);

    bool hover() const { return hover_; }
    // Puts the files into the pane's folder; true (a drop is always taken).
    bool acceptDrop(const QList<QByteArray>& paths, Qt::KeyboardModifiers modifiers);
    // The folder's menu as the file list gives it for no items.
    void fillMenu(QMenu* menu) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHover(bool hover);

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    FileActions* actions_ = nullptr;
    bool hover_ = false;
};

}  // namespace brindlex
