// SPDX-License-Identifier: GPL-3.0-or-later
// One pane, two views: the table and the icon grid share the pane's
// coordinator (model, selection), a switch between them keeps the selection
// and the listing, and the shown view is the one the pane registry finds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "browser/thumbnailcache.h"
#include "browserstate/panetable.h"
#include "platform/defaults.h"
#include "support.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/filetableview.h"
#include "views/widgets/paneviewhosts.h"

using namespace brindlex;
using namespace vxtest;

namespace {

// Tests a pane that can be shown as a table or as an icon grid, using real widgets in an exposed
// window. Column plays the part of the window's pane column: show() builds a host for the wanted
// view, gives it the pane and then retires the previous host, while the pane and its coordinator
// stay. The tests change selection, listing or scroll through one side and read the result from
// the pane, the coordinator, the registry or the next view. Since parts of this travel through the
// event loop, they call settle() between a change and its check. Later tests cover the
// coordinator's lifetime, row lookups and thumbnails.
QList<FileItem> many(int n) {
    QList<FileItem> items;
    for (int i = 0; i < n; ++i) items << file("/data/a", QString("f%1.txt").arg(i, 4, 10, QChar('0')));
    return items;
}

// Must build names exactly as many() does, so that url(i) is the item in row i: url(3) is
// "/data/a/f0003.txt".
QByteArray url(int i) { return "/data/a/" + QString("f%1.txt").arg(i, 4, 10, QChar('0')).toUtf8(); }

// A pane column in small: it shows one view of the pane at a time and, like
// the window, makes the next view before the previous one goes.
struct Column {
    explicit Column(int items = 400) {
        // A stored column layout would carry over from an earlier test and decide how the table's
        // header starts.
        platform::Defaults::standard().remove("fileTableColumnLayout");
        window = makeWindow("/home/u", "/data/a", &pane);
        window->setIconSize(84);
        pane->setItems(many(items));
        holder.resize(640, 420);
        new QVBoxLayout(&holder);
        holder.layout()->setContentsMargins(0, 0, 0, 0);
        holder.show();
        // Visual rectangles, clicks and repaints in the tests depend on a window that is really on
        // screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&holder));
    }
    // The view goes first, while the window and pane it uses still exist. The members' own order
    // would destroy the window last, after the holder, so both are released by hand; the loop then
    // runs to handle what they posted.
    ~Column() {
        delete shown;
        window.reset();
        settle(2);
    }
    void show(bool icons) {
        QWidget* next = nullptr;
        if (icons) {
            auto* host = new IconViewHost(window.get(), &actions, &holder);
            host->setPane(pane);
            next = host;
        } else {
            auto* host = new FileListView(window.get(), &actions, &holder);
            host->setPane(pane);
            next = host;
        }
        // The next view joins the layout while the previous one is still alive, so for a moment
        // both are attached to the pane's coordinator. Tests of a switch depend on this overlap.
        holder.layout()->addWidget(next);
        next->show();
        if (shown) {
            holder.layout()->removeWidget(shown);
            shown->hide();
            shown->deleteLater();
        }
        shown = next;
        settle(20);
        // Processing events by hand does not deliver deferred deletions, so they are sent
        // explicitly. Without this the previous view would still be registered as a surface when
        // show() returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives null if the shown view is not the icon grid, so callers assert the result before using
    // it.
    FileIconView* showGrid() {
        show(true);
        return qobject_cast<FileIconView*>(view());
    }
    // The shown widget is a host around the actual item view; this unwraps whichever kind it is.
    // Null before the first show().
    QAbstractItemView* view() const {
        if (auto* host = qobject_cast<IconViewHost*>(shown.data())) return host->grid();
        if (auto* host = qobject_cast<FileListView*>(shown.data())) return host->table();
        return nullptr;
    }
    bool rowInSight(int row) const {
        QAbstractItemView* v = view();
        // The table is measured at its name column, while the grid has its items in column 0. A
        // partly visible row counts as in sight.
        const int column = qobject_cast<FileTableView*>(v) ? int(FileColumn::name) : 0;
        return v->viewport()->rect().intersects(v->visualRect(v->model()->index(row, column)));
    }
    // Goes from the pane's id through the shared registry to the widget behind the surface, or
    // null if no such surface is registered. Comparing it with view() tells whether the registry
    // follows a switch.
    QObject* registered() const {
        auto* surface = dynamic_cast<FileTableSurface*>(PaneTableRegistry::shared().table(pane->id()).get());
        return surface ? surface->viewObject() : nullptr;
    }

    std::unique_ptr<BrowserState> window;
    PaneState* pane = nullptr;
    RecordingActions actions;
    QWidget holder;
    // Clears itself when the widget is deleted, so the destructor never deletes a view twice.
    QPointer<QWidget> shown;
};

}  // namespace

TEST(PaneViews, SwitchingKeepsTheSelectionAndTheListing) {
    Column column;
    column.show(false);
    QAbstractItemView* table = column.view();
    ASSERT_TRUE(table);
    // Two rows far down, chosen in the table.
    QItemSelectionModel* selection = table->selectionModel();
    QAbstractItemModel* model = table->model();
    // Selecting through the selection model leaves the scroll position alone; the Rows flag
    // extends each index to its full row.
    for (int r : {300, 302})
        selection->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    settle(5);
    const QSet<QByteArray> chosen{url(300), url(302)};
    // The cast is unchecked, so this may be called with the table only.
    auto indicator = [](QAbstractItemView* v) {
        QHeaderView* header = static_cast<FileTableView*>(v)->horizontalHeader();
        return std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()};
    };
    const auto sortShown = indicator(table);
    // A header without a sort section would make the later comparison of indicators meaningless.
    ASSERT_GE(sortShown.first, 0);
    ASSERT_EQ(column.pane->selection(), chosen);
    auto coordinator = coordinatorFor(column.pane, column.window.get(), &column.actions);
    const long long stamp = coordinator->lastStamp();
    // The spies and the stamp are set up after the first view has settled, so anything they record
    // comes from the switches.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);

