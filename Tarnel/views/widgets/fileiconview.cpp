// SPDX-License-Identifier: GPL-3.0-or-later
// The icon grid's geometry, painting, clicks, bands, keys, focus and menus.
#include "views/widgets/fileiconview.h"

#include <algorithm>
#include <vector>


#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "browser/thumbnailcache.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "browser/filelister.h"
#include "common/display.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/filemenus.h"
#include "views/widgets/iconcell.h"
#include "views/previewhook.h"
#include "views/windowops.h"
#include "windowparts/cachedscrollbar.h"

namespace brindlex {

// What the coordinator asks of the grid.
class IconSurface : public CoordinatorSurface {
public:
    explicit IconSurface(FileIconView* view) : view_(view) {}
    QRectF visibleRect() const override {
        if (!view_) return {};
        // The rect is in content coordinates, as the layout's frames are: its top is the scroll
        // bar's value, so a grid scrolled by 300 answers from y = 300.
        return QRectF(0, view_->verticalOffset(), view_->viewport()->width(), view_->viewport()->height());
    }
    // The answer is the first row and a count, not a first and last row. Tiles 8 to 15 give {8,
    // 8}. A rect that met only tiles 1, 2, 5 and 6 would give {1, 6}, which takes in 3 and 4 as
    // well.
    std::pair<int, int> rowsInRect(const QRectF& rect) const override {
        if (!view_) return {0, 0};
        const auto hits = view_->layout_.indices(rect, view_->coordinator_->items().size());
        if (hits.empty()) return {0, 0};
        return {int(hits.front()), int(hits.back() - hits.front() + 1)};
    }
    QRectF rectOfRow(int row) const override { return view_ ? view_->layout_.frame(row) : QRectF(); }
    bool hasScrollView() const override { return true; }
    void scrollToY(double y) override {
        // Adding 0.5 rounds to the nearest pixel (10.6 becomes 11), where a plain cast would cut
        // it to 10. A negative y becomes 0, and the scroll bar itself holds the value to its
        // maximum.
        if (view_) view_->verticalScrollBar()->setValue(std::max(0, int(y + 0.5)));
    }
    void scrollRowToVisible(int row) override {
        if (view_) view_->scrollTo(view_->model()->index(row, 0));
    }
    // The field is held by a QPointer, so this turns false by itself once the editor is deleted.
    bool isEditing() const override { return view_ && view_->renameField_; }
    bool typeSelects() const override { return false; }  // the grid has no type-select
    QObject* viewObject() const override { return view_.data(); }
    void setColumnHidden(FileColumn, bool) override {}
    void showSortIndicator(std::optional<std::pair<FileColumn, bool>>) override {}
    void openNameEditor(int row) override {
        if (view_) view_->openRenameField(row);
    }

protected:
    FileTableCoordinator* coordinator() const override { return view_ ? view_->coordinator_ : nullptr; }

private:
    // Goes null when the view is destroyed, so a surface that is still held elsewhere answers with
    // empty values instead of reaching a dead view.
    QPointer<FileIconView> view_;
};

FileIconView::FileIconView(PaneState* pane, BrowserState* state, FileActions* actions, QWidget* parent)
    : FileIconView(std::make_shared<FileTableCoordinator>(pane, state, actions), actions, parent) {}

// The initializers depend on the order in which the header declares the members: owned_ takes the
// pointer, coordinator_ reads it from owned_, and controller_ is built from coordinator_. Moving
// those declarations would make one read another before it is set.
FileIconView::FileIconView(std::shared_ptr<FileTableCoordinator> coordinator, FileActions* actions, QWidget* parent)
    : QAbstractItemView(parent), owned_(std::move(coordinator)), coordinator_(owned_.get()),
      controller_(coordinator_->pane(), coordinator_->state(), actions), actions_(actions) {
    // May be null. The connections to it below and the icon size in relayout() are guarded for
    // that.
    BrowserState* state = coordinator_->state();
    // Each key that moves the selection draws the bar again on the same
    // pixels; the style takes about a millisecond for a tall one.
    CachedScrollBar::install(this, Qt::Vertical);
    surface_ = std::make_shared<IconSurface>(this);
    delegate_ = new IconCellDelegate(this);
    setModel(&coordinator_->model());
    // setModel() has just made a selection model that belongs to the view. setSelectionModel()
    // swaps in the coordinator's but does not delete the old one, so it is picked up here and
    // deleted once it is out of use. The comparison keeps the shared one from being deleted.
    QItemSelectionModel* own = QAbstractItemView::selectionModel();
    setSelectionModel(&coordinator_->selectionModel());
    if (own && own != &coordinator_->selectionModel()) own->deleteLater();
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own item editors stay shut; a rename goes through openRenameField() and its own field.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    // A 100k folder's lookups take tens of milliseconds: made on the first
    // key they would hold it up, so they are made once the shown list has
    // not changed for a moment.
    prepareTimer_.setSingleShot(true);
    // start() on a running timer begins the wait again, so a burst of changes ends in one
    // prepareLookups(), 250 ms after the last of them.
    prepareTimer_.setInterval(250);
    connect(&prepareTimer_, &QTimer::timeout, this, [this] { prepareLookups(); });

    // A changed set or order of rows moves tiles and may change the content height, so each of
    // these signals lays the grid out again. Changed values alone, in the dataChanged connection,
    // need only a repaint.
    auto later = [this] { relayout(); };
    QAbstractItemModel* m = &coordinator_->model();
    connect(m, &QAbstractItemModel::modelReset, this, later);
    connect(m, &QAbstractItemModel::rowsInserted, this, later);
    connect(m, &QAbstractItemModel::rowsRemoved, this, later);
    connect(m, &QAbstractItemModel::layoutChanged, this, later);
    connect(m, &QAbstractItemModel::dataChanged, viewport(), [this] {
        viewport()->update();
        if (isVisible()) prepareTimer_.start();  // values read late (tags) come in a new list
    });
    connect(&controller_, &IconGridController::scrollToIndex, this,
            [this](long long i) { scrollTo(model()->index(int(i), 0)); });
    connect(&controller_, &IconGridController::focusRequested, this, [this] { setFocus(Qt::MouseFocusReason); });
    connect(&controller_, &IconGridController::rubberChanged, viewport(), [this] { viewport()->update(); });
    // The preview window that Space opened from here follows the grid's selection.
    controller_.setPreviewClaimant(this);
    connect(coordinator_, &FileTableCoordinator::selectionShown, this, [this] {
        if (PreviewHook::shared().follows(this)) PreviewHook::shared().refresh(this, coordinator_->selectedURLs());
    });
    if (state) {
        // The images held were made for the old size. asked_ has to be emptied along with them, or
        // thumbnailFor() would take each path as already asked for and never request the new size.
        connect(&state->viewPrefs(), &ViewPrefsModel::iconSizeChanged, this, [this] {
            thumbs_.clear();
            asked_.clear();
            relayout();
        });
        connect(state, &BrowserState::editingRenameChanged, this, [this] { editingRenameChanged(); });
    }
    // Paired with removeSurface() in the destructor.
    coordinator_->addSurface(surface_);
    coordinator_->refresh();
    // The view is normally not visible yet, so this sets the geometry but skips the notice to the
    // coordinator and the timer; showEvent() runs it again for those.
    relayout();
}

FileIconView::~FileIconView() {
    PreviewHook::shared().endControl(this);
    // The field may still deliver events while the view is being torn down, and the filter must
    // not be called on a view that is half destroyed.
    if (renameField_) renameField_->removeEventFilter(this);
    // A shared coordinator can outlive this view, so the surface is taken off its list here.
    coordinator_->removeSurface(surface_.get());
}

// Geometry

void FileIconView::relayout() {
    BrowserState* state = coordinator_->state();
    // The layout is replaced whole, from the icon size (84 without a state) and the viewport's
    // width. The controller gets the same one next, so that keys, bands and painting agree on
    // where the tiles are.
    layout_ = IconGridLayout{state ? state->viewPrefs().iconSize() : 84.0, double(viewport()->width())};
    controller_.setLayout(layout_);
    // A new range can show or hide the vertical bar. That changes the viewport's width and comes
    // back to relayout() through resizeEvent().
    updateGeometries();
    if (isVisible()) coordinator_->surfaceLaidOut(surface_.get());
    placeRenameField();
    viewport()->update();
    if (isVisible()) prepareTimer_.start();
}

void FileIconView::prepareLookups() {
    // The view may have been hidden while the timer ran. Nothing is lost by leaving, since
    // showEvent() calls relayout(), which starts the timer again.
    if (!isVisible()) return;
    controller_.prepare();
    // The coordinator looks up the rows of a key's new selection.
    if (const FileItem* first = coordinator_->model().item(0)) coordinator_->row(first->url);
}

void FileIconView::updateGeometries() {
    const int count = model() ? model()->rowCount() : 0;
    // Rounded up, so that a fraction of a pixel at the end of the last row can still be scrolled
    // to.
    const int height = int(std::ceil(layout_.contentHeight(count)));
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // One step is a third of a row, and at least 1 so that stepping still moves with very small
    // tiles.
    verticalScrollBar()->setSingleStep(std::max(1, int(layout_.rowPitch() / 3)));
    // The largest value puts the content's end at the viewport's bottom: a height of 1000 and a
    // page of 600 give 0 to 400. Content shorter than the page gives 0 to 0, hence no bar.
    verticalScrollBar()->setRange(0, std::max(0, height - page));
}

void FileIconView::scrollContentsBy(int dx, int dy) {
    // The scroll area's own draws the whole viewport again.
    viewport()->scroll(dx, dy);
    // The scroll area passes the old value less the new one: going from 100 to 160 arrives as -60.
    // paintEvent() reads the sign to choose the side to lay out ahead, then sets it back to 0.
    if (dy != 0) scrolledBy_ = dy;
}

void FileIconView::layOutAhead(const QStyleOptionViewItem& option, Qt::LayoutDirection direction) {
    // About thirty names at once, in whole rows.
    constexpr int kNamesAhead = 32;
    const long long count = model()->rowCount();
    // At least 1, because the row arithmetic below divides by it.
    const long long columns = std::max(1, layout_.columns());
    const std::vector<long long> shown =
        layout_.indices(QRectF(0, verticalOffset(), viewport()->width(), viewport()->height()), count);
    if (shown.empty()) return;
    // Rounded up to whole rows: 5 columns give (32 + 4) / 5 = 7 rows, or 35 names.
    const long long rows = std::max<long long>(1, (kNamesAhead + columns - 1) / columns);
    std::vector<long long> ahead;
    if (scrolledBy_ < 0) {  // toward the end: the rows below, nearest first
        // The start of the row after the last one shown. With 5 columns and tile 22 shown last,
        // that is (4 + 1) * 5 = 25, and the loop runs from 25 to 59 or to the end of the list.
        const long long from = (shown.back() / columns + 1) * columns;
        for (long long i = from; i < std::min(count, from + rows * columns); ++i) ahead.push_back(i);
    } else {  // toward the start: the rows above, nearest first
        // The start of the first row shown. With 5 columns and tile 22 shown first, that is 20,
        // and the loop runs from 19 down, stopping at 0.
        const long long to = (shown.front() / columns) * columns;
        for (long long i = to - 1; i >= std::max<long long>(0, to - rows * columns); --i) ahead.push_back(i);
    }
    delegate_->layOutAhead(ahead, option, direction);
}

void FileIconView::verticalScrollbarValueChanged(int value) {
    // Only reaching the bottom asks for more rows. The model then reports them through
    // rowsInserted, which lays the grid out again with a longer range.
    if (model() && value == verticalScrollBar()->maximum() && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

void FileIconView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    relayout();
}

int FileIconView::verticalOffset() const { return verticalScrollBar()->value(); }

// The inverse of the shift in visualRect(): layout_ works in content coordinates and Qt's events
// in viewport ones. A point at y = 50 in a grid scrolled by 300 is at 350.
QPointF FileIconView::toContent(const QPoint& p) const { return QPointF(p.x(), p.y() + verticalOffset()); }

QRect FileIconView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    // toAlignedRect() grows a fractional frame to whole pixels, so a repaint of this rect leaves
    // no edge of the tile behind.
    return layout_.frame(index.row()).translated(0, -verticalOffset()).toAlignedRect();
}

QModelIndex FileIconView::indexAt(const QPoint& point) const {
    const int count = model() ? model()->rowCount() : 0;
    // A point that hits no tile gives an invalid index, whose row is -1. The double click and the
    // context menu pass that row to the model's item() and take null to mean the background.
    if (auto i = layout_.index(toContent(point), count)) return model()->index(int(*i), 0);
    return {};
}

// Scrolls as little as it can, whatever the hint, and not at all for a tile fully in view. On a
// page of 600 at offset 0, a tile whose bottom is at 730.4 scrolls to 131, rounded up so that its
// last pixel shows.
void FileIconView::scrollTo(const QModelIndex& index, ScrollHint) {
    if (!index.isValid()) return;
    const QRectF f = layout_.frame(index.row());
    const int top = verticalOffset(), page = viewport()->height();
    if (f.top() < top) verticalScrollBar()->setValue(int(std::floor(f.top())));
    else if (f.bottom() > top + page) verticalScrollBar()->setValue(int(std::ceil(f.bottom() - page)));
}

QModelIndex FileIconView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const QModelIndex current = currentIndex();
    const long long count = model()->rowCount();
    const long long from = current.isValid() ? current.row() : 0;
    std::optional<IconGridDirection> d;
    switch (action) {
    case MoveLeft: d = IconGridDirection::left; break;
    case MoveRight: d = IconGridDirection::right; break;
    case MoveUp: d = IconGridDirection::up; break;
    case MoveDown: d = IconGridDirection::down; break;
    case MoveHome: return model()->index(0, 0);
    case MoveEnd: return model()->index(int(count - 1), 0);
    // Page, next and previous moves leave the current item where it is. Returning here also means
    // that d is set whenever the line after the switch reads it.
    default: return current;
    }
    return model()->index(int(layout_.neighbor(from, *d, count)), 0);
}

