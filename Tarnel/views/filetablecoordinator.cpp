// SPDX-License-Identifier: GPL-3.0-or-later
// The file table coordinator: refresh from the pane, selection both ways,
// sort indicator, column flags, type-select, inline rename bookkeeping,
// spring-loaded folders and folder-size requests.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include "browser/pathkey.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/display.h"
#include "common/habits.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "platform/volumes.h"
#include "views/filetablemodel.h"
#include "views/tablefoldersizes.h"
#include "views/windowops.h"

namespace brindlex {

// Keeps a file table in step with the pane it shows, in both directions. Change signals of pane
// and window are folded into one queued refresh(), which sets the cell context first, then columns
// and rows, then the selection, and last picks up a rename request. Row selection made in the
// table goes back through tableSelectionChanged(). Stamps, revisions and remembered rows let a
// pass skip what is already shown, and flags such as updatingSelection_ stop one direction from
// echoing into the other. A surface must be attached before a refresh has any effect. Name keys
// are computed on pool threads, counted by the tracker here.
struct WarmupTracker {
    std::mutex lock;
    std::condition_variable idle;
    // Read and changed only under the lock. The run that brings it back to 0 wakes
    // waitForWarmup().
    int running = 0;
};

namespace {
// Compares by path key, not by bytes. Two unset paths do not count as the same item, so an unset
// editingURL_ cannot match a rename request.
bool sameItem(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b) {
    return a && b && pathKey(*a) == pathKey(*b);
}
}  // namespace

// Without a size source given, the table makes its own DriverFolderSizes. The table's own signals
// are wired before connectPane() attaches those of the pane and window.
FileTableCoordinator::FileTableCoordinator(PaneState* pane, BrowserState* state, FileActions* actions,
                                           std::shared_ptr<TableFolderSizes> sizes, QObject* parent)
    : QObject(parent), pane_(pane), state_(state), actions_(actions),
      sizeDriver_(sizes ? std::move(sizes) : std::make_shared<DriverFolderSizes>()),
      selection_(&model_), warmups_(std::make_shared<WarmupTracker>()) {
    // appliedRows_ remembers which rows selectionFromPane() selected last. A selection change from
    // anywhere else makes that memory wrong, so it is dropped before the change is passed on to
    // the pane.
    connect(&selection_, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!applyingRows_) appliedRows_.reset();
        tableSelectionChanged();
    });
    // Rows that move take their selection along, with or without a signal.
    const auto rowsMoved = [this] { appliedRows_.reset(); };
    connect(&model_, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(&model_, &QAbstractItemModel::rowsMoved, this, rowsMoved);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    connect(&FileColumnsNotifier::shared(), &FileColumnsNotifier::fileColumnsChanged, this, [this] {
        ColumnStore store;
        for (FileColumn c : userFileColumns()) setHidden(c, !store.isColumnVisible(c));
    });
    // Habits are user defaults; a change made anywhere reaches every table.
    auto& defaults = platform::Defaults::standard();
    // The tokens are held together through habitsToken_, so the destructor can drop all the
    // observations in one step.
    auto tokens = std::make_shared<std::vector<platform::Defaults::Token>>();
    for (const char* key : {"habitHideDSStore", "habitSizeUnit", "habitClickToRename"}) {
        QPointer<FileTableCoordinator> self(this);
        const QString name = QString::fromLatin1(key);
        tokens->push_back(defaults.observe(key, [self, name] {
            // The call is posted to the application object, which lives in the main thread and
            // does not depend on this table. The guarded pointer is tested when the call runs,
            // because the table may be destroyed while it waits in the queue.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, name] {
                    if (self) self->habitChanged(name);
                },
                Qt::QueuedConnection);
        }));
    }
    habitsToken_ = tokens;
    connectPane();
}

FileTableCoordinator::~FileTableCoordinator() {
    // A habit call already in the queue is not withdrawn by this; it finds its guarded pointer
    // null and does nothing.
    habitsToken_.reset();
    // A running warm-up holds the cache itself; a newer generation makes it
    // stop at its next name, and closing a table never waits for it.
    nameKeys_->beginWarmup();
}

// Nothing of the new pane is applied here. The rows of the former pane stay until the queued
// refresh runs, and setting the same pair again costs nothing.
void FileTableCoordinator::setPane(PaneState* pane, BrowserState* state) {
    if (pane == pane_ && state == state_) return;
    pane_ = pane;
    state_ = state;
    connectPane();
    registerActive();
    scheduleRefresh();
}

