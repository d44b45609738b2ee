// SPDX-License-Identifier: GPL-3.0-or-later
// The file table widget: construction, the coordinator's surface, double
// clicks, the end of inline edits, the drop highlight.
#include "views/widgets/filetableview.h"

#include <QApplication>
#include <QBitArray>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVarLengthArray>

#include "common/habits.h"
#include "common/loctext.h"
#include "views/previewhook.h"
#include "browserstate/panestate.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/tablesurface.h"
#include "windowparts/cachedscrollbar.h"

namespace brindlex {

// Makes a coordinator for this table alone and passes it to the constructor below, which also
// takes one that others share.
FileTableView::FileTableView(PaneState* pane, BrowserState* state, FileActions* actions,
                             std::shared_ptr<TableFolderSizes> sizes, QWidget* parent)
    : FileTableView(std::make_shared<FileTableCoordinator>(pane, state, actions, std::move(sizes)), actions, parent) {}

// owned_ keeps the coordinator alive and coordinator_ is the plain pointer used everywhere else.
// Members are initialised in the order of their declaration, so owned_ has to be declared before
// coordinator_ reads it.
FileTableView::FileTableView(std::shared_ptr<FileTableCoordinator> coordinator, FileActions* actions, QWidget* parent)
    : QTableView(parent), owned_(std::move(coordinator)), coordinator_(owned_.get()), actions_(actions) {
    clock_.start();
    // The style takes about a millisecond to draw a tall bar, and each key
    // that moves the selection draws it again on the same pixels.
    CachedScrollBar::install(this, Qt::Vertical);
    CachedScrollBar::install(this, Qt::Horizontal);
    surface_ = std::make_shared<TableSurface>(this);
    delegate_ = new FileCellDelegate(coordinator_, this);
    setModel(&coordinator_->model());
    // This has to follow setModel, which installs a fresh selection model of its own. QTableView
    // also hands the model set here to both headers, so the horizontal header's separate one is
    // set only afterwards.
    setSelectionModel(&coordinator_->selectionModel());
    // The header highlights no selection, yet at each paint it asks whether
    // each column is wholly selected, which walks every row of a large
    // selection: it gets an empty selection of its own.
    horizontalHeader()->setSelectionModel(new QItemSelectionModel(&coordinator_->model(), this));
    setItemDelegate(delegate_);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    // The view fills its viewport's background itself, leaving out the rows
    // the style fills with the alternate colour (see paintBase).
    viewport()->setAutoFillBackground(false);
    // This promises Qt that each paint covers the whole dirty region, so nothing is erased
    // beforehand. paintBase must fill whatever the cells leave bare, or old pixels would stay on
    // screen.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Row height is fixed at 22 pixels and does not follow the content.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setMinimumSectionSize(22);
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);  // fitColumns gives the last column the rest
    header->setMinimumSectionSize(28);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter notes whether a mouse button is down on the header. That tells a drag by the user
    // from a resize by the program, which is not saved.
    header->viewport()->installEventFilter(this);
    // These are the default widths. restoreColumnLayout puts the stored ones over them further
    // down.
    for (FileColumn c : allFileColumns()) {
        header->resizeSection(int(c), int(columnSpec(c).width));
        if (!columnSpec(c).resizable) header->setSectionResizeMode(int(c), QHeaderView::Fixed);
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        coordinator_->headerClicked(FileColumn(section));
    });
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& p) { headerMenu(p); });

    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    applyClickToRename(habitFlag("habitClickToRename", true));
    connect(coordinator_, &FileTableCoordinator::clickToRenameChanged, this, &FileTableView::applyClickToRename);
    // The preview is shared, so a change of selection refreshes it only while it is following this
    // table.
    connect(coordinator_, &FileTableCoordinator::selectionShown, this, [this] {
        if (PreviewHook::shared().follows(this)) PreviewHook::shared().refresh(this, coordinator_->selectedURLs());
    });

    // The question is asynchronous: open returns at once and the answer comes when the box
    // finishes. Any end other than the rename button, Escape included, answers false. The member
    // is a replaceable function, which closeEditor calls if it is set.
    confirm = [this](const QString& message, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Question, QString(), message, QMessageBox::NoButton, window());
        box->setInformativeText(Lq("改了扩展名，这个文件可能无法再用原来的 App 打开。"));
        QPushButton* rename = box->addButton(Lq("改名"), QMessageBox::AcceptRole);
        box->addButton(Lq("取消"), QMessageBox::RejectRole);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [box, rename, answer] { answer(box->clickedButton() == rename); });
        box->open();
    };

    // Restoring comes before observing, so its resizes reach none of the layout handlers. The
    // refresh comes last, when the model's signals already start the timer that fits the columns.
    coordinator_->addSurface(surface_);
    restoreColumnLayout();
    observeColumnLayout();
    coordinator_->refresh();
}

