// SPDX-License-Identifier: GPL-3.0-or-later
// The file table's model side: FileTableModel, a table model over a pane's
// displayed items (the pane's own shared list, no per-row copies), and
// FileTableCoordinator, which keeps it and its selection model in step with
// the pane and the window.
//
// Row signals: a change of folder or of search mode resets the model and
// scrolls to the top; in the same folder and mode, items that changed in
// place give dataChanged per run of rows, and a structural change gives
// rowsRemoved/rowsInserted when the surviving items keep their order, else
// layoutChanged with the persistent indexes moved. Never a reset within one
// folder, so the current index, the anchor and the selection survive.
//
// One coordinator serves every view of a pane (its table and its icon grid)
// for the pane's life: `coordinatorFor` finds or makes it. Each view is a
// surface; the one shown is the active surface, which edits, scrolls and
// stands for the pane in the PaneTableRegistry. A view that takes over from
// another keeps the model, the selection and what was in sight.
//
// The coordinator guards its own table changes with flags (updatingSelection,
// syncingSort), so that the table's callbacks do not echo them back. Main
// thread only; the name-key warm-up runs on the global pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QByteArray>
#include <QItemSelectionModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include "browser/records.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/panetable.h"
#include "windowactions/fileactions.h"
#include "search/panesearch.h"
#include "views/columns.h"
#include "views/namekeys.h"

namespace brindlex {

class BrowserState;
class PaneState;

// What a table asks of the folder-size driver: measure folder sizes for one
// table and write them into the pane's items. A table given none uses the
// window model's driver (views/tablefoldersizes.h); tests fake it.
class TableFolderSizes {
public:
    virtual ~TableFolderSizes() = default;
    // Cancels running measurements and forgets what was requested.
    virtual void reset() = 0;
    virtual void requestSizes(PaneState& pane, bool showAll, bool networkAllowed,
                              const QList<QByteArray>& folders) = 0;
};

// Roles beyond Qt's own.
enum FileTableRole {
    PathRole = Qt::UserRole + 1,  // QByteArray, the item's path
    TagsRole,                     // QStringList
    IsDirRole,                    // bool
    IsLinkRole,                   // bool: symbolic link or alias
    IsOnlineRole,                 // bool
    IsHiddenRole,                 // bool: drawn at half opacity
    IsPackageRole,                // bool
    HasSuggestionRole,            // bool
    AcceptRole,                   // bool
    ToneRole,                     // CellTone
    ConfidenceRole,               // QString: "high", "medium", "low"
    ColumnRole,                   // int: the FileColumn
    IsCutRole,                    // bool: cut and not yet pasted, drawn at half opacity
    IconNameRole,                 // QString: the icon the item names for itself (an application's), else empty
};

// How a cell's text is coloured.
enum class CellTone { normal, secondary, aiRead, strong };

// What the cells read besides the items.
struct CellContext {
    bool showAll = false;
    bool sizesAllowedHere = true;
    bool searching = false;
    bool trash = false;  // the pane shows the user's Trash: origins and deletion dates
    QSet<QByteArray> cut;  // the window's cut items (drawn dimmed until pasted)
    bool binaryUnits = false;
    QByteArray home;
    const PaneSearch* search = nullptr;
};

// The table model over the shown items.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FileTableModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    const QList<FileItem>& items() const { return items_; }
    const FileItem* item(int row) const { return row >= 0 && row < items_.size() ? &items_[row] : nullptr; }
    CellContext& context() { return context_; }

    // Replaces the rows in a new context: one reset.
    void resetItems(QList<FileItem> items);
    // Replaces the rows in the same context with precise row signals.
    void updateItems(QList<FileItem> items, const ListDiff& diff);
    // Repaints one column of every row (size texts after a setting changed).
    void refreshColumn(FileColumn column);
    void refreshAll();