void FileIconView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelection selection;
    const QRectF content = QRectF(rect).translated(0, verticalOffset());
    for (long long i : layout_.indices(content, model()->rowCount()))
        selection.select(model()->index(int(i), 0), model()->index(int(i), model()->columnCount() - 1));
    // The selection is applied even when the rect met no tile: with a command that clears first,
    // an empty one is what deselects everything.
    selectionModel()->select(selection, command | QItemSelectionModel::Rows);
}

QRegion FileIconView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    // Tiles out of view are left out, so the region stays small, though every row of the selection
    // is still visited. selectionChanged() caps that work for large changes.
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& r : selection)
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (const QRect v = visualRect(model()->index(row, 0)); v.intersects(shown)) region += v;
    return region;
}

// The tiles whose selection changed are drawn again; a change of many rows
// (select all) draws the view once rather than adding up their tiles.
void FileIconView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    constexpr qsizetype kTilesOneByOne = 256;
    qsizetype rows = 0;
    // Rows are counted from the heights of the ranges, so a row selected across all its columns
    // counts once. Both lists count, as tiles that lost the selection need drawing too.
    for (const QItemSelection* s : {&selected, &deselected})
        for (const QItemSelectionRange& r : *s) rows += r.height();
    if (rows > kTilesOneByOne) {
        viewport()->update();
        return;
    }
    viewport()->update(visualRegionForSelection(selected) + visualRegionForSelection(deselected));
}

