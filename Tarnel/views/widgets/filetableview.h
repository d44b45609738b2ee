// SPDX-License-Identifier: GPL-3.0-or-later
// FileTableView: the list view of one pane — a table with fixed 22-point
// rows over the pane's FileTableCoordinator. It adds the keys of the file
// table (Return, F2, Space, Tab, Escape, type-select, Ctrl+C, Ctrl+Alt+C,
// Ctrl+R, Ctrl+A), the context menus, inline rename, drag and drop of
// text/uri-list with the paths' own bytes, the column layout stored in the
// user defaults, and the preview hook. While it is its coordinator's active
// surface, the PaneTableRegistry finds it under its pane's id. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTableView>
#include <QSet>
#include <QTimer>

#include "windowactions/fileactions.h"
#include "views/filemenu.h"
#include "views/filetablemodel.h"

class QMenu;

namespace brindlex {

class FileCellDelegate;
class TableSurface;

class FileTableView : public QTableView {
    Q_OBJECT
public:
    // Over a coordinator of its own.
    FileTableView(PaneState* pane, BrowserState* state, FileActions* actions,
                  std::shared_ptr<TableFolderSizes> sizes = {}, QWidget* parent = nullptr);
    // Over the pane's shared coordinator, beside its other views.
    FileTableView(std::shared_ptr<FileTableCoordinator> coordinator, FileActions* actions, QWidget* parent = nullptr);
    ~FileTableView() override;

    FileTableCoordinator& coordinator() { return *coordinator_; }
    // The menu for a right-click at a point of the viewport (the caller owns it).
    QMenu* buildContextMenu(const QPoint& viewportPos);
    // Answers the extension-change question; by default a window-modal box.
    std::function<void(const QString& message, std::function<void(bool)> answer)> confirm;
    // Shows the sharing choices for the files (none by default).
    std::function<void(const QList<QByteArray>&)> share;
    // AI naming of the files (urls, for the selection only).
    std::function<void(const QList<QByteArray>&, bool)> organize;
    // The layout save's quiet time and its count (tests).
    int layoutSaveDelayMs = 300;
    int layoutWrites() const { return layoutWrites_; }
    bool userAdjustingColumns() const { return headerPressed_; }
    int dropRow() const { return dropRow_; }
    bool dropHighlightsTable() const { return dropOnTable_; }
    void focusAdjacentPane(bool backward);
    // Home and End (with or without Ctrl): select the first or the last row;
    // with Shift the selection grows from the current row to it.
    void selectEdgeRow(bool last, bool extend);
    // Fits the columns the user has not sized to their content, the name
    // column giving way so that every column shows; the last column takes
    // the rest of the width.
    void fitColumns();
    // An inline editor of this table is open.
    bool isEditingName() const { return state() == QAbstractItemView::EditingState; }
    // How many paints the table made itself instead of the view's own
    // painting (tests).
    int ownPaints() const { return ownPaints_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected Q_SLOTS:
    // As the view's own, which follow the hover to the row that scrolled
    // under the pointer, but the pointer's place is asked of the display
    // server only while the pointer is over the viewport (or a button is
    // held): each asking is a round trip, at every key that scrolls.
    void verticalScrollbarValueChanged(int value) override;
    void horizontalScrollbarValueChanged(int value) override;

private:
    friend class TableSurface;
    // The viewport's background under a paint, where no row's own fill
    // covers it.
    void paintBase(QPainter& painter, const QRegion& region);
    // Paints the cells under a paint as the table view does, but walking the
    // rows once: a row that shows no selection gets its background in one
    // fill and its cells straight from the delegate, without the style's
    // setup for each cell. False (nothing painted) where the view's own
    // painting must run: another style, a grid, hidden or moved rows, or the
    // delegate asked to go through the style.
    bool paintCells(const QRegion& region);
    bool handleKeyEquivalent(QKeyEvent* event);
    // Whether the pointer may be over the viewport: it is, as far as the
    // enter and leave events tell, or a button is held (a drag that began
    // elsewhere gets no enter event until it ends).
    bool pointerMayBeOverViewport() const;
    void copySelectedPaths();
    void typeSelectKey(QKeyEvent* event);
    double eventSeconds(const QKeyEvent* event) const;
    FileMenuContext menuContext(const QList<FileItem>& items);
    // The drop target at a point: folder and row (-1: the pane's folder);
    // none when refused.
    std::optional<std::pair<QByteArray, int>> dropTarget(const QPoint& pos, const QList<QByteArray>& dragged) const;
    void setDropHighlight(int row, bool table);
    void applyClickToRename(bool editable);
    // Column layout
    void restoreColumnLayout();
    void observeColumnLayout();
    void scheduleLayoutSave();
    void saveLayoutNow();
    void headerMenu(const QPoint& pos);

    std::shared_ptr<FileTableCoordinator> owned_;
    FileTableCoordinator* coordinator_;
    std::shared_ptr<TableSurface> surface_;
    FileCellDelegate* delegate_;
    FileActions* actions_;
    QElapsedTimer clock_;
    // The cell under the pointer, as the view's hover follows it.
    QPersistentModelIndex hover_;
    int ownPaints_ = 0;
    int menuRow_ = -1;
    int dropRow_ = -1;
    bool dropOnTable_ = false;
    bool restoringLayout_ = false;
    bool headerPressed_ = false;
    int layoutWrites_ = 0;
    QTimer layoutSave_;
    QSet<int> userSized_;          // columns whose width the user chose (stored or dragged)
    QTimer fitTimer_;
    bool fitting_ = false;
    QHash<int, int> shownWidths_;  // the last width of each column while it was shown
};

}  // namespace brindlex