// The preview and the surface both refer to this widget, and a shared coordinator can outlive it,
// so both ties are cut here.
FileTableView::~FileTableView() {
    PreviewHook::shared().endControl(this);
    coordinator_->removeSurface(surface_.get());
}

void FileTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    coordinator_->activateSurface(surface_.get());
}

// The timer is single-shot with a zero interval, so several resizes before the event loop runs
// again lead to one fit of the columns. The coordinator hears of the new layout just while the
// table is visible.
void FileTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitTimer_.start();
    if (isVisible()) coordinator_->surfaceLaidOut(surface_.get());
}

// SelectedClicked starts an edit on a click on a row already selected. Turning it off affects
// clicks alone: F2 and Return call beginEditing themselves.
void FileTableView::applyClickToRename(bool editable) {
    setEditTriggers(editable ? QAbstractItemView::SelectedClicked : QAbstractItemView::NoEditTriggers);
}

// A left double click on a row goes to the coordinator with the state of Ctrl and skips Qt's
// handler, so doubleClicked is not emitted for it. Other buttons and the empty area keep Qt's
// behaviour.
void FileTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    coordinator_->activateRow(index.row(), event->modifiers() & Qt::ControlModifier);
}

// Ends an inline edit: the text and position are read from the editor, Qt closes it, and
// finishEdit decides what the text means. Just a changed extension needs more work here, a
// question whose answer either commits the rename or ends the edit.
void FileTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Return and the focus leaving the editor both close it: the edit ends once.
    if (editor->property("closed").toBool()) return;
    editor->setProperty("closed", true);
    auto* line = qobject_cast<NameEditor*>(editor);
    // The row and column travel as properties of the editor. They and the text are read before
    // QTableView::closeEditor, which lets go of the editor.
    const int row = editor->property("row").toInt();
    const auto column = FileColumn(editor->property("column").toInt());
    const QString text = line ? line->text() : QString();
    const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
    // With RevertModelCache Qt would also call revert on the model. A cancelled edit is reported
    // through finishEdit instead, so Qt gets NoHint.
    QTableView::closeEditor(editor, hint == QAbstractItemDelegate::RevertModelCache ? QAbstractItemDelegate::NoHint : hint);
    const EditOutcome out = coordinator_->finishEdit(row, column, text, cancelled);
    if (out.kind == EditOutcome::Kind::confirmExtension) {
        // The row may have gone by the time the edit is finished; there is then nothing to rename,
        // and the edit is just ended.
        const FileItem* item = coordinator_->model().item(row);
        if (!item) {
            coordinator_->endEditing();
            return;
        }
        // The answer may come much later, when the pointer and the row number no longer fit the
        // model, so the handler keeps a copy of the item.
        const FileItem it = *item;
        const QString newName = out.newName;
        QPointer<FileTableView> self(this);
        auto answer = [self, it, newName](bool ok) {
            if (!self) return;
            if (ok) self->coordinator_->commitRename(it, newName);
            else self->coordinator_->endEditing();
        };
        // The zero timer opens the question after closeEditor has returned and the focus below has
        // been set. With no visible window or no confirm function the rename goes ahead unasked.
        if (!window()->isVisible()) answer(true);  // no window to ask in
        else if (confirm) QTimer::singleShot(0, this, [this, msg = out.message, answer] { confirm(msg, answer); });
        else answer(true);
    }
    setFocus();
}

// Row -1 with table false means no highlight; table true frames the whole view. Drag moves call
// this again and again, so an unchanged target causes no repaint.
void FileTableView::setDropHighlight(int row, bool table) {
    if (row == dropRow_ && table == dropOnTable_) return;
    dropRow_ = row;
    dropOnTable_ = table;
    viewport()->update();
}