bool FileIconView::isRowSelected(int row) const {
    return selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
}

bool FileIconView::mayShowThumbnail(const QByteArray& url) const {
    // Whether a file shows a thumbnail goes by what follows the path's last
    // dot, so the answer is kept by that; a long one is asked each time.
    constexpr qsizetype kLongest = 16;
    // The tail keeps the dot: "/a/b.jpg" is remembered under ".jpg". When the last dot is in a
    // folder's name, as in "/a.b/c", the tail is ".b/c", which is no more than an extra entry. The
    // limit of 16 bytes includes the dot.
    const qsizetype dot = url.lastIndexOf('.');
    if (dot < 0 || url.size() - dot > kLongest) return showsThumbnail(url, false);
    const QByteArray tail = url.mid(dot);
    if (auto it = thumbnailTails_.constFind(tail); it != thumbnailTails_.cend()) return *it;
    // Emptied whole rather than trimmed; a lost answer is simply worked out again.
    if (thumbnailTails_.size() > 256) thumbnailTails_.clear();
    return *thumbnailTails_.insert(tail, showsThumbnail(url, false));
}

QImage FileIconView::thumbnailFor(const QByteArray& url, bool isFolder, int row) const {
    if (isFolder || !mayShowThumbnail(url)) return {};
    if (auto it = thumbs_.find(url); it != thumbs_.end()) return *it;
    BrowserState* state = coordinator_->state();
    // Painting asks again for each tile it draws, so asked_ holds it to one request per path. A
    // path whose request came back empty stays in the set and is not tried again until the set is
    // cleared.
    if (!state || !state->thumbs || asked_.contains(url)) return {};
    if (asked_.size() > 4096) {  // a long scroll: forget what is far away
        asked_.clear();
        thumbs_.clear();
    }
    asked_.insert(url);
    // The image may arrive after the view is gone, so the callback holds a guarded pointer and
    // checks it first.
    QPointer<const FileIconView> self(this);
    const double size = layout_.iconSize;
    state->thumbs->thumbnail(url, size, devicePixelRatioF(), const_cast<FileIconView*>(this),
                             [self, url, size, row](const QImage& image) {
                                 // The icon size may have changed while the image was being made.
                                 // Storing it then would put an image of the old size into the
                                 // cache that the change had just emptied.
                                 if (!self || image.isNull() || self->layout_.iconSize != size) return;
                                 self->thumbs_.insert(url, image);
                                 // Where it was painted, unless the rows moved since.
                                 const FileItem* at = self->coordinator_->model().item(row);
                                 // Checking the painted row first saves a lookup by path in the
                                 // usual case. If the path has left the list there is no row, and
                                 // the image is kept without a repaint.
                                 const std::optional<int> r =
                                     at && at->url == url ? std::optional<int>(row) : self->coordinator_->row(url);
                                 if (r) self->viewport()->update(self->visualRect(self->model()->index(*r, 0)));
                             });
    return {};
}