    // Ends on the icons, because the click after the loop needs the grid.
    for (bool icons : {true, false, true}) {
        SCOPED_TRACE(icons ? "to icons" : "to the list");
        column.show(icons);
        QAbstractItemView* view = column.view();
        ASSERT_TRUE(view);
        // Both views must use the very same model and selection model objects; equal content would
        // not be enough.
        EXPECT_EQ(view->model(), model);
        EXPECT_EQ(view->selectionModel(), selection);
        EXPECT_EQ(coordinator->selectedRows(), (QList<int>{300, 302}));
        EXPECT_EQ(column.pane->selection(), chosen);
        EXPECT_TRUE(column.rowInSight(300));
        EXPECT_EQ(coordinator->surfaceCount(), 1);  // the previous view is gone
        EXPECT_EQ(column.registered(), view);
        if (!icons) {
            EXPECT_EQ(indicator(view), sortShown);  // the header as the first table had it
        }
    }
    EXPECT_EQ(coordinator->lastStamp(), stamp);
    // Counts cannot be negative, so a sum of zero means that no switch reset, filled or rearranged
    // the model.
    EXPECT_EQ(resets.count() + inserts.count() + layouts.count(), 0);

    // A click in the grid is the pane's selection, and the table's after the switch.
    QAbstractItemView* grid = column.view();
    // Row 301 lies between the two selected rows, near the one just checked to be in sight, so its
    // centre can be clicked. A plain click replaces both.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(301, 0)).center());
    settle(5);
    EXPECT_EQ(column.pane->selection(), QSet<QByteArray>{url(301)});
    column.show(false);
    EXPECT_EQ(coordinator->selectedRows(), QList<int>{301});
    EXPECT_TRUE(column.rowInSight(301));
}