// Fills the part of the region that no opaque alternate row will cover, so those pixels are not
// painted twice. Called before the cells are drawn.
void FileTableView::paintBase(QPainter& p, const QRegion& region) {
    if (viewport()->autoFillBackground()) return;  // Qt fills it
    QWidget* port = viewport();
    const QBrush base = port->palette().brush(port->backgroundRole());
    QRegion bare = region;
    // Fusion fills each cell of an alternate row with the alternate base;
    // those pixels need no base under them when that brush is opaque.
    const QPalette& colors = palette();
    // The brush must be opaque in all three colour groups, because the group used depends on
    // whether the window is active and the table enabled.
    const bool covered = alternatingRowColors() && style()->inherits("QFusionStyle") && model()->rowCount() > 0 &&
                         colors.brush(QPalette::Active, QPalette::AlternateBase).isOpaque() &&
                         colors.brush(QPalette::Inactive, QPalette::AlternateBase).isOpaque() &&
                         colors.brush(QPalette::Disabled, QPalette::AlternateBase).isOpaque();
    const QRect bounds = region.boundingRect();
    // rowAt gives -1 where no row lies, as below the last one; nothing is then left out and the
    // whole region is filled.
    const int first = covered ? rowAt(bounds.top()) : -1;
    if (first >= 0) {
        // The span of the shown columns starts out reversed, so with no column shown right stays
        // at or below left and no row is left out.
        int left = port->width(), right = 0;
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (isColumnHidden(c) || columnWidth(c) <= 0) continue;
            left = std::min(left, columnViewportPosition(c));
            right = std::max(right, columnViewportPosition(c) + columnWidth(c));
        }
        // A region reaching below the last row gives -1 here as well, which then stands for the
        // last row.
        int last = rowAt(bounds.bottom());
        if (last < 0) last = model()->rowCount() - 1;
        // Odd rows have the alternate colour, and first | 1 moves up to the nearest odd one: 4
        // becomes 5, 5 stays. For rows 4 to 8 the bands of 5 and 7 are taken out.
        if (right > left)
            for (int row = first | 1; row <= last; row += 2)
                bare -= QRect(left, rowViewportPosition(row), right - left, rowHeight(row));
    }
    for (const QRect& r : bare) p.fillRect(r, base);
}

