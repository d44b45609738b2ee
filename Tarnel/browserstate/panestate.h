// SPDX-License-Identifier: GPL-3.0-or-later
// PaneState: the whole model of one pane tab — the folder it shows, the
// sorted listing of that folder, the selection, the back and forward
// history, the sort, the filter text, the tab's search, the listing in
// flight and the memos that keep the displayed list cheap. Views read it,
// commands change it, background work (listing, re-sorting) hands results
// back to it on the main thread. Observable fields signal only on a real
// change, except `items` (every assignment, also raising itemsRevision) and
// the in-place history edits.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QByteArray>
#include <QUuid>

#include "browser/records.h"
#include "browserstate/services.h"
#include "browserstate/selectedpaths.h"
#include "common/cancelflag.h"
#include "search/panesearch.h"

namespace brindlex {

class BrowserState;
class PaneTable;
struct PendingFolderSize;

// The standardised form of a folder path: "." and ".." resolved lexically,
// repeated and trailing slashes removed ("/" stays "/").
QByteArray standardizedFolder(const QByteArray& path);

// How PaneState::navigate() treats the history and the destination's memory;
// callers name the flags they set: NavigateOptions{.pushHistory = true}.
struct NavigateOptions {
    bool pushHistory = false;    // the folder left behind joins the back list
    bool restoreMemory = false;  // the destination's remembered selection and scroll come back
};

// The model of one pane tab (see the file comment).
class PaneState : public QObject, public SearchPane {
    Q_OBJECT
public:
    // The listing in flight.
    struct Running {
        QByteArray folder;
        CancelFlagPtr flag;
        bool preserveSelection = false;
    };
    // What a listing job hands back to the main thread.
    struct ListingResult {
        QByteArray folder;
        std::optional<DirectoryListError> error;
        QList<FileItem> items;
        QString freeSpace;
        std::optional<QByteArray> ancestor;
        SortKey sortKey = SortKey::name;
        bool sortAsc = true;
        bool refresh = false;
        // Set when the items come without their tags: the tags follow
        // through applyLateTags under this flag.
        CancelFlagPtr lateTags;
    };

    // Creates a pane at the folder for the window (held weakly). Lists nothing.
    PaneState(const QByteArray& url, BrowserState* owner,
              std::shared_ptr<const ListingServices> services = ListingServices::standard());
    ~PaneState() override;

    // Identity and ownership
    QUuid id() const { return id_; }
    BrowserState* owner() const { return owner_.data(); }
    void setOwner(BrowserState* owner) { owner_ = owner; }
    PaneSearch& search() { return *search_; }
    const PaneSearch& search() const { return *search_; }

    // Observable state
    const QByteArray& current() const { return current_; }
    void setCurrent(const QByteArray& url);
    const QList<FileItem>& items() const override { return items_; }
    void setItems(QList<FileItem> items);
    long long itemsRevision() const { return itemsRevision_; }
    const QSet<QByteArray> selection() const override { return selection_.set(); }
    void setSelection(const QSet<QByteArray>& s) override;
    // The selection as it is held: what a change of the selection reads to
    // count it or to compare it, without making its set of paths.
    const SelectedPaths& selectedPaths() const { return selection_; }
    qsizetype selectedCount() const { return selection_.size(); }
    bool hasSelection() const { return !selection_.isEmpty(); }
    // Raised by every change of the selection.
    long long selectionRevision() const { return selectionRevision_; }
    // Selects every item of the selection source (select all): the selected
    // items are the source itself, and no path is looked up or hashed while
    // the source's paths are known to be distinct.
    void selectEveryItem();
    // Whether every item was selected so and the source has not changed since.
    bool selectionIsEveryItem() const;
    const QList<QByteArray>& back() const { return back_; }
    const QList<QByteArray>& forward() const { return forward_; }
    void setBack(const QList<QByteArray>& v);
    void setForward(const QList<QByteArray>& v);
    SortKey sortKey() const { return sortKey_; }
    bool sortAsc() const { return sortAsc_; }
    void setSortKey(SortKey k);
    void setSortAsc(bool a);
    QString filterText() const override { return filterText_; }
    QByteArray searchRoot() const override { return current_; }
    bool showsHidden() const override;
    void setFilterText(const QString& text) override;
    const QString& freeSpace() const { return freeSpace_; }
    void setFreeSpace(const QString& s);
    const LoadPhase& phase() const { return phase_; }
    void setPhase(const LoadPhase& p);
    // The pane shows its folder, loaded and empty, with no filter or search:
    // the views say so, and still take drops and give the folder's menu.
    bool showsEmptyFolder() const;
    bool showLoadingIndicator() const { return showLoadingIndicator_; }
    void setShowLoadingIndicator(bool v);