// Earlier connections are cut by their stored handles, because pane_ and state_ may already name
// the new objects. Every signal leads to the same slot and its arguments are ignored: refresh()
// reads the state afresh.
void FileTableCoordinator::connectPane() {
    for (const auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    auto on = [this](auto* sender, auto signal) {
        paneConnections_ << connect(sender, signal, this, &FileTableCoordinator::scheduleRefresh);
    };
    if (PaneState* p = pane_.data()) {
        on(p, &PaneState::itemsChanged);
        on(p, &PaneState::selectionChanged);
        on(p, &PaneState::sortKeyChanged);
        on(p, &PaneState::sortAscChanged);
        on(p, &PaneState::currentChanged);
        on(p, &PaneState::filterTextChanged);
        PaneSearch* s = &p->search();
        on(s, &PaneSearch::scopeChanged);
        on(s, &PaneSearch::resultsChanged);
        on(s, &PaneSearch::sortChanged);
        on(s, &PaneSearch::filtersChanged);
    }
    if (BrowserState* w = state_.data()) {
        on(w, &BrowserState::editingRenameChanged);
        on(w, &BrowserState::activeIndexChanged);
        on(w, &BrowserState::tagFilterChanged);
        on(w, &BrowserState::cutSetChanged);
        on(&w->viewPrefs(), &ViewPrefsModel::showAllSizesChanged);
    }
}

// Replaces whatever surfaces were attached with this one; null detaches the table, after which
// refresh() returns at once. Any scroll handover under way is forgotten. surface_ must be set
// before resetColumnFlags(), which writes to it directly.
void FileTableCoordinator::setSurface(FileTableSurface* surface) {
    surfaces_.clear();
    surface_ = nullptr;
    handoverTo_ = nullptr;
    handoverAnchor_.reset();
    if (!surface) return;
    surfaces_.append(AttachedSurface{surface, {}});
    surface_ = surface;
    resetColumnFlags();
}

void FileTableCoordinator::resetColumnFlags() {
    // A first table starts with the AI and search columns hidden and the
    // user's columns as stored.
    ColumnStore store;
    // Each flag is sent to the surface even if hidden_ already holds it. setHidden() would skip
    // equal values, and a newly attached surface has not been told any of them.
    for (FileColumn c : allFileColumns()) {
        const bool hidden = isAIColumn(c) || c == FileColumn::location || c == FileColumn::snippet ||
                            (std::count(userFileColumns().begin(), userFileColumns().end(), c) &&
                             !store.isColumnVisible(c));
        hidden_[int(c)] = hidden;
        surface_->setColumnHidden(c, hidden);
    }
    trashColumns_ = false;  // shown again by the next refresh in the Trash
    // Forgets which indicator was shown, so the next syncSortIndicator() sends it to the new
    // surface even if the sort is unchanged.
    shownIndicator_.reset();
}

// Collapses a burst of signals: if items, selection and sort change in one turn of the event loop,
// the first queues a refresh and the other two return at the flag.
void FileTableCoordinator::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, not after it, so a change signalled while refresh() runs
            // queues another pass instead of being lost.
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

bool FileTableCoordinator::searching() const { return pane_ && pane_->search().scope() != SearchScope::folder; }

// The outer optional is empty without a pane. The inner one is empty when a search has no sort
// key, which leaves the header without an indicator.
std::optional<std::pair<std::optional<SortKey>, bool>> FileTableCoordinator::effectiveSort() const {
    if (!pane_) return std::nullopt;
    if (searching()) return std::pair{pane_->search().sortKey(), pane_->search().sortAsc()};
    return std::pair{std::optional<SortKey>(pane_->sortKey()), pane_->sortAsc()};
}

// The order matters: cells read the context, so it is filled before rows are touched, and
// selection and rename look up rows, so they come after the listing. While a name is being edited
// the selection is left alone.
void FileTableCoordinator::refresh() {
    if (!surface_ || !pane_ || !state_) return;
    const bool editing = isEditingInTable();
    const bool nowSearching = searching();
    CellContext& ctx = model_.context();
    ctx.searching = nowSearching;
    const bool trash = !nowSearching && showsTrash();
    if (trash != ctx.trash) {
        ctx.trash = trash;
        emit model_.headerDataChanged(Qt::Horizontal, 0, kFileColumnCount - 1);
    }
    ctx.search = &pane_->search();
    // Repainting all rows is costly, so it happens only when the cut set differs from the one last
    // shown. The flag keeps selection signals raised meanwhile from being written to the pane.
    if (state_->cutSet() != ctx.cut) {
        ctx.cut = state_->cutSet();
        updatingSelection_ = true;
        model_.refreshAll();
        updatingSelection_ = false;
    }
    ctx.sizesAllowedHere = sizesAllowedHere_;
    ctx.binaryUnits = habitBinarySizeUnit();
    // Filled on the first pass and then kept. The window's own hook is preferred over the home
    // folder Qt reports.
    if (ctx.home.isEmpty()) {
        const auto& ws = state_->windowServices();
        ctx.home = ws.homeFolder ? ws.homeFolder() : QFile::encodeName(QDir::homePath());
    }
    syncSortIndicator();
    syncSearchColumns();

    const QList<FileItem>& shown = pane_->displayedItems();
    const long long stamp = pane_->displayedStamp();
    const QByteArray folder = pane_->current();
    const bool sameFolder = haveLastFolder_ && lastFolder_ == folder;
    bool applied = false;
    if (stamp == lastStamp_ && sameFolder && nowSearching == lastSearching_) {
        // nothing to apply
    } else if (editing && sameFolder && nowSearching == lastSearching_) {
        // lastStamp_ is deliberately left behind. If stamp 7 is shown and the listing moves to 8
        // during a rename, 7 stays recorded, so the refresh queued by endEditing() still sees a
        // difference and applies 8. A change of folder does not wait like this.
        pendingReload_ = true;  // the rename in progress keeps its row
    } else {
        // Another folder may lie on another mount, so the permission is worked out before its rows
        // are put in the model.
        if (!sameFolder) recomputeSizesAllowed();
        applyListing(shown, stamp, folder);
        applied = true;
    }

    const bool showAll = state_->viewPrefs().showAllSizes();
    if (showAll != lastShowAllSizes_) {
        lastShowAllSizes_ = showAll;
        ctx.showAll = showAll;
        recomputeSizesAllowed();
        updatingSelection_ = true;
        model_.refreshColumn(FileColumn::size);
        updatingSelection_ = false;
        requestVisibleFolderSizes();
    } else if (applied) {
        // New rows may bring folders into view whose sizes were not yet requested. A pass that
        // applied nothing asks for none, unless the show-all setting changed above.
        requestVisibleFolderSizes();
    }
    if (!editing) selectionFromPane();
    pickUpRenameRequest();
    // Until this first complete pass, headerSortRequested() ignores the header, so a sort reported
    // during set-up cannot overwrite the pane's.
    ready_ = true;
}

bool FileTableCoordinator::showsTrash() {
    // Compared again when the folder or the Trash's own path is another.
    const QByteArray& folder = pane_->current();
    const QByteArray trash = trashPath();
    // refresh() runs after nearly every change, so the answer is kept with the two paths it was
    // made from. The made flag covers the first call, when empty stored paths could otherwise look
    // like a match.
    TrashCheck& t = trashCheck_;
    if (!t.made || t.folder != folder || t.trash != trash) {
        t.isTrash = standardizedPath(folder) == trash;
        t.folder = folder;
        t.trash = trash;
        t.made = true;
    }
    return t.isTrash;
}

void FileTableCoordinator::applyListing(const QList<FileItem>& next, long long stamp, const QByteArray& folder) {
    if (!surface_) return;
    const bool nowSearching = searching();
    // Must be worked out before the last-shown fields are overwritten below. Rows are compared
    // only within the same folder and search mode; otherwise the whole list is replaced.
    const bool sameContext = haveLastFolder_ && lastFolder_ == folder && nowSearching == lastSearching_;
    const ListDiff diff = sameContext ? ListDiff::between(model_.items(), next) : ListDiff{ListDiff::Kind::reload, {}};
    lastStamp_ = stamp;
    lastFolder_ = folder;
    haveLastFolder_ = true;
    lastSearching_ = nowSearching;
    pendingReload_ = false;

    switch (diff.kind) {
    case ListDiff::Kind::identical:
        model_.updateItems(next, diff);
        break;
    case ListDiff::Kind::rows:
        updatingSelection_ = true;
        model_.updateItems(next, diff);
        updatingSelection_ = false;
        break;
    case ListDiff::Kind::reload: {
        // The anchor has to be taken while the old rows are still in place. Another folder gets
        // none, since it opens at its top.
        const std::optional<ScrollAnchor> anchor = sameContext ? scrollAnchor(*surface_) : std::nullopt;
        updatingSelection_ = true;
        if (sameContext) model_.updateItems(next, diff);
        else model_.resetItems(next);
        // The index maps hashes to row numbers of the old list. It is rebuilt on the next lookup,
        // not here, so a reload without lookups does not pay for it.
        rowIndexStale_ = true;
        updatingSelection_ = false;
        keysWarmForListing_ = wantsNameKeys();
        if (keysWarmForListing_) startWarmup(next);
        if (!sameContext) {
            // Another folder opens at its top, whichever view took over.
            handoverTo_ = nullptr;
            handoverAnchor_.reset();
            surface_->scrollToY(0);
        } else if (anchor) {
            applyScrollAnchor(*anchor, *surface_);
        }
        // When the pane has scrolled to its own target, its selection is recorded as known.
        // selectionFromPane() then sees no change and does not scroll a second time.
        if (pane_->applyPendingScroll(*surface_, folder)) lastKnownSelection_ = pane_->selectedPaths();
        // After a re-sort of the same folder the selected rows may have moved far away, so the
        // view is asked to follow them. This relies on lastSort_ still holding the sort of the
        // previous listing.
        if (sameContext && lastSort_ && effectiveSort() != lastSort_ && pane_->hasSelection())
            pendingScroll_ = true;
        break;
    }
    }
    lastSort_ = effectiveSort();
    syncAIColumns();
}

void FileTableCoordinator::startWarmup(const QList<FileItem>& items) {
    // The generation is taken here, when the warm-up is scheduled; the
    // warm-up never raises it, so whichever starts first, only the newest
    // one stores keys.
    const long long generation = nameKeys_->beginWarmup();
    ++warmupsStarted_;
    std::shared_ptr<NameKeyCache> cache = nameKeys_;
    std::shared_ptr<WarmupTracker> tracker = warmups_;
    {
        // Counted before the job is handed to the pool, so a waitForWarmup() called right
        // afterwards cannot see 0 and return too early.
        std::lock_guard guard(tracker->lock);
        ++tracker->running;
    }
    // The job holds its own references to the cache and tracker and its own copy of the list, and
    // does not touch this object, so it can outlive the table.
    QThreadPool::globalInstance()->start([cache, items, generation, tracker] {
        cache->warm(items, generation);
        std::lock_guard guard(tracker->lock);
        if (--tracker->running == 0) tracker->idle.notify_all();
    });
}

// Blocks the calling thread until the warm-ups this table started have ended, superseded ones
// included. With none running it returns at once.
void FileTableCoordinator::waitForWarmup() {
    std::unique_lock guard(warmups_->lock);
    warmups_->idle.wait(guard, [&] { return warmups_->running == 0; });
}

void FileTableCoordinator::syncSortIndicator() {
    if (!surface_) return;
    const auto sort = effectiveSort();
    std::optional<std::pair<FileColumn, bool>> indicator;
    if (sort && sort->first) indicator = std::pair{columnForSortKey(*sort->first), sort->second};
    if (shownIndicator_ && *shownIndicator_ == indicator) return;
    shownIndicator_ = indicator;
    // A header told to show an indicator may report that as a sort request. The flag makes
    // headerSortRequested() drop this echo, so showing a sort does not set it again.
    syncingSort_ = true;
    for (const AttachedSurface& a : surfaces_) a.surface->showSortIndicator(indicator);
    syncingSort_ = false;
}

// hidden_ is the one record of column visibility shared by the attached surfaces, which are told
// only about real changes.
void FileTableCoordinator::setHidden(FileColumn c, bool hidden) {
    if (hidden_[int(c)] == hidden) return;
    hidden_[int(c)] = hidden;
    for (const AttachedSurface& a : surfaces_) a.surface->setColumnHidden(c, hidden);
}

// Reads the Trash flag from the model's context, so refresh() must have set it first. The location
// column appears both in searches and in the Trash.
void FileTableCoordinator::syncSearchColumns() {
    const bool trash = model_.context().trash;
    setHidden(FileColumn::location, !searching() && !trash);
    // The Trash always shows the deletion date; elsewhere the column is the user's choice.
    if (trash != trashColumns_) {
        trashColumns_ = trash;
        setHidden(FileColumn::added, !trash && !ColumnStore().isColumnVisible(FileColumn::added));
    }
    setHidden(FileColumn::snippet, !(pane_ && pane_->search().scope() == SearchScope::content));
}

// The four columns come and go together: a single item with a suggestion, a reason or naming under
// way shows them all.
void FileTableCoordinator::syncAIColumns() {
    const auto& items = model_.items();
    const bool any = std::any_of(items.begin(), items.end(), [](const FileItem& i) {
        return i.suggestion() || !i.reason().isEmpty() || i.organizing;
    });
    for (FileColumn c : {FileColumn::accept, FileColumn::read, FileColumn::suggestion, FileColumn::confidence})
        setHidden(c, !any);
}

// Builds (hash, row) pairs sorted by hash and then row. Hashes 9, 4, 9 for rows 0, 1, 2 become
// (4,1), (9,0), (9,2). An equal hash alone does not make neighbours duplicates; their path keys
// are compared too.
void FileTableCoordinator::buildRowIndex() const {
    const QList<FileItem>& items = model_.items();
    rowByHash_.clear();
    rowByHash_.reserve(size_t(items.size()));
    for (int i = 0; i < items.size(); ++i) rowByHash_.emplace_back(qHash(pathKey(items.at(i).url)), i);
    std::sort(rowByHash_.begin(), rowByHash_.end());
    rowKeysUnique_ = true;
    for (size_t i = 1; i < rowByHash_.size() && rowKeysUnique_; ++i)
        if (rowByHash_[i].first == rowByHash_[i - 1].first &&
            pathKey(items.at(rowByHash_[i].second).url) == pathKey(items.at(rowByHash_[i - 1].second).url))
            rowKeysUnique_ = false;
    rowIndexStale_ = false;
}

std::optional<int> FileTableCoordinator::row(const QByteArray& path) const {
    if (rowIndexStale_) buildRowIndex();
    const QList<FileItem>& items = model_.items();
    const QByteArray key = pathKey(path);
    const size_t hash = qHash(key);
    // Equal hashes sort by row; of two rows with one key the later one
    // answers.
    std::optional<int> found;
    // Row -1 sorts before any real row, so the search lands on the first entry with this hash. For
    // hash 9 in (4,1), (9,0), (9,2) it starts at (9,0) and the loop goes on to (9,2). The key
    // comparison rejects other paths that share the hash.
    auto it = std::lower_bound(rowByHash_.begin(), rowByHash_.end(), std::pair<size_t, int>{hash, -1});
    for (; it != rowByHash_.end() && it->first == hash; ++it)
        if (it->second < items.size() && pathKey(items.at(it->second).url) == key) found = it->second;
    return found;
}

QList<int> FileTableCoordinator::selectedRows() const {
    // A row is selected when ranges cover all its columns. The table and the
    // grid select whole rows, so each range is read as its rows; only a
    // range narrower than a row needs the model's row-by-row test, which
    // tries every row against every range.
    const QItemSelection ranges = selection_.selection();
    const int lastColumn = kFileColumnCount - 1;
    const bool wholeRows = std::all_of(ranges.begin(), ranges.end(), [&](const QItemSelectionRange& r) {
        return !r.parent().isValid() && r.left() == 0 && r.right() == lastColumn;
    });
    const int count = int(model_.items().size());
    QList<int> rows;
    if (wholeRows) {
        for (const QItemSelectionRange& r : ranges)
            for (int row = r.top(); row <= std::min(r.bottom(), count - 1); ++row) rows << row;
    } else {
        for (const QModelIndex& i : selection_.selectedRows(0))
            if (i.row() < count) rows << i.row();
    }
    // Ranges come in no fixed order and may overlap. Callers compare this list with others and
    // build runs from it, so it has to be ascending and without repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QItemSelection FileTableCoordinator::rowRanges(const QList<int>& rows) const {
    // `rows` ascending and distinct: each run of consecutive rows is one range.
    QItemSelection s;
    // Rows 2, 3, 4, 7 give two ranges, 2 to 4 and 7 to 7. Each spans all columns, which lets
    // selectedRows() take its quick way later.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        s.append(QItemSelectionRange(model_.index(rows[i], 0), model_.index(rows[j], kFileColumnCount - 1)));
        i = j + 1;
    }
    return s;
}