// Paints the cells without Qt's own loop. False means nothing was drawn and paintEvent has to fall
// back to QTableView; true means the region is done, even when there was no cell in it.
bool FileTableView::paintCells(const QRegion& region) {
    const QStyle* look = style();
    QHeaderView* rows = verticalHeader();
    QHeaderView* columns = horizontalHeader();
    // Where the style is Fusion itself, the row's panel is the alternate
    // base on alternate rows, the highlight on selected ones, else nothing,
    // and the delegate asks the style for nothing on a cell not selected.
    if (!look || qstrcmp(look->metaObject()->className(), "QFusionStyle") != 0 || showGrid() ||
        delegate_->forceStylePanels || itemDelegate() != delegate_ || showDropIndicator() || rows->sectionsHidden() ||
        rows->sectionsMoved())
        return false;
    ++ownPaints_;
    QAbstractItemModel* items = model();
    QPainter painter(viewport());
    paintBase(painter, region);
    if (columns->count() == 0 || rows->count() == 0) return true;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool rightToLeft = isRightToLeft();
    const bool alternate = alternatingRowColors();
    // The last content pixels in viewport coordinates: columns 500 wide in all, scrolled by 100,
    // end at 500 - 100 - 1 = 399.
    const int contentRight = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int contentBottom = rows->length() - rows->offset() - 1;
    const int firstRow = std::max(rows->visualIndexAt(0), 0);
    // -1 means that the rows end above the bottom of the viewport, so the last row is taken.
    int lastRow = rows->visualIndexAt(rows->height());
    if (lastRow == -1) lastRow = items->rowCount(rootIndex()) - 1;
    int firstColumn = columns->visualIndexAt(0);
    int lastColumn = columns->visualIndexAt(columns->width());
    // Right to left, the leftmost pixel belongs to the column with the higher visual index, so the
    // ends are swapped before missing ones are filled in.
    if (rightToLeft) std::swap(firstColumn, lastColumn);
    if (firstColumn == -1) firstColumn = 0;
    if (lastColumn == -1) lastColumn = columns->count() - 1;
    const int columnSpan = lastColumn - firstColumn + 1;
    if (lastRow < firstRow || columnSpan <= 0) return true;

    // The cells a dirty rectangle touches, as the view finds them.
    QBitArray wanted((lastRow - firstRow + 1) * columnSpan);
    // One bit per cell, row by row, so a cell touched by several dirty rectangles is painted once.
    // With first row 10, first column 2 and a span of 4, row 12 and column 3 give bit 2 * 4 + 1 =
    // 9.
    for (QRect dirty : region) {
        dirty.setBottom(std::min(dirty.bottom(), contentBottom));
        if (rightToLeft) dirty.setLeft(std::max(dirty.left(), viewport()->width() - contentRight));
        else dirty.setRight(std::min(dirty.right(), contentRight));
        // A rectangle wholly beyond the last row or column turns invalid once clipped; paintBase
        // has already filled it.
        if (!dirty.isValid()) continue;
        int left = columns->visualIndexAt(dirty.left());
        int right = columns->visualIndexAt(dirty.right());
        if (rightToLeft) std::swap(left, right);
        if (left == -1) left = 0;
        if (right == -1) right = columns->count() - 1;
        int bottom = rows->visualIndexAt(dirty.bottom());
        if (bottom == -1) bottom = rows->count() - 1;
        const int top = rows->visualIndexAt(dirty.top());
        if (top == -1 || top > bottom) continue;
        for (int r = std::max(top, firstRow); r <= std::min(bottom, lastRow); ++r)
            for (int c = std::max(left, firstColumn); c <= std::min(right, lastColumn); ++c)
                wanted.setBit((r - firstRow) * columnSpan + c - firstColumn);
    }

    const QModelIndex current = currentIndex();
    const bool focused = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();
    // The colour group of a row's panel, as the style picks it.
    QPalette::ColorGroup panelGroup = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    // A table in an inactive window uses the inactive colours, unless it is disabled.
    if (panelGroup == QPalette::Normal && !(option.state & QStyle::State_Active)) panelGroup = QPalette::Inactive;
    const QBrush alternateBrush = option.palette.brush(panelGroup, QPalette::AlternateBase);
    struct Cell {
        QModelIndex index;
        QRect rect;
    };
    QVarLengthArray<Cell, 16> cells;
    // One option serves all the unselected cells, which saves a copy for each. prepare therefore
    // has to set again whatever can differ from cell to cell: rectangle, state, features and
    // colour group.
    QStyleOptionViewItem cellOption = option;
    for (int visualRow = firstRow; visualRow <= lastRow; ++visualRow) {
        cells.clear();
        const int row = rows->logicalIndex(visualRow);
        const int rowY = rowViewportPosition(row);
        const int rowH = rowHeight(row);
        bool selected = false;
        for (int c = firstColumn; c <= lastColumn; ++c) {
            if (!wanted.testBit((visualRow - firstRow) * columnSpan + c - firstColumn)) continue;
            const int column = columns->logicalIndex(c);
            if (columns->isSectionHidden(column)) continue;
            const QModelIndex index = items->index(row, column, rootIndex());
            if (!index.isValid()) continue;
            cells.append({index, QRect(columnViewportPosition(column), rowY, columnWidth(column), rowH)});
            selected = selected || (selection && selection->isSelected(index));
        }
        if (cells.isEmpty()) continue;
        // The parity is that of the visual row. Rows that were moved are refused at the top, so it
        // agrees with the odd rows paintBase leaves out.
        const bool alternateRow = alternate && (visualRow & 1);
        if (alternate) {
            if (alternateRow) option.features |= QStyleOptionViewItem::Alternate;
            else option.features &= ~QStyleOptionViewItem::Alternate;
        }
        // The state of a cell as the view gives it to the style and the delegate.
        auto prepare = [&](QStyleOptionViewItem& o, const Cell& cell, bool cellSelected) {
            o.rect = cell.rect;
            o.state = option.state;
            o.features = option.features;
            if (cellSelected) o.state |= QStyle::State_Selected;
            // hover_ is kept up to date by viewportEvent.
            if (cell.index == hover_) o.state |= QStyle::State_MouseOver;
            if (option.state & QStyle::State_Enabled) {
                QPalette::ColorGroup group = QPalette::Normal;
                if (!(items->flags(cell.index) & Qt::ItemIsEnabled)) {
                    o.state &= ~QStyle::State_Enabled;
                    group = QPalette::Disabled;
                }
                o.palette.setCurrentColorGroup(group);
            }
            if (focused && cell.index == current) o.state |= QStyle::State_HasFocus;
        };
        // One selected cell among those being painted is enough to send the whole row this way.
        if (selected) {
            // A row showing the selection goes through the style as the view's
            // own painting does, cell by cell.
            for (const Cell& cell : cells) {
                QStyleOptionViewItem o = option;
                prepare(o, cell, selection->isSelected(cell.index));
                look->drawPrimitive(QStyle::PE_PanelItemViewRow, &o, &painter, this);
                delegate_->paint(&painter, o, cell.index);
            }
            continue;
        }
        if (alternateRow) {
            QRect band;
            int width = 0;
            for (const Cell& cell : cells) {
                band |= cell.rect;
                width += std::max(0, cell.rect.width());
            }
            // Cells that touch are filled in one go. Two cells of 100 pixels with a gap of 100
            // between them give a band of 300 against a sum of 200, so each is filled alone and
            // the gap keeps the base colour.
            if (band.width() == width) painter.fillRect(band, alternateBrush);
            else
                for (const Cell& cell : cells) painter.fillRect(cell.rect, alternateBrush);
        }
        for (const Cell& cell : cells) {
            prepare(cellOption, cell, false);
            delegate_->paint(&painter, cellOption, cell.index);
        }
    }
    return true;
}