// Painting: only the tiles in view.

void FileIconView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const int offset = verticalOffset();
    // The tiles that meet the region's rects, not its bounding rect: a
    // scroll's new row and a tile the selection left far above it draw
    // those alone.
    std::vector<long long> tiles;
    for (const QRect& r : event->region())
        for (long long i : layout_.indices(QRectF(r).translated(0, offset), model()->rowCount())) tiles.push_back(i);
    // One tile can meet several rects of the region. Sorting brings its repeats together so that
    // unique() can drop them and each tile is painted once.
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (long long i : tiles) {
        option.rect = layout_.frame(i).translated(0, -offset).toAlignedRect();
        delegate_->paint(&p, option, model()->index(int(i), 0));
    }
    // Done after the tiles, so that what is on screen does not wait for names that are not. The
    // mark is cleared even if nothing was painted, so a later paint without a scroll does no work
    // ahead.
    if (scrolledBy_ != 0) {
        if (!tiles.empty()) layOutAhead(option, p.layoutDirection());
        scrolledBy_ = 0;
    }
    if (PaneState* pane = coordinator_->pane(); pane && pane->showsEmptyFolder()) {
        // The caption is painted on the viewport by a call that is given the widget, and a widget
        // can have only one active painter. This one steps aside and begins afresh for the band.
        p.end();
        paintEmptyCaption(viewport());
        p.begin(viewport());
    }
    // The band is held in content coordinates, so it stays with the tiles when the grid scrolls
    // under it.
    if (const auto& band = controller_.rubber()) {
        const QRectF r = band->translated(0, -offset);
        QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(0.12);
        p.fillRect(r, fill);
        accent.setAlphaF(0.7);
        p.setPen(QPen(accent, 1));
        // The half pixel centres the 1-wide line on the pixels just inside the band: edges at 10
        // and 20 are drawn at 10.5 and 19.5.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// Focus

void FileIconView::showEvent(QShowEvent* event) {
    QAbstractItemView::showEvent(event);
    coordinator_->activateSurface(surface_.get());
    // Lays out again because a relayout() made while hidden did not tell the coordinator or start
    // the timer.
    relayout();
    // Only the first showing may take the focus; a grid that is hidden and shown again leaves it
    // where it is.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        takeFocusOnAppear();
    }
}

