// SPDX-License-Identifier: GPL-3.0-or-later
// The table model and its coordinator, headless: row signals, selection both
// ways, scroll, column flags, cells, type-select, rename bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "browserstate/viewprefsmodel.h"
#include "common/display.h"
#include "platform/defaults.h"
#include "support.h"
#include "views/filetablemodel.h"

using namespace brindlex;
using namespace vxtest;

namespace {

// Records the model's structural and data signals from the moment it is built. Create it after the
// starting rows are shown, or the signals of the setup are counted as well.
struct Spies {
    explicit Spies(FileTableModel& m)
        : reset(&m, &QAbstractItemModel::modelReset), changed(&m, &QAbstractItemModel::dataChanged),
          inserted(&m, &QAbstractItemModel::rowsInserted), removed(&m, &QAbstractItemModel::rowsRemoved),
          layout(&m, &QAbstractItemModel::layoutChanged) {}
    QSignalSpy reset, changed, inserted, removed, layout;
    // Drops what was recorded so far, so that a second stage of a test can count from zero on the
    // same model.
    void clear() {
        for (QSignalSpy* s : {&reset, &changed, &inserted, &removed, &layout}) s->clear();
    }
};

// Gives 1000 rows in which the number in the name is the row. Every tenth row is a folder: row 0
// is d0000, row 5 is f0005, row 10 is d0010. The tests below rely on this when they turn rows into
// names, and on there being exactly 100 folders.
QList<FileItem> thousand() {
    QList<FileItem> items;
    for (int i = 0; i < 1000; ++i)
        items << (i % 10 == 0 ? folder("/data/a", QString("d%1").arg(i, 4, 10, QChar('0')))
                              : file("/data/a", QString("f%1").arg(i, 4, 10, QChar('0')), i));
    return items;
}

}  // namespace

// A measured folder size must touch only its own row. Selection, scroll offset and persistent
// indexes have to survive, which a reset would not allow.
TEST(TableModel, FolderSizesReloadExactlyTheirRows) {
    Rig rig;
    rig.window->viewPrefs().setShowAllSizes(true);
    rig.show(thousand());
    rig.pane->setSelection({rig.pane->items()[500].url});
    rig.coordinator->refresh();
    rig.surface->scrollToY(22 * 480);
    Spies spies(rig.coordinator->model());
    // A model reset would invalidate this persistent index, so its row being 500 at the end is a
    // second proof that none happened.
    const QPersistentModelIndex current = rig.coordinator->model().index(500, 1);

    QList<FileItem> sized = rig.pane->items();
    // Rows 100 and 700 are multiples of ten, so both are folders in this listing.
    sized[100].setFolderSize(4096);
    sized[700].setFolderSize(1);
    rig.pane->setItems(sized);
    rig.coordinator->refresh();

    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_EQ(spies.layout.count(), 0);
    // Two distant rows must give two signals, not one range from 100 to 700 that would repaint
    // everything between. The assertion stops the test here because the next lines index into the
    // recorded signals.
    ASSERT_EQ(spies.changed.count(), 2);
    EXPECT_EQ(spies.changed[0][0].toModelIndex().row(), 100);
    EXPECT_EQ(spies.changed[0][1].toModelIndex().row(), 100);
    EXPECT_EQ(spies.changed[1][0].toModelIndex().row(), 700);
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{500});
    EXPECT_EQ(rig.surface->top, 22 * 480);
    EXPECT_EQ(current.row(), 500);
    // The signal alone is not enough: the cell must also read the new size from the list that was
    // handed over.
    EXPECT_EQ(rig.coordinator->model().data(rig.coordinator->model().index(100, int(FileColumn::size)),
                                           Qt::DisplayRole).toString(),
              formatSize(4096, false));
}