void FileTableView::paintEvent(QPaintEvent* event) {
    if (!paintCells(event->region())) {
        {
            // The block ends this painter before QTableView opens its own, as a widget takes one
            // active painter at a time.
            QPainter p(viewport());
            paintBase(p, event->region());
        }
        QTableView::paintEvent(event);
    }
    if (PaneState* pane = coordinator_->pane(); pane && pane->showsEmptyFolder()) paintEmptyCaption(viewport());
    // The drop frame is drawn last, over the cells and the caption.
    if (dropRow_ < 0 && !dropOnTable_) return;
    QPainter p(viewport());
    QPen pen(palette().color(QPalette::Highlight), 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The frame joins the first and last cells of the row. Moving it in by 1 pixel keeps the outer
    // half of the 2 pixel pen inside the area.
    if (dropRow_ >= 0) p.drawRect(visualRect(model()->index(dropRow_, 0)).united(
                           visualRect(model()->index(dropRow_, model()->columnCount() - 1))).adjusted(1, 1, -1, -1));
    else p.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

bool FileTableView::viewportEvent(QEvent* event) {
    // The view keeps its hover to itself; this follows the same events.
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        // Off the rows indexAt gives an invalid index, which clears the hover. paintCells compares
        // its cells with this value, so without it they would show no hover.
        hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover_ = QPersistentModelIndex();
        break;
    default: break;
    }
    return QTableView::viewportEvent(event);
}

// A held button counts as well, as during a drag the pointer may have left the viewport.
bool FileTableView::pointerMayBeOverViewport() const {
    return viewport()->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton;
}

// Qt's handler fetches more rows at the end of the range and then looks up the pointer to renew
// the hover. With the pointer elsewhere the fetch alone is needed, so it is repeated here. The
// scrolling itself is done in scrollContentsBy and does not depend on this handler.
void FileTableView::verticalScrollbarValueChanged(int value) {
    if (pointerMayBeOverViewport()) {
        QTableView::verticalScrollbarValueChanged(value);
        return;
    }
    if (verticalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex())) model()->fetchMore(rootIndex());
}

// The sideways bar follows the same rule; the fetch at its end is kept because Qt's handler does
// it too.
void FileTableView::horizontalScrollbarValueChanged(int value) {
    if (pointerMayBeOverViewport()) {
        QTableView::horizontalScrollbarValueChanged(value);
        return;
    }
    if (horizontalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex())) model()->fetchMore(rootIndex());
}

// The focus makes this table the coordinator's active surface and gives it control of the shared
// preview, starting with the current selection. The control is given up in the destructor.
void FileTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    coordinator_->activateSurface(surface_.get());
    PreviewHook::shared().beginControl(this, coordinator_->selectedURLs());
}

void FileTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
}

}  // namespace brindlex