void FileIconView::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    coordinator_->activateSurface(surface_.get());
    PreviewHook::shared().beginControl(this, coordinator_->selectedURLs());
}

void FileIconView::takeFocusOnAppear() {
    if (!controller_.isActivePane()) return;
    QWidget* focused = QApplication::focusWidget();
    // Someone typing in a text field keeps the focus when a grid appears.
    if (qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused)) return;
    setFocus(Qt::OtherFocusReason);
}

// Keys: the grid's rules first; the rest goes to the scroll area and on.

bool FileIconView::event(QEvent* event) {
    // The arrows the grid moves by are its own: no window shortcut is
    // looked for (matching one asks the keyboard map for every binding).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (controller_.takesArrow(key->key(), key->modifiers())) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which then
            // reaches keyPressEvent().
            event->accept();
            return true;
        }
    }
    return QAbstractItemView::event(event);
}

void FileIconView::keyPressEvent(QKeyEvent* event) {
    if (controller_.handleKey(event->key(), event->modifiers(), event->text())) {
        event->accept();
        return;
    }
    // Goes past QAbstractItemView on purpose: its handler would search by typed letters and move
    // the current item through moveCursor(), beside the controller's own rules.
    QAbstractScrollArea::keyPressEvent(event);
}

// Mouse: a press becomes a click on release, a drag after 6 points on a
// tile, or a band after 4 points elsewhere.