QList<QByteArray> FileTableCoordinator::selectedURLs() const {
    QList<QByteArray> urls;
    for (int r : selectedRows()) urls << model_.items()[r].url;
    return urls;
}

// Sets the index only when it differs, so selecting within the active pane does not announce a
// change of pane.
void FileTableCoordinator::activatePane() {
    if (!state_ || !pane_) return;
    const int slot = state_->slotIndex(pane_);
    if (state_->activeIndex() != slot) state_->setActiveIndex(slot);
}

// A false answer is not an error: selectionFromPane() then looks up each path by itself.
bool FileTableCoordinator::selectsEveryRow(const SelectedPaths& sel) const {
    // Exactly the listed paths, each on a row of its own (select all): every
    // row, without looking each one up by its key.
    const QList<FileItem>& items = model_.items();
    if (items.isEmpty() || sel.size() != items.size()) return false;
    // Every item of the very list the table shows.
    if (sel.isEveryItemOf(items)) return true;
    if (rowIndexStale_) buildRowIndex();
    // With two rows of one key, row() answers just the later one, so selecting every row would
    // differ from what the lookup gives.
    if (!rowKeysUnique_) return false;
    const QSet<QByteArray>& paths = sel.set();
    // Compares the exact bytes of the paths. A selected path spelled differently from its row
    // gives false here and is still found later by its key.
    return std::all_of(items.begin(), items.end(), [&](const FileItem& i) { return paths.contains(i.url); });
}