// A change of selection or listing while the grid shows reaches the table
// shown after it: its selection model, its current row and its scroll.
TEST(PaneViews, TheTableShowsWhatChangedWhileTheGridShowed) {
    // Each case changes something while the grid shows and lists the rows the table must then
    // select. An empty list stands for every row.
    struct Case {
        const char* what;
        std::function<void(Column&, FileIconView*)> change;
        QList<int> rows;  // the table's selected rows after the switch
    } cases[] = {
        {"the pane's selection from elsewhere", [](Column& c, FileIconView*) { c.pane->setSelection({url(250)}); },
         {250}},
        {"a click in the grid",
         [](Column&, FileIconView* grid) {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(grid->model()->index(3, 0)).center());
         },
         {3}},
        {"keys in the grid",
         [](Column&, FileIconView* grid) {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                               grid->visualRect(grid->model()->index(2, 0)).center());
             // From the click on row 2, Right moves to row 3 and Shift+Right extends to row 4,
             // which leaves 3 and 4 selected.
             QTest::keyClick(grid, Qt::Key_Right);
             QTest::keyClick(grid, Qt::Key_Right, Qt::ShiftModifier);
         },
         {3, 4}},
        {"another folder and a row of it",
         [](Column& c, FileIconView*) {
             c.pane->setCurrent("/data/b");
             c.pane->setItems(files("/data/b", {"p", "q", "r"}));
             // The new listing settles before a row of it is selected.
             settle(5);
             c.pane->setSelection({"/data/b/q"});
         },
         {1}},
        {"select all",
         [](Column& c, FileIconView*) { c.pane->selectEveryItem(); },
         {}},
        {"a rename in the grid",
         [](Column& c, FileIconView* grid) {
             c.pane->setSelection({url(120)});
             settle(5);
             c.window->setEditingRename(url(120));
             settle(5);
             // The name field has to be open before the rename is ended, or the case would test no
             // rename at all.
             EXPECT_TRUE(grid->renameField());
             c.window->setEditingRename(std::nullopt);
         },
         {120}},
        {"a row came in above the selected one",
         [](Column& c, FileIconView*) {
             c.pane->setSelection({url(200)});
             settle(5);
             QList<FileItem> next = c.pane->items();
             // Selection goes by URL, so one item put in front moves the selected file from row
             // 200 to 201.
             next.prepend(file("/data/a", "a-first"));
             c.pane->setItems(next);
         },
         {201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Column column;
        column.show(false);
        // Starts from a selection that no case expects by itself, so a table that missed the
        // change would show row 10 and fail.
        column.pane->setSelection({url(10)});
        settle(5);
        FileIconView* grid = column.showGrid();
        ASSERT_TRUE(grid);
        c.change(column, grid);
        settle(10);
        column.show(false);
        auto* table = qobject_cast<FileTableView*>(column.view());
        ASSERT_TRUE(table);
        QList<int> expected = c.rows;
        if (expected.isEmpty())  // every row
            for (int r = 0; r < table->model()->rowCount(); ++r) expected << r;
        QList<int> shown;
        for (const QModelIndex& i : table->selectionModel()->selectedRows(0)) shown << i.row();
        // The selection model promises no order for its rows.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
        QSet<QByteArray> urls;
        // URLs are read from the coordinator's present items, which keeps the check right for the
        // case that changes folder.
        for (int r : expected) urls.insert(table->coordinator().items()[r].url);
        EXPECT_EQ(column.pane->selection(), urls);
        // The current row must lie within the selection too, since keyboard movement continues
        // from it.
        EXPECT_TRUE(expected.contains(table->currentIndex().row())) << table->currentIndex().row();
        EXPECT_TRUE(column.rowInSight(expected.first()));
    }
}

TEST(PaneViews, WithoutASelectionTheNextViewOpensWhereThePreviousWas) {
    Column column;
    FileIconView* grid = column.showGrid();
    ASSERT_TRUE(grid);
    // Scrolls the grid halfway and takes the item near the top left corner. A point between tiles
    // would give row -1, which the assertion below catches.
    const int firstShown = [&] {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        return grid->indexAt(QPoint(20, 20)).row();
    }();
    ASSERT_GT(firstShown, 0);
    column.show(false);
    EXPECT_TRUE(column.rowInSight(firstShown));
    // Without this, a table tall enough to show both rows, or one opened at the top, could pass.
    EXPECT_FALSE(column.rowInSight(0));
}