// Inserting c between b and d moves f from row 2 to row 3. The selection is tied to the path, so
// it has to follow f and not stay on row 2, which now holds d.
TEST(TableModel, AddedFileGivesOneInsertAndKeepsTheAnchor) {
    Rig rig;
    rig.show(files("/data/a", {"b", "d", "f", "h"}));
    rig.pane->setSelection({"/data/a/f"});
    rig.coordinator->refresh();
    Spies spies(rig.coordinator->model());
    QList<FileItem> next = rig.pane->items();
    next.insert(1, file("/data/a", "c"));
    rig.pane->setItems(next);
    rig.coordinator->refresh();
    EXPECT_EQ(spies.reset.count(), 0);
    ASSERT_EQ(spies.inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so 1 and 1 mean a single row added
    // at row 1.
    EXPECT_EQ(spies.inserted[0][1].toInt(), 1);
    EXPECT_EQ(spies.inserted[0][2].toInt(), 1);
    EXPECT_EQ(spies.removed.count(), 0);
    EXPECT_EQ(rig.coordinator->selectedURLs(), QList<QByteArray>{"/data/a/f"});
    EXPECT_EQ(rig.coordinator->row("/data/a/f"), 3);
    EXPECT_EQ(names(rig.coordinator->items()), (QStringList{"b", "c", "d", "f", "h"}));
}

TEST(TableModel, StructuralChangesInOneFolder) {
    // The numbers count signals, not rows: neighbouring rows that come or go together share one
    // signal. From a,b,c,d to a,d removes b and c in one run, while going to b,d removes a and c
    // in two.
    struct Case { QStringList before, after; int inserts, removes, layouts; };
    const Case cases[] = {
        {{"a", "b", "c", "d"}, {"a", "d"}, 0, 1, 0},             // one run removed
        {{"a", "b", "c", "d"}, {"b", "d"}, 0, 2, 0},             // two runs removed
        {{"a", "c"}, {"a", "b", "c", "d", "e"}, 2, 0, 0},        // two runs added
        {{"a", "b", "c"}, {"x", "b", "y"}, 2, 2, 0},             // replaced around a survivor
        {{"a", "b", "c"}, {"c", "b", "a"}, 0, 0, 1},             // reordered: persistent indexes move
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.show(files("/data/a", c.before));
        // Tracks b through the change. One case has no b at the start, so indexOf gives -1 and the
        // index is invalid; the loop leaves that case before looking at it.
        const QPersistentModelIndex b = rig.coordinator->model().index(int(c.before.indexOf("b")), 0);
        Spies spies(rig.coordinator->model());
        rig.show(files("/data/a", c.after));
        EXPECT_EQ(spies.reset.count(), 0);
        EXPECT_EQ(spies.inserted.count(), c.inserts) << c.after.join(',').toStdString();
        EXPECT_EQ(spies.removed.count(), c.removes) << c.after.join(',').toStdString();
        EXPECT_EQ(spies.layout.count(), c.layouts) << c.after.join(',').toStdString();
        EXPECT_EQ(names(rig.coordinator->items()), c.after);
        EXPECT_EQ(rig.coordinator->model().rowCount(), c.after.size());
        if (!c.before.contains("b")) continue;
        // A surviving b must be found at its new row, even when the rows were only reordered. A
        // removed b must leave an invalid index.
        if (c.after.contains("b")) EXPECT_EQ(b.row(), c.after.indexOf("b"));
        else EXPECT_FALSE(b.isValid());
    }
}

// Another folder or a set of search results is a new listing, not an edit of the old one: it
// resets the model once and returns to the top. The location and snippet columns follow the kind
// of listing.
TEST(TableModel, FolderChangeAndSearchResetAndGoToTop) {
    Rig rig;
    rig.show(thousand());
    rig.surface->scrollToY(5000);
    Spies spies(rig.coordinator->model());
    rig.show(files("/data/b", {"x", "y"}), "/data/b");
    EXPECT_EQ(spies.reset.count(), 1);
    EXPECT_EQ(rig.surface->top, 0);
    EXPECT_TRUE(rig.coordinator->columnHidden(FileColumn::location));

    rig.show(thousand(), "/data/a");
    rig.surface->scrollToY(5000);
    // Going back to the first folder was itself a reset, so it is cleared before the search is
    // counted.
    spies.clear();
    rig.pane->search().setScope(SearchScope::subfolders);
    // The results are handed in under the search's current generation, as an answer to the search
    // as it stands now.
    rig.pane->search().replaceResults(files("/data/a/sub", {"r1", "r2"}), {}, rig.pane->search().generation());
    rig.coordinator->refresh();
    EXPECT_EQ(spies.reset.count(), 1);
    EXPECT_EQ(rig.surface->top, 0);
    // Results can come from different subfolders, so the location column appears. The snippet
    // column stays hidden until the scope is content.
    EXPECT_FALSE(rig.coordinator->columnHidden(FileColumn::location));
    EXPECT_TRUE(rig.coordinator->columnHidden(FileColumn::snippet));
    rig.pane->search().setScope(SearchScope::content);
    rig.coordinator->refresh();
    EXPECT_FALSE(rig.coordinator->columnHidden(FileColumn::snippet));
}

TEST(TableModel, AIColumnsFollowSuggestions) {
    Rig rig;
    rig.show(files("/data/a", {"a", "b"}));
    for (FileColumn c : {FileColumn::accept, FileColumn::read, FileColumn::suggestion, FileColumn::confidence})
        EXPECT_TRUE(rig.coordinator->columnHidden(c));
    // Showing an equal listing again must not write the column flags again, so the log is emptied
    // first and expected to stay empty.
    rig.surface->hiddenWrites.clear();
    rig.show(files("/data/a", {"a", "b"}));
    EXPECT_TRUE(rig.surface->hiddenWrites.isEmpty());  // written only on change
    QList<FileItem> next = rig.pane->items();
    // One suggestion on one row is enough to bring up all four columns.
    next[1].setSuggestion("better");
    rig.pane->setItems(next);
    rig.coordinator->refresh();
    for (FileColumn c : {FileColumn::accept, FileColumn::read, FileColumn::suggestion, FileColumn::confidence})
        EXPECT_FALSE(rig.coordinator->columnHidden(c));
}

TEST(TableModel, SelectionBothWaysAndDeferredScroll) {
    Rig rig;
    rig.show(thousand());
    // A selection for a row not listed yet waits for its row.
    rig.pane->setSelection({"/data/a/new"});
    rig.coordinator->refresh();
    EXPECT_TRUE(rig.coordinator->pendingScroll());
    QList<FileItem> next = rig.pane->items();
    // The rows run from 0 to 999, so the appended file becomes row 1000. That is the row the
    // waiting scroll and the selection must reach.
    next << file("/data/a", "new");
    rig.pane->setItems(next);
    rig.coordinator->refresh();
    EXPECT_FALSE(rig.coordinator->pendingScroll());
    EXPECT_EQ(rig.surface->scrolledTo.last(), 1000);
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{1000});

    // The table's own selection goes to the pane and activates it.
    auto& model = rig.coordinator->model();
    // The range spans all the columns because a narrower one does not count as a selected row. No
    // refresh follows: the pane is updated by the selection change itself.
    rig.coordinator->selectionModel().select(QItemSelection(model.index(3, 0), model.index(3, kFileColumnCount - 1)),
                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{rig.pane->items()[3].url});
    rig.coordinator->selectionModel().clearSelection();
    EXPECT_TRUE(rig.pane->selection().isEmpty());
}