    // The text a cell shows, its alignment and its colour.
    QString cellText(const FileItem& item, FileColumn column) const;
    static Qt::Alignment cellAlignment(FileColumn column);
    static CellTone cellTone(const FileItem& item, FileColumn column);
    // Drawn at half opacity: hidden, or cut and not yet pasted.
    bool isDimmed(const FileItem& item) const { return item.isHidden || context_.cut.contains(item.url); }
    QString sizeText(const FileItem& item) const;

private:
    void emitRuns(const QList<int>& rows);
    QList<FileItem> items_;
    CellContext context_;
};

// platform::uriList and uriListPaths on lists: "file://" URIs of the paths,
// percent-encoded from their bytes, one a line, and back (non-file URIs and
// comment lines are skipped).
QByteArray encodeUriList(const QList<QByteArray>& paths);
QList<QByteArray> decodeUriList(const QByteArray& data);
// "~/rest" for a path in the home folder, "~" for the home itself.
QString abbreviatedPath(const QByteArray& path, const QByteArray& home);
// The date as the lists show it ("yyyy-MM-dd HH:mm"), "" when unknown.
QString dateText(Date date);

struct WarmupTracker;

// What the coordinator needs of its table widget, beyond the geometry the
// view memory reads.
class FileTableSurface : public PaneTable {
public:
    virtual void scrollRowToVisible(int row) = 0;
    // An inline editor of this table has the focus.
    virtual bool isEditing() const = 0;
    virtual void setColumnHidden(FileColumn column, bool hidden) = 0;
    // Shows the header's sort indicator; none removes it.
    virtual void showSortIndicator(std::optional<std::pair<FileColumn, bool>> indicator) = 0;
    // Opens the name cell's editor of the row with the base name selected.
    virtual void openNameEditor(int row) = 0;
    // Whether the view selects by typed names (it wants the name keys warm).
    virtual bool typeSelects() const { return true; }
    // The view object behind the surface, for focus; null when gone.
    virtual QObject* viewObject() const { return nullptr; }
};

// What ends an inline edit asks the widget to do.
struct EditOutcome {
    enum class Kind { restored, suggestionStored, renamed, confirmExtension };
    Kind kind = Kind::restored;
    QString text;     // the text the field should show now
    QString message;  // for confirmExtension: the question
    QString newName;  // for confirmExtension and renamed
};

// The model side of one pane's file table (see the file comment).
class FileTableCoordinator : public QObject {
    Q_OBJECT
public:
    FileTableCoordinator(PaneState* pane, BrowserState* state, FileActions* actions,
                         std::shared_ptr<TableFolderSizes> sizes = {}, QObject* parent = nullptr);
    ~FileTableCoordinator() override;

    FileTableModel& model() { return model_; }
    QItemSelectionModel& selectionModel() { return selection_; }
    PaneState* pane() const { return pane_; }
    BrowserState* state() const { return state_; }
    FileActions* actions() const { return actions_; }
    void setActions(FileActions* actions) { actions_ = actions; }
    // The only surface (none: detaches every surface); a new one starts with
    // the AI and search columns hidden.
    void setSurface(FileTableSurface* surface);
    // Another view of the pane: it becomes the active surface and, when a
    // view was active before, is brought to the same selection and scroll
    // place once it has a size (surfaceLaidOut). The registry holds it while
    // it is active.
    void addSurface(const std::shared_ptr<FileTableSurface>& surface);
    void removeSurface(FileTableSurface* surface);
    // The shown view takes over editing, scrolling and focus.
    void activateSurface(FileTableSurface* surface);
    // A shown view has its size now (its widget calls it): a view that took
    // over scrolls to what the previous one showed.
    void surfaceLaidOut(FileTableSurface* surface);
    FileTableSurface* surface() const { return surface_; }
    int surfaceCount() const { return int(surfaces_.size()); }
    void setPane(PaneState* pane, BrowserState* state);

    // Applies the pane's state to the table (coalesced: scheduleRefresh).
    void refresh();
    void scheduleRefresh();
    bool ready() const { return ready_; }

