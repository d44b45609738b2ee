// SPDX-License-Identifier: GPL-3.0-or-later
// FileIconView: the icon grid of one pane — a custom item view over the
// pane's file table model and selection model (a FileTableCoordinator, the
// same pair the list table uses). Geometry, hit tests, bands and the
// content height come from IconGridLayout; only the tiles in view are
// painted, through one delegate; the one widget besides is the inline
// rename field. Clicks, bands and keys go through IconGridController; keys
// it does not take go on to the scroll area (PageUp, PageDown) and the
// window, never to type-select. Drags leave as text/uri-list with the
// paths' own bytes, every selected item on board (the image shows at most
// twelve); drops go to FileActions::drop with the keys held at the drop, and
// a drop from another program is answered as a copy, so that it never
// deletes what it dropped. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "windowactions/fileactions.h"
#include "views/filemenu.h"
#include "views/filetablemodel.h"
#include "views/icongridcontroller.h"
#include "views/icongridlayout.h"
#include "views/widgets/filecelldelegate.h"

class QMenu;
class QMimeData;

namespace brindlex {

class IconCellDelegate;
class IconSurface;

class FileIconView : public QAbstractItemView {
    Q_OBJECT
public:
    // Over a coordinator of its own.
    FileIconView(PaneState* pane, BrowserState* state, FileActions* actions, QWidget* parent = nullptr);
    // Over the pane's shared coordinator, beside its other views.
    FileIconView(std::shared_ptr<FileTableCoordinator> coordinator, FileActions* actions, QWidget* parent = nullptr);
    ~FileIconView() override;

    FileTableCoordinator& coordinator() { return *coordinator_; }
    IconGridController& controller() { return controller_; }
    IconCellDelegate& cellDelegate() { return *delegate_; }
    const IconGridLayout& gridLayout() const { return layout_; }

    // Whether a drag out of any icon grid is under way.
    static bool isDragging();

    // Seams: how a drag is carried out (default: QDrag::exec, whose result
    // is not looked at), the keys held at a drop (default: the keyboard's
    // state now), the intake of promised files (default: the window's
    // promise intake when the drag carries senders; false uses the URLs),
    // the extension-change question, and the sharing picker.
    std::function<void(QMimeData* data, const QPixmap& image)> runDrag;
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    std::function<bool(const QMimeData* data, const QByteArray& into)> receivePromises;
    std::function<void(const QString& message, std::function<void(bool)> answer)> confirm;
    std::function<void(const QList<QByteArray>&)> share;
    std::function<void(const QList<QByteArray>&, bool)> organize;

    // The menu for a right-click at a viewport point (the caller owns it).
    QMenu* buildContextMenu(const QPoint& viewportPos);
    // The folder a drop at a viewport point goes into, and the row whose
    // tile shows the outline (-1: none).
    std::pair<QByteArray, int> dropTarget(const QPoint& viewportPos) const;

    // For the delegate.
    bool isRowSelected(int row) const;
    int dropRow() const { return dropRow_; }
    int renamingRow() const { return renameField_ ? renameRow_ : -1; }
    // The thumbnail of the item, when it has arrived; `row` is where the
    // item is painted (the repaint on arrival looks there first).
    QImage thumbnailFor(const QByteArray& url, bool isFolder, int row = -1) const;
    NameEditor* renameField() const { return renameField_; }

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    // The tiles already drawn move with the view; only what comes into view
    // is drawn.
    void scrollContentsBy(int dx, int dy) override;
    // What the base class does when the view scrolled, but for finding the
    // tile under the mouse again: with whole rows selected it draws the
    // width of the rows that tile left and reached, and tiles show no hover.
    void verticalScrollbarValueChanged(int value) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    friend class IconSurface;
    void relayout();
    // After a scroll's paint: the names of the rows past the edge it moved
    // toward, laid out a few rows at a time.
    void layOutAhead(const QStyleOptionViewItem& option, Qt::LayoutDirection direction);
    // The lookups a key makes (the grid's index of the shown paths, the
    // coordinator's rows by path), made while the list stands still.
    void prepareLookups();
    // showsThumbnail of a file's path, kept by what follows its last dot.
    bool mayShowThumbnail(const QByteArray& url) const;
    QPointF toContent(const QPoint& viewportPos) const;
    void takeFocusOnAppear();
    void startDrag(int row);
    FileMenuContext menuContext(const QList<FileItem>& items);
    void setDropRow(int row);
    // The inline rename
    void openRenameField(int row);
    void commitRename();
    void cancelRename();
    void closeRenameField();
    void placeRenameField();
    void editingRenameChanged();

    std::shared_ptr<FileTableCoordinator> owned_;
    FileTableCoordinator* coordinator_;
    IconGridController controller_;
    std::shared_ptr<IconSurface> surface_;
    IconCellDelegate* delegate_;
    FileActions* actions_;
    IconGridLayout layout_;

    // The press that may become a click, a drag or a band.
    std::optional<QPointF> pressAt_;
    int pressRow_ = -1;
    Qt::KeyboardModifiers pressKeys_;
    bool pressMoved_ = false;

    int dropRow_ = -1;
    QPointer<NameEditor> renameField_;
    int renameRow_ = -1;
    bool renameFinished_ = false;
    bool focusedOnce_ = false;
    int scrolledBy_ = 0;  // the last scroll not yet painted: < 0 toward the end
    QTimer prepareTimer_;

    mutable QHash<QByteArray, bool> thumbnailTails_;  // by the path from its last dot
    mutable QHash<QByteArray, QImage> thumbs_;
    mutable QSet<QByteArray> asked_;
};

}  // namespace brindlex