    // Plain fields
    QSet<QByteArray> pendingSelection;
    std::function<void()> afterNextLoad;
    ListingServices::Lister lister;
    std::optional<Running> running;
    std::optional<bool> relistAfter;
    long long resortGen = 0;
    CancelFlagPtr lateTags;  // the shown listing's, while its tags are read
    QHash<QByteArray, FolderViewMemory> folderMemory;
    QList<QByteArray> folderMemoryOrder;
    std::optional<PendingScrollRestore> scrollRestore;
    bool deferredLoad = false;
    bool staleWhileHidden = false;
    bool isShutDown() const { return isShutDown_; }
    FolderWatch* watcher() const { return watcher_.get(); }
    bool hasLoadingTimer() const { return loadingTimer_ != nullptr; }
    long long displayedStamp() const { return displayedStamp_; }
    long long displayedCacheRev() const { return displayedCacheRev_; }
    long long displayedSearchRev() const { return displayedSearchRev_; }

    // Lifecycle
    void handleUnmount(const QByteArray& volumePath);
    // Cancels and drops the folder watcher (before the volume goes away).
    void dropWatcher();
    void shutDown();

    // Navigation and history
    void navigate(const QByteArray& url, NavigateOptions options = {}, std::function<void()> afterNextLoad = {});
    void navigateSelecting(const QByteArray& url, const QList<QByteArray>& select);
    void goUp();
    void goBack();
    void goForward();
    void goBack(long long steps);
    void goForward(long long steps);

    // Displayed items, selection, sorting
    const QList<FileItem>& displayedItems();
    QString itemCountText();
    const QList<FileItem>& selectionSource() const;
    // Const, so that a loop over the answer never copies the memo it shares.
    const QList<FileItem> selectedItems() const;
    QList<QByteArray> selectedFileURLs() const;
    // selectedFileURLs().size(), without making the list.
    long long selectedFileCount() const;
    void select(const QSet<QByteArray>& urls);
    void invertSelection();
    void sort(SortKey key);
    void setSort(SortKey key, bool ascending);
    void resort();

    // Listing
    void load(bool refresh);
    bool isBackgroundTab() const;
    void receiveListing(ListingResult result, const CancelFlagPtr& flag);
    void applyListing(ListingResult result);
    // Stops reading the shown listing's tags (another listing takes over).
    void endLateTags();
    void startLoadingTimer();
    // `relistOnceWatching`: list again once the new watch is in place, for
    // what changed while there was none.
    void restartWatcher(bool relistOnceWatching = false);

    // The start's early listing (EarlyListingRequest): the first pane to
    // navigate takes the job over when it wants the same folder with the
    // same options and no change was seen meanwhile, else the job is
    // dropped and the pane lists as usual. Main thread only; starting again
    // replaces an earlier job.
    static void startEarlyListing(const EarlyListingRequest& request,
                                  std::shared_ptr<const ListingServices> services = ListingServices::standard());
    // Cancels a job no pane took (at quit); harmless without one.
    static void dropEarlyListing();
    static bool hasEarlyListing();