void FileIconView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Kept in content coordinates, so a scroll during the press does not shift the point where a
    // band began.
    pressAt_ = toContent(event->position().toPoint());
    // The keys held at the press decide what the click does, even if they are let go before the
    // release. A band instead takes the keys held at each move.
    pressKeys_ = event->modifiers();
    pressMoved_ = false;
    const auto hit = layout_.index(*pressAt_, model()->rowCount());
    pressRow_ = hit ? int(*hit) : -1;
    event->accept();
}

void FileIconView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF now = toContent(event->position().toPoint());
    // Manhattan length is the sum of both directions, so 3 across and 3 down already make 6 and
    // start a drag.
    const double distance = (now - *pressAt_).manhattanLength();
    if (pressRow_ >= 0) {
        if (!pressMoved_ && distance >= 6) {
            // Set before startDrag(), so that a move arriving while the drag runs does not start a
            // second one.
            pressMoved_ = true;
            startDrag(pressRow_);
            // With no press left, further moves and the release do nothing, and a finished drag
            // does not end as a click.
            pressAt_.reset();
        }
        return;
    }
    // Once a band has begun it follows the mouse even back to within 4 points of its start, so it
    // can shrink again.
    if (!pressMoved_ && distance < 4) return;
    pressMoved_ = true;
    controller_.rubberBandChanged(*pressAt_, now, event->modifiers());
}

void FileIconView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressAt_ || event->button() != Qt::LeftButton) return;
    // Copied out first, because the press is cleared before the controller is called.
    const bool moved = pressMoved_;
    const int row = pressRow_;
    pressAt_.reset();
    pressRow_ = -1;
    // A drag has already cleared the press, so a moved press that gets here was a band.
    if (moved) {
        controller_.rubberBandEnded();
        return;
    }
    if (const FileItem* item = coordinator_->model().item(row)) controller_.click(*item, pressKeys_);
    else controller_.clickBackground();
}

void FileIconView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this in place of the second press, so pressAt_ stays empty and the release that
    // follows does not click again.
    const QModelIndex index = indexAt(event->position().toPoint());
    const FileItem* item = coordinator_->model().item(index.row());
    BrowserState* state = coordinator_->state();
    if (!item || !state || !actions_ || event->button() != Qt::LeftButton) return;
    controller_.activatePane();
    // Opening acts on the selection, so it is first narrowed to the item under the mouse, whatever
    // the two clicks and their keys left selected.
    controller_.applySelection({index.row()}, index.row(), index.row());
    openSelectedItems(*state, *actions_);
}

// Menus

FileMenuContext FileIconView::menuContext(const QList<FileItem>& items) {
    // An unset share is replaced by a function that does nothing, so the menu can call it without
    // a check; organize is passed on as it is and may be empty.
    return FileMenuContext{coordinator_->state(), coordinator_->pane(), items, actions_, nullptr,
                           share ? share : [](const QList<QByteArray>&) {}, organize};
}

QMenu* FileIconView::buildContextMenu(const QPoint& pos) {
    PaneState* pane = coordinator_->pane();
    if (!pane) return nullptr;
    controller_.activatePane();
    auto* menu = new QMenu(this);
    const QModelIndex index = indexAt(pos);
    if (const FileItem* clicked = coordinator_->model().item(index.row())) {
        // The selection when the item belongs to one of several, else the
        // item alone; the selection stays as it is.
        const QSet<QByteArray> selection = pane->selection();
        QList<FileItem> items;
        // With three items selected, a right-click on one of them is about all three, and on a
        // fourth about that one alone. If the pane has no items to give, the next line falls back
        // to the clicked one.
        if (selection.size() >= 2 && selection.contains(clicked->url)) items = pane->selectedItems();
        if (items.isEmpty()) items = {*clicked};
        // Without file actions there are no facts to build entries from, so the menu is filled
        // from an empty list.
        const FileMenuEntries entries = actions_ ? fileMenuEntries(items, standardFacts(*actions_)) : FileMenuEntries{};
        fillFileMenu(menu, entries, menuContext(items));
    } else {
        fillFileMenu(menu, backgroundMenuEntries(), menuContext({}));
    }
    return menu;
}

void FileIconView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu(event->pos());
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes. Otherwise each
    // right-click would leave one more child on the view until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace brindlex