    std::optional<int> row(const QByteArray& path) const;
    const QList<FileItem>& items() const { return model_.items(); }
    QList<QByteArray> selectedURLs() const;
    QList<int> selectedRows() const;
    void activatePane();
    bool isEditingInTable() const { return surface_ && surface_->isEditing(); }
    bool searching() const;
    bool columnHidden(FileColumn c) const { return hidden_[int(c)]; }

    // Table to pane.
    void tableSelectionChanged();
    // Double-click or Return-to-open on a row; `newTab` with Ctrl held.
    void activateRow(int row, bool newTab);
    // Header click: sort by the column, in the given direction.
    void headerSortRequested(FileColumn column, bool ascending);
    // A click on a header: the shown column flips, another takes its first direction.
    void headerClicked(FileColumn column);

    // Type-select: one typed character at a time (seconds).
    void typeSelect(const QString& characters, double timestamp);
    const TypeSelectBuffer& typeBuffer() const { return typeBuffer_; }
    NameKeyCache& nameKeys() { return *nameKeys_; }
    // Whether listings warm the type-select keys (views without type-select
    // leave them cold).
    void setWarmNameKeys(bool warm) { warmNameKeys_ = warm; }
    // Waits for the running warm-up (tests, teardown).
    void waitForWarmup();

    // Inline rename
    void beginEditing(int row);
    EditOutcome finishEdit(int row, FileColumn column, const QString& text, bool cancelled);
    void commitRename(const FileItem& item, const QString& newName);
    void endEditing();
    const std::optional<QByteArray>& editingURL() const { return editingURL_; }
    const std::optional<QByteArray>& pendingEditURL() const { return pendingEditURL_; }
    bool pendingReload() const { return pendingReload_; }

    // Drops (spring-loaded folders)
    void updateSpringTarget(const std::optional<QByteArray>& folder);
    void cancelSpring();
    const std::optional<QByteArray>& springTarget() const { return springTarget_; }
    static constexpr int kSpringDelayMs = 1000;
    static constexpr int kRenameRequestWaitMs = 3000;

    // Habits
    void habitChanged(const std::optional<QString>& key);

    // Test and bench hooks
    long long lastStamp() const { return lastStamp_; }
    bool pendingScroll() const { return pendingScroll_; }
    int warmupsStarted() const { return warmupsStarted_; }

signals:
    // The pane's selection reached the table: tell a preview that follows
    // it (selectedURLs() are the rows now selected).
    void selectionShown();
    // Editable name fields follow the click-to-rename habit again.
    void clickToRenameChanged(bool editable);

private:
    void connectPane();
    void applyListing(const QList<FileItem>& items, long long stamp, const QByteArray& folder);
    void syncSortIndicator();
    void syncSearchColumns();
    bool trashColumns_ = false;  // the Trash's columns are shown
    void syncAIColumns();
    void setHidden(FileColumn c, bool hidden);
    void selectionFromPane();
    // Whether the pane shows the user's Trash (its own folder, not a search).
    bool showsTrash();
    struct TrashCheck {
        QByteArray folder, trash;
        bool isTrash = false;
        bool made = false;
    };
    TrashCheck trashCheck_;
    // The rows selectionFromPane last selected; none once anything else
    // changed the selection or the rows.
    std::optional<QList<int>> appliedRows_;
    bool applyingRows_ = false;
    void recomputeSizesAllowed();
    void requestVisibleFolderSizes();
    void pickUpRenameRequest();
    std::optional<std::pair<std::optional<SortKey>, bool>> effectiveSort() const;
    void startWarmup(const QList<FileItem>& items);
    bool wantsNameKeys() const;
    void pushSurfaceState(FileTableSurface* surface);
    void resetColumnFlags();
    void registerActive();
    void buildRowIndex() const;
    // The selection of whole rows, one range per run of consecutive rows.
    QItemSelection rowRanges(const QList<int>& rows) const;
    // Whether `selection`, the pane's current one, selects every row.
    bool selectsEveryRow(const SelectedPaths& selection) const;
    // Whether the selection model's ranges cover every row.
    bool everyRowSelected() const;
    // The pane's selection (by revision) and listing (by stamp) the table
    // last showed.
    struct SyncedSelection {
        const PaneState* pane = nullptr;
        long long selectionRevision = -1;
        long long stamp = -1;
    };
    SyncedSelection synced_;