TEST(PaneViews, TheRegistryReachesTheGrid) {
    Column column;
    FileIconView* grid = column.showGrid();
    ASSERT_TRUE(grid);
    ASSERT_EQ(column.registered(), grid);

    // The scroll anchor the view memory keeps comes from the grid.
    EXPECT_FALSE(column.pane->captureScrollAnchor());  // at the top
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    const auto anchor = column.pane->captureScrollAnchor();
    ASSERT_TRUE(anchor);
    // The anchor names an item by URL; the coordinator turns it back into a row.
    const auto anchorRow = grid->coordinator().row(anchor->url);
    ASSERT_TRUE(anchorRow);
    EXPECT_GT(*anchorRow, 0);
    EXPECT_TRUE(column.rowInSight(*anchorRow));

    // Selecting from the window reveals the item in the grid.
    column.pane->setSelection({url(5)});
    settle(10);
    EXPECT_TRUE(column.rowInSight(5));
    column.pane->setSelection({url(390)});
    settle(10);
    EXPECT_TRUE(column.rowInSight(390));
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(390, {}));
}

TEST(PaneViews, TabFromATableFocusesTheOtherPanesGrid) {
    Column column;
    PaneSlot second;
    second.tabs.append(column.window->makePane("/data/b"));
    column.window->setPaneSlots({column.window->paneSlots()[0], second});
    // A plain pointer; the window's slot keeps the pane alive.
    PaneState* other = column.window->paneSlots()[1].tabs[0].get();
    other->setItems(files("/data/b", {"x", "y"}));
    // Pane 0 is made active first so that the move to pane 1 can be seen.
    column.window->setActiveIndex(0);
    column.show(false);
    // Declared after the column, so it is destroyed first and leaves the holder before the holder
    // goes.
    IconViewHost icons(column.window.get(), &column.actions, &column.holder);
    icons.setPane(other);
    column.holder.layout()->addWidget(&icons);
    icons.show();
    settle(20);
    auto* table = qobject_cast<FileTableView*>(column.view());
    ASSERT_TRUE(table);
    table->setFocus();
    table->focusAdjacentPane(false);
    settle(5);
    EXPECT_EQ(column.window->activeIndex(), 1);
    EXPECT_TRUE(icons.grid()->hasFocus());
    // The second pane had no selection, so the arriving focus selects its first row.
    EXPECT_EQ(other->selection(), QSet<QByteArray>{"/data/b/x"});
}

TEST(PaneViews, OneCoordinatorForThePanesLife) {
    PaneState* shown = nullptr;
    auto window = makeWindow("/home/u", "/data/a", &shown);
    RecordingActions actions;
    PanePtr pane = window->makePane("/data/b");
    auto first = coordinatorFor(pane.get(), window.get(), &actions);
    // Asking again for the same pane must give the same object, as both views rely on sharing it;
    // another pane gets its own.
    EXPECT_EQ(coordinatorFor(pane.get(), window.get(), &actions), first);
    EXPECT_NE(coordinatorFor(shown, window.get(), &actions), first);
    // A view still open when its pane goes outlives it quietly.
    std::weak_ptr<FileTableCoordinator> watch = first;
    auto view = std::make_unique<FileIconView>(first, &actions);
    // Drops the test's own reference, then the pane, so that the view is the coordinator's last
    // owner.
    first.reset();
    pane.reset();
    ASSERT_FALSE(watch.expired());  // the view keeps it
    EXPECT_EQ(view->coordinator().pane(), nullptr);
    // With the pane gone, refreshing and painting must cope with a null pane.
    view->coordinator().refresh();
    view->viewport()->repaint();
    view.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(PaneViews, RowLookups) {
    Rig rig;
    QList<FileItem> items = files("/data/a", {"a", "b", "c"});
    items << file("/private/tmp", "t") << file("/tmp", "t");  // one key, two rows
    rig.show(items);
    struct Case { QByteArray path; std::optional<int> row; };
    // Lookups are case-sensitive, and both spellings of the temporary folder lead to row 4, the
    // later of rows 3 and 4.
    const Case cases[] = {
        {"/data/a/b", 1},
        {"/data/a/B", std::nullopt},
        {"/data/a/zz", std::nullopt},
        {"/tmp/t", 4},          // the later of two rows with one key
        {"/private/tmp/t", 4},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.coordinator->row(c.path), c.row) << c.path.toStdString();
    // A new listing: the lookups follow it.
    rig.show(files("/data/a", {"c", "b"}));
    EXPECT_EQ(rig.coordinator->row("/data/a/c"), 0);
    // A row left over from the old listing would still answer 0 here.
    EXPECT_EQ(rig.coordinator->row("/data/a/a"), std::nullopt);
}

namespace {
// Records the rectangles the viewport repaints.
struct PaintLog : QObject {
    QList<QRect> rects;
    // Returns false so that the viewport still receives the event and paints.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) rects << static_cast<QPaintEvent*>(e)->rect();
        return false;
    }
    // One repaint must contain the whole rectangle; several partial ones do not add up.
    bool covered(const QRect& r) const {
        return std::any_of(rects.begin(), rects.end(), [&](const QRect& p) { return p.contains(r); });
    }
};
}  // namespace