bool FileTableCoordinator::everyRowSelected() const {
    const int count = int(model_.items().size());
    if (count == 0) return false;
    const int lastColumn = kFileColumnCount - 1;
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& r : selection_.selection()) {
        if (r.parent().isValid() || r.left() != 0 || r.right() != lastColumn) return false;
        spans.emplace_back(r.top(), r.bottom());
    }
    std::sort(spans.begin(), spans.end());
    int next = 0;  // the first row no span has covered yet
    // With 10 rows, spans 0 to 3 and 4 to 9 move next to 4 and then to 10, so all are covered.
    // With 0 to 3 and 5 to 9 the second begins after row 4, a gap, and the answer is false.
    for (const auto& [top, bottom] : spans) {
        if (top > next) return false;
        next = std::max(next, bottom + 1);
    }
    return next >= count;
}

void FileTableCoordinator::selectionFromPane() {
    if (!surface_ || !pane_) return;
    const SelectedPaths& sel = pane_->selectedPaths();
    // The wish to scroll outlives this pass. If the selected item has no row yet, as with a file
    // just created, it stays pending until a later pass finds the row.
    if (sel != lastKnownSelection_) {
        pendingScroll_ = true;
        lastKnownSelection_ = sel;
    }
    // The table already shows this selection of this listing (it made it,
    // or an earlier pass applied it): nothing to find again.
    const bool synced = synced_.pane == pane_.data() && synced_.selectionRevision == pane_->selectionRevision() &&
                        synced_.stamp == lastStamp_;
    if (synced && !pendingScroll_) return;
    QList<int> rows;
    if (selectsEveryRow(sel)) {
        rows.resize(model_.items().size());
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        // Selected paths without a row are skipped here but stay in the pane's selection.
        for (const QByteArray& url : sel.set())
            if (auto r = row(url)) rows << *r;
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    // The rows this pass selected last, while nothing else changed the
    // selection or moved the rows, are what the selection model holds.
    if (appliedRows_ ? rows != *appliedRows_ : rows != selectedRows()) {
        // Two guards with different jobs: updatingSelection_ keeps tableSelectionChanged() from
        // writing this selection back to the pane, and applyingRows_ keeps the constructor's
        // handler from discarding the remembered rows.
        updatingSelection_ = true;
        applyingRows_ = true;
        selection_.select(rowRanges(rows), QItemSelectionModel::ClearAndSelect);
        applyingRows_ = false;
        appliedRows_ = rows;
        if (!rows.isEmpty())
            selection_.setCurrentIndex(model_.index(rows.first(), int(FileColumn::name)), QItemSelectionModel::NoUpdate);
        updatingSelection_ = false;
        emit selectionShown();
    }
    if (pendingScroll_ && !rows.isEmpty()) {
        surface_->scrollRowToVisible(rows.first());
        pendingScroll_ = false;
    }
    // An empty selection has no row to scroll to, so the wish is dropped; left pending, it would
    // defeat the early return above.
    if (sel.isEmpty()) pendingScroll_ = false;
    synced_ = {pane_.data(), pane_->selectionRevision(), lastStamp_};
}

void FileTableCoordinator::tableSelectionChanged() {
    if (updatingSelection_ || !surface_ || !pane_) return;
    pendingScroll_ = false;
    // Comparing the data pointers tells whether model and pane share one list, without looking at
    // items. An equal but separate copy fails the test and takes the slower way, with the same
    // rows selected.
    const QList<FileItem>& source = pane_->selectionSource();
    // Every row of a table that shows the pane's own list (select all): the
    // pane takes its list as the selection, no path is listed or hashed.
    if (model_.items().size() == source.size() && model_.items().constData() == source.constData() &&
        everyRowSelected()) {
        pane_->selectEveryItem();
    } else {
        const QList<QByteArray> urls = selectedURLs();
        QSet<QByteArray> set;
        set.reserve(urls.size());
        for (const QByteArray& u : urls) set.insert(u);
        pane_->setSelection(set);
    }
    // Setting the selection raises signals whose handlers could destroy the pane, so the guarded
    // pointer is tested again.
    if (!pane_) return;
    // Recorded so that the refresh queued by the pane's own signal finds this selection already
    // shown and neither applies it nor scrolls.
    lastKnownSelection_ = pane_->selectedPaths();
    synced_ = {pane_.data(), pane_->selectionRevision(), lastStamp_};
    // Clearing the selection does not make the pane active; selecting something does.
    if (pane_->hasSelection()) activatePane();
    emit selectionShown();
}

void FileTableCoordinator::activateRow(int r, bool inNewTab) {
    const FileItem* item = model_.item(r);
    if (!item || !pane_ || !state_) return;
    // Works on a copy, because the pointer leads into the model's list, which the calls below may
    // cause to change.
    const FileItem it = *item;
    activatePane();
    if (!it.isDir) {
        if (actions_) openFileItem(*state_, *actions_, it);
        return;
    }
    // A linked folder is entered at its target, so the pane's path becomes the real one; without a
    // target the item's own path is used.
    const QByteArray target = it.linkTarget().value_or(it.url);
    if (inNewTab) newTab(*state_, target, state_->slotIndex(pane_));
    else pane_->navigate(target, NavigateOptions{.pushHistory = true, .restoreMemory = true});
}

void FileTableCoordinator::headerSortRequested(FileColumn column, bool ascending) {
    if (!ready_ || syncingSort_ || !pane_) return;
    const auto key = columnSpec(column).sortKey;
    if (!key) return;
    activatePane();
    pane_->setSort(*key, ascending);
}

// Clicking the column already sorted by flips its direction; another column starts in the
// direction its own spec gives. Columns without a sort key do nothing.
void FileTableCoordinator::headerClicked(FileColumn column) {
    const auto sort = effectiveSort();
    const auto key = columnSpec(column).sortKey;
    if (!key) return;
    const bool ascending = sort && sort->first == key ? !sort->second : columnSpec(column).sortAscending;
    headerSortRequested(column, ascending);
}

void FileTableCoordinator::typeSelect(const QString& characters, double timestamp) {
    if (!surface_) return;
    // Keys typed within one burst form a prefix: d and then o looks for "do". After a longer pause
    // the o starts a new prefix.
    if (timestamp - typeBuffer_.last > TypeSelectBuffer::kBurst) typeBuffer_.text.clear();
    typeBuffer_.text += characters.toLower();
    typeBuffer_.last = timestamp;
    std::optional<int> current;
    const QModelIndex ci = selection_.currentIndex();
    const QList<int> sel = selectedRows();
    // The search starts from the current row if it is selected, otherwise from the last selected
    // row, or from none.
    if (ci.isValid() && sel.contains(ci.row())) current = ci.row();
    else if (!sel.isEmpty()) current = sel.last();
    // With at most 200 name keys missing, the search is told to store those it computes; with
    // more, it is not.
    const bool store = nameKeys_->missingCount(model_.items(), 200) <= 200;
    const auto found = typeSelectRow(typeBuffer_.text, model_.items(), *nameKeys_, current, store);
    if (!found) return;
    // updatingSelection_ is left unset on purpose: the new row reaches the pane through
    // tableSelectionChanged(), just as a click would.
    selection_.select(QItemSelection(model_.index(*found, 0), model_.index(*found, kFileColumnCount - 1)),
                      QItemSelectionModel::ClearAndSelect);
    selection_.setCurrentIndex(model_.index(*found, int(FileColumn::name)), QItemSelectionModel::NoUpdate);
    surface_->scrollRowToVisible(*found);
}

// The user's setting allows sizes everywhere; without it they are allowed only off network mounts.
// With neither setting nor pane the answer is no. The result goes to the member and to the cell
// context, which must agree.
void FileTableCoordinator::recomputeSizesAllowed() {
    bool allowed = platform::Defaults::standard().boolean("folderSizeOnNetworkVolumes").value_or(false);
    if (!allowed && pane_) {
        // The file-system type of the mount, read from the mount table: no
        // call on the path itself, which could hang on a dead server.
        allowed = !platform::isNetworkPath(platform::readMountTable(),
                                           std::filesystem::path(pane_->current().toStdString()));
    }
    sizesAllowedHere_ = allowed;
    model_.context().sizesAllowedHere = allowed;
}

void FileTableCoordinator::requestVisibleFolderSizes() {
    if (!sizeDriver_ || !surface_ || !pane_ || !state_) return;
    // Search results get no folder sizes, and the driver is reset instead of being given a new
    // list.
    if (searching()) {
        sizeDriver_->reset();
        return;
    }
    const auto [first, count] = surface_->rowsInRect(surface_->visibleRect());
    QList<QByteArray> folders;
    const auto& items = model_.items();
    // The visible range is clamped to the list: first 18 and count 10 with 25 items looks at rows
    // 18 to 24.
    for (int r = std::max(0, first); r < std::min<int>(first + count, int(items.size())); ++r) {
        const FileItem& i = items[r];
        // Packages count as folders here, but links and aliases do not.
        if ((i.isDir || i.isPackage) && !i.isSymlink && !i.isAlias) folders << i.url;
    }
    QPointer<FileTableCoordinator> self(this);
    // The list of folders is fixed now, while pane and settings are read when the call runs. Any
    // of them may be gone by then, hence the tests.
    QMetaObject::invokeMethod(
        this,
        [self, folders] {
            if (!self || !self->pane_ || !self->state_) return;
            self->sizeDriver_->requestSizes(
                *self->pane_, self->state_->viewPrefs().showAllSizes(),
                platform::Defaults::standard().boolean("folderSizeOnNetworkVolumes").value_or(false), folders);
        },
        Qt::QueuedConnection);
}

// An unset key stands for all the habits, so each block then runs.
void FileTableCoordinator::habitChanged(const std::optional<QString>& key) {
    // A pane no view shows (a tab in the background) keeps its listing.
    if (!key || *key == QLatin1String("habitHideDSStore")) {
        if (pane_ && surface_) pane_->load(true);
    }
    if (!key || *key == QLatin1String("habitSizeUnit")) {
        // Repainting all rows could disturb the open name editor, so it is skipped during a
        // rename.
        if (!isEditingInTable()) {
            model_.context().binaryUnits = habitBinarySizeUnit();
            updatingSelection_ = true;
            model_.refreshAll();
            updatingSelection_ = false;
        }
    }
    if (!key || *key == QLatin1String("habitClickToRename"))
        emit clickToRenameChanged(habitFlag("habitClickToRename", true));
}

// ---- spring-loaded folders ---------------------------------------------------

void FileTableCoordinator::updateSpringTarget(const std::optional<QByteArray>& folder) {
    // Repeated calls for the same folder leave its timer running, so hovering adds up to the full
    // delay. Another folder starts the delay anew, and no folder cancels it.
    if (springTarget_ == folder) return;
    cancelSpring();
    if (!folder) return;
    springTarget_ = folder;
    springTimer_ = new QTimer(this);
    springTimer_->setSingleShot(true);
    const QByteArray target = *folder;
    connect(springTimer_, &QTimer::timeout, this, [this, target] {
        // The timer is inside its own signal here, so it is deleted later, and the member is
        // cleared at once so that cancelSpring() does not touch it again.
        springTimer_->deleteLater();
        springTimer_ = nullptr;
        if (springTarget_ != target || !pane_) return;
        springTarget_.reset();
        activatePane();
        pane_->navigate(target, NavigateOptions{.pushHistory = true, .restoreMemory = true});
    });
    springTimer_->start(kSpringDelayMs);
}

void FileTableCoordinator::cancelSpring() {
    if (springTimer_) {
        springTimer_->stop();
        springTimer_->deleteLater();
        springTimer_ = nullptr;
    }
    springTarget_.reset();
}

// ---- inline rename ------------------------------------------------------------

void FileTableCoordinator::pickUpRenameRequest() {
    if (!state_ || !pane_) return;
    const std::optional<QByteArray> req = state_->editingRename();
    if (!req) return;
    // The request belongs to the window, which may show several panes; the one that is active
    // answers it.
    if (state_->activePane() != pane_) return;
    // In a plain folder listing the item must lie directly in the shown folder. Search results can
    // come from elsewhere, so the test is left out for them.
    if (pane_->search().scope() == SearchScope::folder &&
        !samePlace(parentPath(*req), pane_->current()))
        return;
    // Refreshes arrive repeatedly while one request stands. This stops a second start for an item
    // already being edited or about to be, and waits while a held-back listing could still move
    // the rows.
    if (sameItem(editingURL_, req) || sameItem(startingEditURL_, req) || pendingReload_) return;
    const QByteArray url = *req;
    QPointer<FileTableCoordinator> self(this);
    if (row(url)) {
        pendingEditURL_.reset();
        // Marks the start as under way until the queued call runs. That call checks everything
        // again, since the request may have been withdrawn or the row moved.
        startingEditURL_ = url;
        QMetaObject::invokeMethod(
            this,
            [self, url] {
                if (!self) return;
                self->startingEditURL_.reset();
                if (!self->state_ || !sameItem(self->state_->editingRename(), url) || sameItem(self->editingURL_, url))
                    return;
                if (auto r = self->row(url)) self->beginEditing(*r);
            },
            Qt::QueuedConnection);
        return;
    }
    if (sameItem(pendingEditURL_, req)) return;
    // The item has no row yet. A refresh that brings the row in time takes the branch above and
    // clears this mark, which turns the timer below into a no-op.
    pendingEditURL_ = url;
    QTimer::singleShot(kRenameRequestWaitMs, this, [self, url] {
        if (!self || !sameItem(self->pendingEditURL_, url)) return;
        self->pendingEditURL_.reset();
        // Still no row after the wait: the request is withdrawn, so an editor does not open
        // unexpectedly much later.
        if (self->state_ && sameItem(self->state_->editingRename(), url) && !sameItem(self->editingURL_, url) &&
            !self->row(url))
            self->state_->setEditingRename(std::nullopt);
    });
}

void FileTableCoordinator::beginEditing(int r) {
    const FileItem* item = model_.item(r);
    if (!surface_ || !item || !state_) return;
    const QByteArray url = item->url;
    activatePane();
    if (selectedRows() != QList<int>{r}) {
        selection_.select(QItemSelection(model_.index(r, 0), model_.index(r, kFileColumnCount - 1)),
                          QItemSelectionModel::ClearAndSelect);
    }
    selection_.setCurrentIndex(model_.index(r, int(FileColumn::name)), QItemSelectionModel::NoUpdate);
    surface_->scrollRowToVisible(r);
    // Marked as being edited before the request is written to the window, so the refresh this
    // write queues finds nothing new to start.
    editingURL_ = url;
    cancelledEdit_ = false;
    state_->setEditingRename(url);
    surface_->openNameEditor(r);
}

EditOutcome FileTableCoordinator::finishEdit(int r, FileColumn column, const QString& text, bool cancelled) {
    const FileItem* found = model_.item(r);
    // The row vanished while its editor was open; the edit ends with a default outcome and nothing
    // is renamed.
    if (!found) {
        endEditing();
        return {};
    }
    const FileItem item = *found;
    activatePane();
    const bool suggestionColumn = column == FileColumn::suggestion;
    const QString previous = suggestionColumn ? item.suggestion().value_or(QString()) : item.name;
    if (cancelled || cancelledEdit_) {
        endEditing();
        return {EditOutcome::Kind::restored, previous, {}, {}};
    }
    const QString trimmed = text.trimmed();
    if (suggestionColumn) {
        if (state_) {
            setSuggestion(*state_, item.url, trimmed);
            // A typed suggestion counts as accepted only if it is not empty and differs from the
            // present name. Clearing the text therefore also clears the acceptance.
            setAccept(*state_, item.url, !trimmed.isEmpty() && trimmed != item.name);
        }
        endEditing();
        return {EditOutcome::Kind::suggestionStored, trimmed, {}, {}};
    }
    if (trimmed.isEmpty() || trimmed == item.name) {
        endEditing();
        return {EditOutcome::Kind::restored, item.name, {}, {}};
    }
    // A changed extension is not applied here. The edit stays open and the trimmed name is
    // returned with the question, to be passed to commitRename() on consent. Extensions txt and md
    // ask about a change, txt and nothing about removal, nothing and md about an addition.
    if (auto change = extensionChange(item.name, trimmed, item.isDir)) {
        QString message;
        if (!change->first.isEmpty() && !change->second.isEmpty())
            message = Lq("要将扩展名由“.%@”改为“.%@”吗？", change->first, change->second);
        else if (change->second.isEmpty())
            message = Lq("要去掉扩展名“.%@”吗？", change->first);
        else
            message = Lq("要给名称加上扩展名“.%@”吗？", change->second);
        return {EditOutcome::Kind::confirmExtension, item.name, message, trimmed};
    }
    commitRename(item, trimmed);
    return {EditOutcome::Kind::renamed, trimmed, {}, trimmed};
}

void FileTableCoordinator::commitRename(const FileItem& item, const QString& newName) {
    if (actions_ && state_) actions_->rename(*state_, item, newName);
    endEditing();
    QPointer<FileTableCoordinator> self(this);
    const QByteArray url = item.url;
    // If the old path still has a row a second later, the rename did not reach the listing, and
    // repainting that row shows the item's present name again. A new edit begun meanwhile is left
    // alone.
    QTimer::singleShot(1000, this, [self, url] {
        if (!self || self->isEditingInTable()) return;
        if (auto r = self->row(url))
            emit self->model_.dataChanged(self->model_.index(*r, 0), self->model_.index(*r, kFileColumnCount - 1));
    });
}

// Clears the edit marks and the window's request, so the request is not picked up again by the
// next refresh.
void FileTableCoordinator::endEditing() {
    editingURL_.reset();
    cancelledEdit_ = false;
    pendingEditURL_.reset();
    if (state_ && state_->editingRename()) state_->setEditingRename(std::nullopt);
    QPointer<FileTableCoordinator> self(this);
    // Queued so that the caller can finish closing its editor first. The refresh then applies a
    // listing and a selection held back during the edit, unless another edit has already begun.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->isEditingInTable()) return;
            self->refresh();
            emit self->clickToRenameChanged(habitFlag("habitClickToRename", true));
        },
        Qt::QueuedConnection);
}

}  // namespace brindlex