    struct AttachedSurface {
        FileTableSurface* surface = nullptr;
        std::weak_ptr<FileTableSurface> handle;  // empty for setSurface's
    };

    QPointer<PaneState> pane_;
    QPointer<BrowserState> state_;
    FileActions* actions_;
    std::shared_ptr<TableFolderSizes> sizeDriver_;
    FileTableSurface* surface_ = nullptr;  // the active surface
    QList<AttachedSurface> surfaces_;
    std::optional<ScrollAnchor> handoverAnchor_;
    FileTableSurface* handoverTo_ = nullptr;
    FileTableModel model_;
    QItemSelectionModel selection_;
    // The rows by the hash of their path keys, sorted, built on the first
    // lookup after a listing: a folder shows without walking its items a
    // second time, and the index costs a pair per row, not a hash node.
    mutable std::vector<std::pair<size_t, int>> rowByHash_;
    mutable bool rowIndexStale_ = true;
    mutable bool rowKeysUnique_ = true;  // no two rows share a path key
    bool keysWarmForListing_ = false;
    QList<QMetaObject::Connection> paneConnections_;

    long long lastStamp_ = -1;
    std::optional<QByteArray> lastFolder_;
    bool haveLastFolder_ = false;
    SelectedPaths lastKnownSelection_;
    bool pendingScroll_ = false;
    bool pendingReload_ = false;
    bool updatingSelection_ = false;
    bool syncingSort_ = false;
    bool cancelledEdit_ = false;
    std::optional<QByteArray> editingURL_, pendingEditURL_, startingEditURL_;
    TypeSelectBuffer typeBuffer_;
    std::shared_ptr<NameKeyCache> nameKeys_ = std::make_shared<NameKeyCache>();
    std::optional<QByteArray> springTarget_;
    QTimer* springTimer_ = nullptr;
    std::optional<std::pair<std::optional<SortKey>, bool>> lastSort_;
    bool lastSearching_ = false;
    bool lastShowAllSizes_ = false;
    bool sizesAllowedHere_ = true;
    bool ready_ = false;
    bool warmNameKeys_ = true;
    bool refreshQueued_ = false;
    bool hidden_[kFileColumnCount] = {};
    std::optional<std::optional<std::pair<FileColumn, bool>>> shownIndicator_;
    int warmupsStarted_ = 0;
    std::shared_ptr<WarmupTracker> warmups_;  // the running warm-ups
    std::shared_ptr<void> habitsToken_;
};

// The coordinator every view of the pane shares, made on first use and kept
// for the pane's life; the latest view's `state` and `actions` serve it.
std::shared_ptr<FileTableCoordinator> coordinatorFor(PaneState* pane, BrowserState* state, FileActions* actions);

// A surface whose rows are those of a coordinator (the table's, the icon
// grid's): the row queries are answered from it.
class CoordinatorSurface : public FileTableSurface {
public:
    bool hasCoordinator() const override { return coordinator() != nullptr; }
    PaneState* pane() const override { return coordinator() ? coordinator()->pane() : nullptr; }
    const QList<FileItem>& rows() const override {
        static const QList<FileItem> none;
        return coordinator() ? coordinator()->items() : none;
    }
    std::optional<int> row(const QByteArray& url) const override {
        return coordinator() ? coordinator()->row(url) : std::nullopt;
    }

protected:
    virtual FileTableCoordinator* coordinator() const = 0;
};

}  // namespace brindlex