// The grid asks for a thumbnail of the same files as showsThumbnail names,
// whatever the order of paths that end alike or differ only in case.
TEST(PaneViews, TheGridAsksThumbnailsOfTheFilesThatShowThem) {
    // An empty listing, so the only requests come from the direct calls below.
    Column column(0);
    std::mutex mutex;
    QSet<QByteArray> asked;
    column.window->thumbs = std::make_shared<ThumbnailCache>([&](const QByteArray& path, double, double) {
        // The renderer may run on another thread, hence the lock. It returns a null image because
        // only the requested path matters.
        std::lock_guard lock(mutex);
        asked.insert(path);
        return QImage();
    });
    FileIconView* grid = column.showGrid();
    ASSERT_TRUE(grid);
    const QList<QByteArray> paths = {
        "/data/a.jpg/notes", "/data/b/notes.jpg", "/data/b/UPPER.JPG", "/data/b/c.txt",  "/data/b/.jpg",
        "/data/b/d.jpg",     "/data/b.txt/e",     "/data/b/f.",        "/data/b/g.Png",  "/data/b/no-dot",
        "/data/b/h.a-very-long-tail-of-bytes.jpg",  "/data/b/i.a-very-long-tail-that-is-not-an-image",
    };
    for (const QByteArray& path : paths) grid->thumbnailFor(path, false);
    // Pending renderings must finish before the set is read without the lock.
    column.window->thumbs->waitForRenderings();
    for (const QByteArray& path : paths)
        EXPECT_EQ(asked.contains(path), showsThumbnail(path, false)) << path.constData();
    // If nothing were asked and showsThumbnail refused every path, the loop above would pass
    // without proving anything.
    EXPECT_FALSE(asked.isEmpty());
}

TEST(PaneViews, AThumbnailRepaintsTheTileWhereItsItemIsNow) {
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "rows moved while it rendered" : "rows kept");
        Column column(0);
        // Holds the rendering back until the rows have moved and the paint log is in place.
        std::atomic<bool> release = false;
        column.window->thumbs = std::make_shared<ThumbnailCache>([&release](const QByteArray&, double size, double) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int side = int(size);
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        });
        column.pane->setItems(files("/data/a", {"a.txt", "b.jpg", "c.txt"}));  // one thumbnail
        FileIconView* grid = column.showGrid();
        ASSERT_TRUE(grid);
        grid->viewport()->repaint();  // asks for the thumbnails
        if (moved) {
            QList<FileItem> next = column.pane->items();
            // The new first item pushes b.jpg from row 1 to row 2 while its thumbnail is still
            // pending.
            next.insert(0, file("/data/a", "0.txt"));
            column.pane->setItems(next);
            settle(10);
        }
        const int row = moved ? 2 : 1;
        ASSERT_EQ(grid->coordinator().items()[row].name, "b.jpg");
        PaintLog log;
        // Installed after the repaints caused by the listing, so that a logged rectangle can be
        // put down to the thumbnail.
        grid->viewport()->installEventFilter(&log);
        // Must come before the wait: the renderer loops until this is set, and the wait would not
        // return.
        release = true;
        column.window->thumbs->waitForRenderings();
        const QRect tile = grid->visualRect(grid->model()->index(row, 0));
        EXPECT_TRUE(waitUntil([&] { return log.covered(tile); }));
        EXPECT_FALSE(grid->thumbnailFor("/data/a/b.jpg", false).isNull());
        grid->viewport()->removeEventFilter(&log);
    }
}