// Checks that the pane recognises a full selection however the table's ranges are cut, and that
// one missing row at either end or in the middle prevents it.
TEST(TableModel, EveryRowSelectedInTheTableIsThePanesSelectAll) {
    Rig rig;
    rig.show(thousand());
    auto& model = rig.coordinator->model();
    auto& selection = rig.coordinator->selectionModel();
    struct Case {
        const char* what;
        // Pairs of first and last row, both inclusive. Ranges 500 to 999 and 0 to 600 overlap but
        // still cover all 1000 rows, so adding up their lengths would give the wrong answer.
        QList<std::pair<int, int>> ranges;
        bool everyItem;
    } cases[] = {
        {"one range", {{0, 999}}, true},
        {"two ranges end to end", {{0, 499}, {500, 999}}, true},
        {"overlapping, out of order", {{500, 999}, {0, 600}}, true},
        {"all but the last row", {{0, 998}}, false},
        {"all but the first row", {{1, 999}}, false},
        {"a row left out between", {{0, 400}, {402, 999}}, false},
    };
    for (const Case& c : cases) {
        QItemSelection ranges;
        // A set, so rows covered by two ranges count once, as they must in the pane's own count.
        QSet<QByteArray> urls;
        for (const auto& [top, bottom] : c.ranges) {
            ranges.append(QItemSelectionRange(model.index(top, 0), model.index(bottom, kFileColumnCount - 1)));
            for (int r = top; r <= bottom; ++r) urls.insert(rig.pane->items()[r].url);
        }
        selection.clearSelection();
        selection.select(ranges, QItemSelectionModel::Select);
        EXPECT_EQ(rig.pane->selectionIsEveryItem(), c.everyItem) << c.what;
        EXPECT_EQ(rig.pane->selectedCount(), urls.size()) << c.what;
        EXPECT_EQ(rig.pane->selection(), urls) << c.what;
        // A selection that began in the table must survive the next refresh, which brings the
        // pane's selection back to the table.
        rig.coordinator->refresh();
        EXPECT_EQ(rig.coordinator->selectedRows().size(), urls.size()) << c.what << ": the table keeps it";
    }

    // A filtered table shows part of the listing: all its rows are a set.
    rig.pane->setSelection({});
    // Matches the folder names d0000 to d0990, so 100 of the 1000 items stay visible. Selecting
    // all of those must still not pass for the whole listing.
    rig.pane->setFilterText("d0");
    rig.coordinator->refresh();
    ASSERT_EQ(model.items().size(), 100);
    selection.select(QItemSelection(model.index(0, 0), model.index(99, kFileColumnCount - 1)),
                     QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(rig.pane->selectionIsEveryItem());
    QSet<QByteArray> shown;
    for (const FileItem& i : model.items()) shown.insert(i.url);
    EXPECT_EQ(rig.pane->selection(), shown);
}

// Checks the way from pane to table: a set of paths becomes the fewest row ranges, is announced
// once, and does not come back to the pane altered.
TEST(TableModel, ThePanesSelectionBecomesOneRangePerRunOfRows) {
    Rig rig;
    rig.show(thousand());
    auto& model = rig.coordinator->model();
    auto& selection = rig.coordinator->selectionModel();
    QSignalSpy shown(rig.coordinator.get(), &FileTableCoordinator::selectionShown);
    struct Case {
        QList<int> rows;
        qsizetype ranges;
    } cases[] = {
        {{2, 3, 4, 7, 9, 10}, 3},
        {{0}, 1},
        {{998, 999, 0, 1}, 2},
        {{}, 0},
    };
    for (const Case& c : cases) {
        QSet<QByteArray> urls;
        for (int r : c.rows) urls.insert(rig.pane->items()[r].url);
        // Cleared before each change so that the count of one below belongs to this case. Even the
        // empty case announces once, because the case before it left rows selected.
        shown.clear();
        rig.pane->setSelection(urls);
        rig.coordinator->refresh();
        QList<int> expected = c.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rig.coordinator->selectedRows(), expected);
        EXPECT_EQ(selection.selection().size(), c.ranges);
        // Reads the rows from Qt's selection model as well, so the coordinator's own row list and
        // the model are checked against each other.
        QList<int> qtRows;
        for (const QModelIndex& i : selection.selectedRows(0)) qtRows << i.row();
        std::sort(qtRows.begin(), qtRows.end());
        EXPECT_EQ(qtRows, expected) << "the model agrees";
        ASSERT_EQ(shown.count(), 1);
        QList<QByteArray> expectedURLs;
        for (int r : expected) expectedURLs << rig.pane->items()[r].url;
        EXPECT_EQ(rig.coordinator->selectedURLs(), expectedURLs);
        // The table's own answer goes back to the pane unchanged.
        EXPECT_EQ(rig.pane->selection(), urls);
        shown.clear();
        rig.coordinator->refresh();
        EXPECT_EQ(shown.count(), 0) << "the same selection again shows nothing new";
    }

    // Everything: one range, every row.
    QSet<QByteArray> all;
    for (const FileItem& i : rig.pane->items()) all.insert(i.url);
    rig.pane->setSelection(all);
    rig.coordinator->refresh();
    EXPECT_EQ(selection.selection().size(), 1);
    EXPECT_EQ(rig.coordinator->selectedRows().size(), 1000);
    EXPECT_EQ(rig.pane->selection(), all);

    // Two spellings of one path on two rows: the key finds the later row,
    // whether or not the selection names every listed path.
    rig.show({file("/tmp/x", "a"), file("/private/tmp/x", "a"), file("/tmp/x", "b")}, "/tmp/x");
    struct Twin {
        QSet<QByteArray> urls;
        QList<int> rows;
    } twins[] = {
        {{"/tmp/x/a", "/private/tmp/x/a", "/tmp/x/b"}, {1, 2}},
        {{"/tmp/x/a"}, {1}},
    };
    for (const Twin& t : twins) {
        rig.pane->setSelection(t.urls);
        rig.coordinator->refresh();
        EXPECT_EQ(rig.coordinator->selectedRows(), t.rows);
    }

    // A range narrower than a row selects no row.
    selection.select(QItemSelection(model.index(1, 0), model.index(1, 1)), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(rig.coordinator->selectedRows().isEmpty());
    EXPECT_TRUE(rig.pane->selection().isEmpty());
}

// Whatever moved the selection model or its rows since the pane's last
// selection reached it, the pane's next one is what it shows: here always
// the row the first pass selected, now another item's, or the same again.
TEST(TableModel, TheSelectionModelShowsThePanesSelectionAfterAnyChangeBetween) {
    // Asks the Qt selection model itself and not the coordinator's own row list. A stale list that
    // still said row 5 would otherwise hide the mismatch this test looks for.
    auto selectedModelRows = [](FileTableCoordinator& c) {
        QList<int> rows;
        for (const QModelIndex& i : c.selectionModel().selectedRows(0)) rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Selects a full row the way the view would, replacing whatever was selected.
    auto selectRow = [](Rig& rig, int row) {
        auto& model = rig.coordinator->model();
        rig.coordinator->selectionModel().select(
            QItemSelection(model.index(row, 0), model.index(row, kFileColumnCount - 1)),
            QItemSelectionModel::ClearAndSelect);
    };
    struct Case {
        const char* what;
        // Runs between two selections of row 5. The changes that only hand the pane a new list
        // leave the refresh to the loop, so the new rows and the new selection arrive in one pass.
        std::function<void(Rig&)> change;
    } cases[] = {
        {"nothing", [](Rig&) {}},
        {"the view chose another row", [&](Rig& rig) { selectRow(rig, 7); }},
        {"the view cleared it", [](Rig& rig) { rig.coordinator->selectionModel().clearSelection(); }},
        {"the view selected every row",
         [](Rig& rig) {
             auto& model = rig.coordinator->model();
             rig.coordinator->selectionModel().select(
                 QItemSelection(model.index(0, 0), model.index(model.rowCount() - 1, kFileColumnCount - 1)),
                 QItemSelectionModel::ClearAndSelect);
         }},
        {"type-select", [](Rig& rig) { rig.coordinator->typeSelect("f0009", 1.0); }},
        {"a row came in above it",
         [](Rig& rig) {
             QList<FileItem> next = rig.pane->items();
             // Everything moves down by one, so the item at row 5 becomes f0004. The same row
             // number now stands for another path.
             next.prepend(file("/data/a", "a-first"));
             rig.pane->setItems(next);
         }},
        {"a row above it went",
         [](Rig& rig) {
             QList<FileItem> next = rig.pane->items();
             // Removing d0000 moves everything up by one, so row 5 becomes f0006.
             next.removeFirst();
             rig.pane->setItems(next);
         }},
        {"the rows came in reverse",
         [](Rig& rig) {
             QList<FileItem> next = rig.pane->items();
             // In reverse order row 5 holds f0994, while the item selected first has moved to row
             // 994.
             std::reverse(next.begin(), next.end());
             rig.pane->setItems(next);
         }},
        {"another folder", [](Rig& rig) { rig.show(files("/data/b", {"p", "q", "r", "s", "t", "u", "v"}), "/data/b"); }},
        {"the rename of a row",
         [](Rig& rig) {
             rig.coordinator->beginEditing(3);
             rig.coordinator->endEditing();
             // Gives work that was put off when the edit ended a chance to run before the next
             // selection is made.
             settle(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.show(thousand());
        rig.pane->setSelection({rig.pane->items()[5].url});
        rig.coordinator->refresh();
        // The change is only meaningful if the first pass really selected row 5, so the test stops
        // here if it did not.
        ASSERT_EQ(selectedModelRows(*rig.coordinator), QList<int>{5});
        c.change(rig);
        // Reads the path again after the change, since row 5 may now belong to another item.
        rig.pane->setSelection({rig.pane->items()[5].url});
        rig.coordinator->refresh();
        EXPECT_EQ(selectedModelRows(*rig.coordinator), QList<int>{5});
        EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{5});
        // The current index must move along with the selection, because keyboard movement in the
        // view starts from it.
        EXPECT_EQ(rig.coordinator->selectionModel().currentIndex().row(), 5);
        EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{rig.pane->items()[5].url});
    }
}

// After the order is reversed, the selected file must be scrolled to at its new place, row 999 - 5
// = 994.
TEST(TableModel, ResortKeepsTheSelectionInView) {
    Rig rig;
    rig.show(thousand());
    rig.pane->setSelection({"/data/a/f0005"});
    rig.coordinator->refresh();
    // Forgets the scroll made for the first selection, so that only one caused by the new order
    // can satisfy the check.
    rig.surface->scrolledTo.clear();
    QList<FileItem> reversed = rig.pane->items();
    std::reverse(reversed.begin(), reversed.end());
    rig.pane->setSortAsc(false);
    rig.pane->setItems(reversed);
    rig.coordinator->refresh();
    ASSERT_FALSE(rig.surface->scrolledTo.isEmpty());
    EXPECT_EQ(rig.surface->scrolledTo.last(), 994);
    // The header arrow has to follow the pane's order as well: still the name column, now
    // descending.
    EXPECT_EQ(rig.surface->indicator, (std::pair{FileColumn::name, false}));
}

// A listing that arrives while a name is being edited is held back, since inserting rows then
// would disturb the open editor. The first refresh after editing ends applies it as one insert.
TEST(TableModel, ListingWaitsWhileEditing) {
    Rig rig;
    rig.show(files("/data/a", {"a", "b"}));
    rig.surface->editing = true;
    Spies spies(rig.coordinator->model());
    rig.show(files("/data/a", {"a", "b", "c"}));
    EXPECT_TRUE(rig.coordinator->pendingReload());
    EXPECT_EQ(spies.inserted.count(), 0);
    rig.surface->editing = false;
    rig.coordinator->refresh();
    EXPECT_FALSE(rig.coordinator->pendingReload());
    EXPECT_EQ(spies.inserted.count(), 1);
}

TEST(TableModel, Cells) {
    Rig rig;
    // The rows become 0 a plain folder, 1 a linked folder, 2 a file with a suggestion, 3 a file
    // being organized and 4 a file directly in the home folder.
    FileItem dir = folder("/data/a", "dir");
    FileItem link = folder("/data/a", "link");
    link.isSymlink = true;
    FileItem low = file("/home/u/x", "low.txt", 1000);
    low.setSuggestion("better.txt");
    low.setConf("low");
    low.setReason("read");
    // The folder /home/u2 begins with the same letters as the home folder /home/u. It must not be
    // shortened to "~", which a plain prefix test would do.
    FileItem busy = file("/home/u2/x", "busy.txt");
    busy.organizing = true;
    busy.setReason("hidden while busy");
    FileItem inHome = file("/home/u", "top.txt");
    rig.window->viewPrefs().setShowAllSizes(false);
    rig.show({dir, link, low, busy, inHome});
    auto& m = rig.coordinator->model();
    auto text = [&](int row, FileColumn c, int role = Qt::DisplayRole) { return m.data(m.index(row, int(c)), role); };

    // The same folder cell changes with the setting: dashes while sizes are off, then the
    // measuring text once they are on and no size is known yet.
    EXPECT_EQ(text(0, FileColumn::size).toString(), "--");  // show-all off
    rig.window->viewPrefs().setShowAllSizes(true);
    rig.coordinator->refresh();
    EXPECT_EQ(text(0, FileColumn::size).toString(), "计算中…");
    EXPECT_EQ(text(1, FileColumn::size).toString(), "--");  // links never measure
    EXPECT_EQ(text(2, FileColumn::size).toString(), formatSize(1000, false));
    EXPECT_EQ(text(2, FileColumn::size, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(text(2, FileColumn::confidence).toString(), "低");
    EXPECT_EQ(text(2, FileColumn::suggestion, ToneRole).toInt(), int(CellTone::secondary));
    EXPECT_EQ(text(2, FileColumn::read, ToneRole).toInt(), int(CellTone::secondary));
    // While an item is being organized, the progress text takes the place of its stored reason.
    // The tooltip is withheld too, so the old reason cannot show through there.
    EXPECT_EQ(text(3, FileColumn::read).toString(), "正在读取…");
    EXPECT_FALSE(text(3, FileColumn::read, Qt::ToolTipRole).isValid());
    EXPECT_EQ(text(2, FileColumn::location).toString(), "~/x");
    EXPECT_EQ(text(2, FileColumn::location, Qt::ToolTipRole).toString(), "/home/u/x");
    EXPECT_EQ(text(3, FileColumn::location).toString(), "/home/u2/x");
    EXPECT_EQ(text(4, FileColumn::location).toString(), "~");
    EXPECT_EQ(text(0, FileColumn::modified).toString(), "");  // unknown date
    // The check box exists only where there is a suggestion to accept. The folder in row 0 has
    // none, so it returns no value at all, not an unchecked box.
    EXPECT_EQ(text(2, FileColumn::accept, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(text(0, FileColumn::accept, Qt::CheckStateRole).isValid());
    // Row 99 does not exist, so the index is invalid, and asking for its data must give an empty
    // value and not read past the list.
    EXPECT_FALSE(m.data(m.index(99, 0), Qt::DisplayRole).isValid());

    // While searching every folder reads "--" and measuring stops.
    rig.pane->search().setScope(SearchScope::subfolders);
    rig.pane->search().replaceResults({dir}, {}, rig.pane->search().generation());
    rig.coordinator->refresh();
    EXPECT_EQ(text(0, FileColumn::size).toString(), "--");
    // At least one reset is required, not an exact number, since the earlier refreshes may have
    // caused some of their own.
    EXPECT_GE(rig.sizes->resets, 1);
}

// An item shown by another name (an application by its Name) reads that
// name and names its icon; the editor still edits the file name.
TEST(TableModel, AnApplicationShowsItsNameAndIcon) {
    Rig rig;
    FileItem app = file("/usr/share/applications", "org.example.Viewer.desktop");
    app.setDisplayName("Viewer");
    app.setIconName("org.example.Viewer");
    // The second file has no display name or icon name, so it shows that the file name is the
    // fallback and that the icon role is then empty.
    rig.show({app, file("/usr/share/applications", "mimeinfo.cache")});
    auto& m = rig.coordinator->model();
    const QModelIndex name = m.index(0, int(FileColumn::name));
    EXPECT_EQ(m.data(name, Qt::DisplayRole).toString(), "Viewer");
    // Editing must start from the real file name. Starting from the shown name would rename the
    // file and drop its .desktop ending.
    EXPECT_EQ(m.data(name, Qt::EditRole).toString(), "org.example.Viewer.desktop");
    EXPECT_EQ(m.data(name, IconNameRole).toString(), "org.example.Viewer");
    const QModelIndex plain = m.index(1, int(FileColumn::name));
    EXPECT_EQ(m.data(plain, Qt::DisplayRole).toString(), "mimeinfo.cache");
    EXPECT_EQ(m.data(plain, IconNameRole).toString(), "");
}

// A folder shows how many items it holds until its size is known, in every
// case that shows no size; uncounted folders keep the old texts.
TEST(TableModel, FolderSizeCellShowsTheItemCountUntilTheSizeIsKnown) {
    // A count of -1 means the folder was not counted. A missing size means none was ever set,
    // while a size of -1 was set but gives nothing to show, so the count still wins. A counted
    // link shows its count too.
    struct Case { bool showAll; int count; bool link; std::optional<qint64> size; const char* shown; };
    const Case cases[] = {
        {false, 3, false, std::nullopt, "3 项"},
        {false, 1, false, std::nullopt, "1 项"},
        {false, -1, false, std::nullopt, "--"},
        {true, 3, false, std::nullopt, "3 项"},
        {true, -1, false, std::nullopt, "计算中…"},
        {true, 0, false, -1, "0 项"},
        {true, 5, true, std::nullopt, "5 项"},
    };
    for (const Case& c : cases) {
        Rig rig;
        FileItem dir = folder("/data/a", "dir");
        dir.childCount = c.count;
        dir.isSymlink = c.link;
        if (c.size) dir.setFolderSize(*c.size);
        rig.window->viewPrefs().setShowAllSizes(c.showAll);
        rig.show({dir});
        rig.coordinator->refresh();
        auto& m = rig.coordinator->model();
        EXPECT_EQ(m.data(m.index(0, int(FileColumn::size)), Qt::DisplayRole).toString(), QString::fromUtf8(c.shown)) << c.shown;
    }
}

// The Trash shows where each item came from and when it was deleted; cut
// items are dimmed until they are pasted.
TEST(TableModel, TheTrashShowsOriginsAndDatesAndCutItemsAreDimmed) {
    Rig rig;
    // The name in the trash differs from the original one. The location cell must therefore come
    // from the stored origin, whose folder is /home/u/reports, and not from where the item lies
    // now.
    FileItem doc = file(trashPath(), "doc 2.txt");
    doc.setTrashOrigin(QByteArray("/home/u/reports/doc.txt"));
    FileItem other = file(trashPath(), "x.txt");
    rig.show({doc, other}, trashPath());
    auto& m = rig.coordinator->model();
    auto text = [&](int row, FileColumn c, int role = Qt::DisplayRole) { return m.data(m.index(row, int(c)), role); };
    // Finds the last visibility written for a column. The result stays empty if nothing was
    // written, and an empty result equals neither true nor false, so a write that never happened
    // fails the checks.
    auto lastHidden = [&](FileColumn c) {
        std::optional<bool> out;
        for (const auto& w : rig.surface->hiddenWrites)
            if (w.first == c) out = w.second;
        return out;
    };
    EXPECT_EQ(text(0, FileColumn::location).toString(), "~/reports");
    EXPECT_EQ(text(0, FileColumn::location, Qt::ToolTipRole).toString(), "/home/u/reports");
    EXPECT_EQ(m.headerData(int(FileColumn::location), Qt::Horizontal, Qt::DisplayRole).toString(), "原位置");
    EXPECT_EQ(m.headerData(int(FileColumn::added), Qt::Horizontal, Qt::DisplayRole).toString(), "删除日期");
    EXPECT_EQ(lastHidden(FileColumn::location), false);
    EXPECT_EQ(lastHidden(FileColumn::added), false);

    EXPECT_FALSE(text(1, FileColumn::name, IsCutRole).toBool());
    // Cut items are matched by path, so only row 1 is dimmed. Emptying the set must clear the mark
    // again at the next refresh.
    rig.window->setCutSet({other.url});
    rig.coordinator->refresh();
    EXPECT_TRUE(text(1, FileColumn::name, IsCutRole).toBool());
    EXPECT_FALSE(text(0, FileColumn::name, IsCutRole).toBool());
    rig.window->setCutSet({});
    rig.coordinator->refresh();
    EXPECT_FALSE(text(1, FileColumn::name, IsCutRole).toBool());

    // Elsewhere the columns are the usual ones again.
    rig.show({file("/data/a", "y.txt")}, "/data/a");
    EXPECT_EQ(m.headerData(int(FileColumn::location), Qt::Horizontal, Qt::DisplayRole).toString(), "位置");
    EXPECT_EQ(lastHidden(FileColumn::location), true);
    // Outside the trash, the added column returns to the stored column choice. The expected value
    // is read from that store and not fixed here.
    EXPECT_EQ(lastHidden(FileColumn::added), !ColumnStore().isColumnVisible(FileColumn::added));
}

TEST(TableModel, DatesUseTheOneFormat) {
    FileItem i = file("/d", "a");
    // Built in local time, and the text is expected in local time too, so the result does not
    // depend on the machine's time zone. The 9 seconds are dropped from the text.
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    i.modified = Date(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
    EXPECT_EQ(dateText(i.modified), "2024-03-05 07:08");
    // The distant past stands for an unknown date and has to read as empty, not as a very old day.
    EXPECT_EQ(dateText(kDistantPast), "");
}

TEST(TableModel, VisibleFolderSizesAreRequested) {
    Rig rig;
    rig.window->viewPrefs().setShowAllSizes(true);
    rig.show(thousand());
    // The request for visible sizes is not made at once, so the event loop needs a moment before
    // the log is read.
    settle(5);
    ASSERT_FALSE(rig.sizes->requests.isEmpty());
    const QList<QByteArray> asked = rig.sizes->requests.last();
    EXPECT_EQ(asked, (QList<QByteArray>{"/data/a/d0000", "/data/a/d0010"}));  // rows 0..19
}

TEST(TableModel, TypeSelectSelectsAndBuffers) {
    Rig rig;
    rig.show(files("/data/a", {"apple", "banana", "berry", "blue", "项目资料"}));
    // The second argument is a time in seconds. The half second between b and e keeps them in one
    // buffer, and "be" skips banana and selects berry in row 2.
    rig.coordinator->typeSelect("b", 10.0);
    rig.coordinator->typeSelect("e", 10.5);
    EXPECT_EQ(rig.coordinator->typeBuffer().text, "be");
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{2});
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{"/data/a/berry"});
    // 1.5 seconds have passed, so the old letters are dropped. The upper-case X is stored as x and
    // matches the Chinese name in row 4 by its pinyin, xiang mu.
    rig.coordinator->typeSelect("X", 12.0);  // a pause starts a new buffer
    EXPECT_EQ(rig.coordinator->typeBuffer().text, "x");
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{4});
    // Comes 0.2 seconds later, so the buffer becomes "xm": the first letters of the first two
    // syllables, which still match the same row.
    rig.coordinator->typeSelect("m", 12.2);
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{4});
}

TEST(TableModel, LargeChineseListingMatchesByPinyinOnceWarm) {
    Rig rig;
    QList<FileItem> many;
    // These names begin with the sound wen and cannot match x, so the folder added after them, at
    // row 3000, is the only answer.
    for (int i = 0; i < 3000; ++i) many << file("/data/a", QString("文件%1").arg(i));
    many << folder("/data/a", "项目资料");
    rig.show(many);
    // Pinyin for a long listing is prepared in the background. Typing before it is ready could
    // miss the match, so the test waits for it.
    rig.coordinator->waitForWarmup();
    rig.coordinator->typeSelect("x", 1.0);
    rig.coordinator->typeSelect("m", 1.1);
    EXPECT_EQ(rig.coordinator->selectedRows(), QList<int>{3000});
}

// Follows one rename request: it is kept while its path is not listed, opens the editor once the
// row appears, and is cleared when the edit ends.
TEST(TableModel, RenameRequestWaitsForItsRowThenLapses) {
    Rig rig;
    rig.show(files("/data/a", {"a"}));
    rig.window->setEditingRename(QByteArray("/data/a/new"));
    rig.coordinator->refresh();
    EXPECT_EQ(rig.coordinator->pendingEditURL(), QByteArray("/data/a/new"));
    rig.show(files("/data/a", {"a", "new"}));
    // The editor opens a moment after the rows arrive, not during the refresh, so the event loop
    // has to run first.
    settle(5);
    EXPECT_EQ(rig.surface->editorRows, QList<int>{1});
    EXPECT_EQ(rig.coordinator->editingURL(), QByteArray("/data/a/new"));
    // Ending the edit clears the window's request.
    const EditOutcome out = rig.coordinator->finishEdit(1, FileColumn::name, "  new  ", false);
    EXPECT_EQ(out.kind, EditOutcome::Kind::restored);
    EXPECT_FALSE(rig.window->editingRename());
}

TEST(TableModel, RenameOutcomes) {
    struct Case { QString from, typed; EditOutcome::Kind kind; QString message; QString call; };
    // Changing, removing or adding an extension returns a question and makes no call yet. From
    // a.PDF to b.pdf the extension differs only in case, so the rename goes ahead at once. An
    // empty name restores the old one.
    const Case cases[] = {
        {"report.pdf", "report.txt", EditOutcome::Kind::confirmExtension, "要将扩展名由“.pdf”改为“.txt”吗？", ""},
        {"report.pdf", "report", EditOutcome::Kind::confirmExtension, "要去掉扩展名“.pdf”吗？", ""},
        {"notes", "notes.md", EditOutcome::Kind::confirmExtension, "要给名称加上扩展名“.md”吗？", ""},
        {"a.PDF", "b.pdf", EditOutcome::Kind::renamed, "", "rename /data/a/a.PDF b.pdf"},
        {"a.txt", "", EditOutcome::Kind::restored, "", ""},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so the recorded calls belong to that case alone.
        Rig rig;
        rig.show(files("/data/a", {c.from}));
        const EditOutcome out = rig.coordinator->finishEdit(0, FileColumn::name, c.typed, false);
        EXPECT_EQ(out.kind, c.kind) << c.typed.toStdString();
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(rig.actions.calls.join(';'), c.call);
    }
}

TEST(TableModel, SuggestionEdits) {
    Rig rig;
    FileItem a = file("/data/a", "a.txt");
    a.setSuggestion("old.txt");
    a.accept = true;
    rig.show({a});
    struct Case { QString typed; bool accept; };
    // The edits build on each other in one rig. A suggestion equal to the current name, or an
    // empty one, leaves nothing to accept and clears the mark. A different name is trimmed, stored
    // and marked as accepted.
    for (const Case& c : {Case{"a.txt", false}, Case{"", false}, Case{" b.txt ", true}}) {
        rig.coordinator->finishEdit(0, FileColumn::suggestion, c.typed, false);
        EXPECT_EQ(rig.pane->items()[0].suggestion(), c.typed.trimmed());
        EXPECT_EQ(rig.pane->items()[0].accept, c.accept);
    }
    rig.coordinator->refresh();
    // The last argument marks the edit as cancelled: "zzz" is ignored and the stored suggestion
    // comes back as the text to show.
    EXPECT_EQ(rig.coordinator->finishEdit(0, FileColumn::suggestion, "zzz", true).text, "b.txt");  // Escape
}

TEST(TableModel, SpringLoadedFolderOpensAfterASecond) {
    Rig rig;
    rig.show({folder("/data/a", "x"), folder("/data/a", "y")});
    rig.coordinator->updateSpringTarget(QByteArray("/data/a/x"));
    // Shorter than the delay of a second, so x must not have opened when the target changes.
    settle(600);
    rig.coordinator->updateSpringTarget(QByteArray("/data/a/y"));  // restarts for y
    // 1.2 seconds have passed in total but only 0.6 on y, so the pane must still be in the first
    // folder. A timer that was not restarted would have fired by now.
    settle(600);
    EXPECT_EQ(rig.pane->current(), "/data/a");
    ASSERT_TRUE(waitUntil([&] { return rig.pane->current() == "/data/a/y"; }, 1500));
    rig.coordinator->updateSpringTarget(QByteArray("/data/a/y/z"));
    rig.coordinator->cancelSpring();
    // Waits longer than the full delay, to show that the cancelled target does not open late.
    settle(1100);
    EXPECT_EQ(rig.pane->current(), "/data/a/y");
}

TEST(TableModel, HeaderClicks) {
    Rig rig;
    rig.coordinator->headerClicked(FileColumn::size);  // before the first refresh
    EXPECT_EQ(rig.pane->sortKey(), SortKey::name);
    rig.show(files("/data/a", {"a"}));
    struct Case { FileColumn column; SortKey key; bool asc; };
    // The clicks run in sequence on one pane. The first click on date sorts descending and the
    // second flips it. Tags is not a sort column and changes nothing, and moving to name starts
    // ascending.
    const Case cases[] = {{FileColumn::date, SortKey::date, false}, {FileColumn::date, SortKey::date, true},
                          {FileColumn::tags, SortKey::date, true}, {FileColumn::name, SortKey::name, true}};
    for (const Case& c : cases) {
        rig.coordinator->headerClicked(c.column);
        EXPECT_EQ(rig.pane->sortKey(), c.key);
        EXPECT_EQ(rig.pane->sortAsc(), c.asc);
    }
}

TEST(UriList, PathBytesRoundTrip) {
    // Paths are bytes, not text: one is not valid UTF-8 and must return unchanged. The characters
    // %, # and ? have a meaning in a URI, so unless they are escaped the decoded path would be cut
    // short or altered.
    const QList<QByteArray> paths = {"/tmp/a b.txt", "/tmp/\xff\xfe-not-utf8", "/tmp/报告%.pdf", "/tmp/#x?y"};
    const QByteArray encoded = encodeUriList(paths);
    EXPECT_TRUE(encoded.startsWith("file:///tmp/a%20b.txt\r\n"));
    EXPECT_EQ(decodeUriList(encoded), paths);
    // Comments, other schemes and files on another host are dropped. An empty host is not
    // required: localhost counts as this machine, the short form file:/c is accepted, and a line
    // may end in a bare newline.
    EXPECT_EQ(decodeUriList("# comment\r\nhttp://x/y\r\nfile://localhost/a\r\nfile://other/b\r\nfile:/c\n"),
              (QList<QByteArray>{"/a", "/c"}));
}

// A changed habit repaints the cells without resetting the model, and not while a name is being
// edited. The click-to-rename habit is passed on as a signal that carries the new value.
TEST(TableModel, HabitChanges) {
    Rig rig;
    rig.show(files("/data/a", {"a", "b"}));
    Spies spies(rig.coordinator->model());
    QSignalSpy editable(rig.coordinator.get(), &FileTableCoordinator::clickToRenameChanged);
    rig.surface->editing = true;
    rig.coordinator->habitChanged(QString("habitSizeUnit"));
    EXPECT_EQ(spies.changed.count(), 0);  // not while a name is edited
    rig.surface->editing = false;
    rig.coordinator->habitChanged(QString("habitSizeUnit"));
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.reset.count(), 0);
    // These settings are shared by the whole test program, so the key is removed again at the end
    // to leave later tests with the default.
    platform::Defaults::standard().setBool("habitClickToRename", false);
    rig.coordinator->habitChanged(QString("habitClickToRename"));
    ASSERT_EQ(editable.count(), 1);
    EXPECT_FALSE(editable[0][0].toBool());
    platform::Defaults::standard().remove("habitClickToRename");
}

TEST(TableModel, DoubleClickOpensFilesEntersFoldersAndTabs) {
    Rig rig;
    FileItem link = folder("/data/a", "link");
    link.setLinkTarget(QByteArray("/data/target"));
    rig.show({file("/data/a", "f.txt"), folder("/data/a", "dir"), link});
    rig.coordinator->activateRow(0, false);
    EXPECT_EQ(rig.actions.calls, QStringList{"open /data/a/f.txt"});
    // The new tab is added beside the pane's own tab. The pane itself stays in the first folder,
    // so row 1 below still means dir.
    rig.coordinator->activateRow(2, true);  // Ctrl: a new tab at the link's target
    ASSERT_EQ(rig.window->paneSlots()[0].tabs.size(), 2);
    EXPECT_EQ(rig.window->paneSlots()[0].tabs[1]->current(), "/data/target");
    rig.coordinator->activateRow(1, false);
    EXPECT_EQ(rig.pane->current(), "/data/a/dir");
    // Entering the folder leaves exactly one step back. Opening the link in a tab added nothing to
    // this pane's history.
    EXPECT_EQ(rig.pane->back(), QList<QByteArray>{"/data/a"});
    rig.coordinator->activateRow(9, false);  // below the last row: nothing
}

TEST(TableModel, ClosingATableNeverWaitsForItsWarmup) {
    Rig rig;
    QList<FileItem> many;
    // So many Chinese names keep the background preparation busy, so it can still be running when
    // the table is closed.
    for (int i = 0; i < 20000; ++i) many << file("/data/a", QString("报告文件%1").arg(i));
    rig.show(many);
    QElapsedTimer t;
    t.start();
    // Destroys the coordinator while the clock runs. Waiting for the preparation to finish would
    // show up as elapsed time.
    rig.coordinator.reset();
    EXPECT_LT(t.elapsed(), 200);
}

// A listing is shared between the pane and the table, never copied: after
// an update of any kind the model holds the very list it was given, and
// neither list was detached on the way.
TEST(TableModel, UpdatesShareTheListing) {
    const QByteArray dir = "/t";
    QList<FileItem> before{file(dir, "a"), file(dir, "b"), file(dir, "c")};
    QList<FileItem> added = before;
    added.insert(1, file(dir, "a2"));
    // Covers the kinds of update one by one: a row added, rows reordered, one item changed and
    // nothing changed. Writing to sized gives that list its own storage, so before keeps its old
    // values.
    QList<FileItem> reordered{before[2], before[0], before[1]};
    QList<FileItem> sized = before;
    sized[1].size = 5;
    for (const QList<FileItem>& next : {added, reordered, sized, QList<FileItem>(before)}) {
        FileTableModel model;
        model.resetItems(before);
        // Comparing storage addresses shows whether a list was copied, which comparing contents
        // cannot. constData is used because it never detaches a shared list.
        const FileItem* oldData = before.constData();
        const FileItem* newData = next.constData();
        // The difference is worked out against the rows the model holds at that moment. One made
        // from any other list would describe the wrong rows.
        model.updateItems(next, ListDiff::between(model.items(), next));
        EXPECT_EQ(model.items().constData(), newData);
        EXPECT_EQ(next.constData(), newData);
        EXPECT_EQ(before.constData(), oldData);
        EXPECT_EQ(model.items(), next);
    }
    // The first rows after an empty list: one insert of them all.
    FileTableModel model;
    Spies spies(model);
    const FileItem* data = before.constData();
    // The model starts empty, so the difference is taken from an empty list. Three new rows must
    // arrive as one insert from 0 to 2, without a reset.
    model.updateItems(before, ListDiff::between({}, before));
    EXPECT_EQ(model.items().constData(), data);
    ASSERT_EQ(spies.inserted.size(), 1);
    EXPECT_EQ(spies.inserted[0][1].toInt(), 0);
    EXPECT_EQ(spies.inserted[0][2].toInt(), 2);
    EXPECT_EQ(spies.reset.size(), 0);
}