    // Folder sizes: writes measured sizes (by path key; -1 where the
    // measurement came back empty) into the folders and packages whose
    // modification date matches, assigning `items` once and re-sorting when
    // sorted by size. clearFolderSizes() drops every size.
    void applyFolderSizes(const QHash<QByteArray, PendingFolderSize>& results);
    // Tags read after the listing was shown (by URL, the tagged items only):
    // written into the items when `flag` is still the one of the shown
    // listing. An empty result just ends the wait.
    void applyLateTags(const QHash<QByteArray, QStringList>& tags, const CancelFlagPtr& flag);
    // True while the shown listing's tags are still being read.
    bool tagsPending() const { return lateTags != nullptr; }
    void clearFolderSizes();
    // Recomputes the free-space caption on a pool thread and stores it when
    // the pane still shows the same folder, the caption is not empty and it
    // differs. `stillWanted` (main thread) may veto a late result.
    void refreshFreeSpace(std::function<QString(const QByteArray&)> caption, std::function<bool()> stillWanted = {});

    // View memory and scroll restore
    void rememberFolderView();
    void prepareFolderRestore(const QByteArray& folder, bool restore);
    std::optional<ScrollAnchor> captureScrollAnchor() const;
    void prepareScrollRestore();
    bool applyPendingScroll(PaneTable& table, const QByteArray& folder);

    // How many items the main thread sorts itself; longer lists re-sort on
    // the pool.
    static constexpr int mainThreadSortLimit = 3000;

signals:
    void currentChanged();
    void itemsChanged();
    void selectionChanged();
    void backChanged();
    void forwardChanged();
    void sortKeyChanged();
    void sortAscChanged();
    void filterTextChanged();
    void freeSpaceChanged();
    void phaseChanged();
    void showLoadingIndicatorChanged();

private:
    // Takes the early listing over when it matches (see startEarlyListing).
    bool adoptEarlyListing();
    void stepHistory(bool backwards);
    void jumpHistory(bool backwards, long long steps);
    void appendBack(const QByteArray& u);
    void appendForward(const QByteArray& u);
    void cancelLoadingTimer();
    void startListingJob(bool refresh);
    void resortInBackground();
    StateStore& store() const;
    std::optional<QString> tagFilter() const;

    const QUuid id_;
    QPointer<BrowserState> owner_;
    std::shared_ptr<const ListingServices> services_;
    PaneSearch* search_;  // child object
    QByteArray current_;
    QList<FileItem> items_;
    long long itemsRevision_ = 0;
    SelectedPaths selection_;
    long long selectionRevision_ = 0;
    QList<QByteArray> back_;
    QList<QByteArray> forward_;
    SortKey sortKey_ = SortKey::name;
    bool sortAsc_ = true;
    QString filterText_;
    QString freeSpace_;
    LoadPhase phase_ = LoadPhase::loading();
    bool showLoadingIndicator_ = false;
    std::shared_ptr<FolderWatch> watcher_;
    QTimer* loadingTimer_ = nullptr;
    std::unique_ptr<NotificationToken> unmountToken_;
    std::unique_ptr<NotificationToken> mountTableToken_;  // the Trash watches every volume's trash
    bool isShutDown_ = false;

    // Memo of the selected items: the rows of the selection source by path
    // (made once per listing), and the last answer (kept until the
    // selection or the source changes), so that reading the selection costs
    // what the selection holds, not what the folder holds.
    struct SelectionMemo {
        std::pair<bool, long long> sourceKey{false, -1};  // in search, revision
        QHash<QByteArray, qsizetype> rowOf;
        bool uniquePaths = true;
        long long selectionRevision = -1;
        std::pair<bool, long long> itemsKey{false, -1};
        QList<FileItem> items;
        long long fileCount = -1;  // of `items`, once asked
    };
    mutable SelectionMemo selectionMemo_;
    // The memo's rows of the current selection source, made when stale.
    const SelectionMemo& sourceRows() const;
    std::pair<bool, long long> selectionSourceKey() const;
    void replaceSelection(SelectedPaths s);

    // Memo of the displayed items
    QList<FileItem> displayedCache_;
    long long displayedCacheRev_ = -1;
    QString displayedCacheFilter_;
    std::optional<QString> displayedCacheTag_;
    SearchFilters displayedCacheFilters_;
    bool displayedInSearch_ = false;
    long long displayedSearchRev_ = -1;
    std::optional<QString> displayedSearchTag_;
    long long displayedStamp_ = 0;
    QList<FileItem> displayedTagged_;  // search results narrowed by a tag
};

}  // namespace brindlex
