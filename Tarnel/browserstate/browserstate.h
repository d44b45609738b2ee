// SPDX-License-Identifier: GPL-3.0-or-later
// BrowserState: the model of one main window — its pane slots with their
// tabs, the active slot, the layout, the recently closed tabs, the view mode,
// the inline rename, the Cut marks, the mounted volumes, the tag filter, the
// status line, the permission flags, the progress of an organise run, the
// sheet flags, and the window's caches. Main thread only. Each property
// signals only when its value changes, except `slots`, `closedTabs`,
// `conflictRequest` and `taskReport`, which signal on every assignment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QByteArray>
#include <QUuid>
#include <QVariant>

#include "browser/records.h"
#include "search/searchfilters.h"

#include "browser/records.h"
#include "browserstate/paneslot.h"
#include "browserstate/services.h"
#include "browserstate/closedtab.h"
#include "fileops/records.h"
#include "browserstate/pathresolution.h"

namespace platform {
struct MountOutcome;
}

namespace brindlex {

class PaneState;
class ViewPrefsModel;
// Filled in by the file-operation, AI and thumbnail subsystems.
class ConflictRequest;
struct FileTaskReport;
class FileTaskSheets;
class ScenarioCache;
struct ScenarioAnalysis;
struct ScenarioMatch;
class ProposalLookup;
class UndoJournal;
struct UndoOutcome;
struct UndoableRecord;
class ThumbnailCache;

// A running background task that can be cancelled (the organise run).
class TaskHandle {
public:
    virtual ~TaskHandle() = default;
    virtual void cancel() = 0;
};

// Counts of an organise run over the listed items.
struct OrganizeCounts {
    long long suggested = 0, accepted = 0, lowConfidence = 0, kept = 0;
    bool operator==(const OrganizeCounts&) const = default;
};
OrganizeCounts organizeCounts(const QList<FileItem>& items);
QString organizeSummaryText(long long suggested, long long accepted, long long lowConfidence, long long kept);
// Rank of a tag name in colour order; 99 for names that are no colour.
int tagColorRank(const QString& name);
// Index of the very object among the panes, or absent.
std::optional<int> indexOfPane(const PaneState* pane, const QList<PanePtr>& panes);
// Always true on Linux: there is no privacy database to consult, and an
// unreadable folder is reported as a plain permission failure.
bool hasFullDiskAccess();

// The model of one main window (see the file comment).
class BrowserState : public QObject {
    Q_OBJECT
public:
    explicit BrowserState(std::shared_ptr<const ListingServices> listing = ListingServices::standard(),
                          std::shared_ptr<const WindowServices> window = WindowServices::standard(),
                          StateStore* store = nullptr, QObject* parent = nullptr);
    ~BrowserState() override;

    // Services
    StateStore& store() const { return *store_; }
    const std::shared_ptr<const ListingServices>& listingServices() const { return listing_; }
    const WindowServices& windowServices() const { return *window_; }
    // A new pane at the folder, owned by this window.
    PanePtr makePane(const QByteArray& folder);

    // Slots and closed tabs (signal on every assignment)
    // The pane slots (named paneSlots because `slots` is a Qt keyword).
    const QList<PaneSlot>& paneSlots() const { return slots_; }
    void setPaneSlots(QList<PaneSlot> value);
    const QList<ClosedTab>& closedTabs() const { return closedTabs_; }
    void setClosedTabs(QList<ClosedTab> tabs);

    // View mode: a change is remembered for the active folder.
    ViewMode viewMode() const { return viewMode_; }
    void setViewMode(ViewMode mode);
    bool applyingFolderView = false;
    ViewPrefsModel& viewPrefs() const { return *viewPrefs_; }
    // The window's icon size (its view preferences'); a new size is clamped
    // into 48…192 before it is stored.
    double iconSize() const;
    void setIconSize(double size);

    int activeIndex() const { return activeIndex_; }
    void setActiveIndex(int v);
    // The plain property; setLayout() is the layout switch that reshapes the slots.
    PaneLayout layout() const { return layout_; }
    void setLayoutValue(PaneLayout v);
    bool showHidden() const { return showHidden_; }
    void setShowHidden(bool v);
    const std::optional<QByteArray>& editingRename() const { return editingRename_; }
    void setEditingRename(const std::optional<QByteArray>& v);
    const QString& renameText() const { return renameText_; }
    void setRenameText(const QString& v);
    const QSet<QByteArray>& cutSet() const { return cutSet_; }
    void setCutSet(const QSet<QByteArray>& v);
    const QList<QByteArray>& volumes() const { return volumes_; }
    void setVolumes(const QList<QByteArray>& v);
    const std::optional<QString>& tagFilter() const { return tagFilter_; }
    void setTagFilter(const std::optional<QString>& v);
    const QString& status() const { return status_; }
    void setStatus(const QString& v);
    bool hasFDA() const { return hasFDA_; }
    void setHasFDA(bool v);
    bool fdaBannerDismissed() const { return fdaBannerDismissed_; }
    void setFdaBannerDismissed(bool v);
    const std::optional<QByteArray>& sampleDemoDir() const { return sampleDemoDir_; }
    void setSampleDemoDir(const std::optional<QByteArray>& v);
    bool ollamaUp() const { return ollamaUp_; }
    void setOllamaUp(bool v);
    bool scanning() const { return scanning_; }
    void setScanning(bool v);
    bool applying() const { return applying_; }
    void setApplying(bool v);
    double progress() const { return progress_; }
    void setProgress(double v);
    long long organizeDone() const { return organizeDone_; }
    void setOrganizeDone(long long v);
    long long organizeTotal() const { return organizeTotal_; }
    void setOrganizeTotal(long long v);
    const std::optional<long long>& organizeETA() const { return organizeETA_; }
    void setOrganizeETA(const std::optional<long long>& v);
    long long filterFocusTick() const { return filterFocusTick_; }
    void setFilterFocusTick(long long v);
    const std::optional<QUuid>& addressEditPane() const { return addressEditPane_; }
    void setAddressEditPane(const std::optional<QUuid>& v);
    bool showGoTo() const { return showGoTo_; }
    void setShowGoTo(bool v);
    bool showBatchRename() const { return showBatchRename_; }
    void setShowBatchRename(bool v);
    bool showConnectServer() const { return showConnectServer_; }
    void setShowConnectServer(bool v);

    // Network shares mounted through this window: mount point -> host.
    const QMap<QString, QString>& connectedServerHosts() const { return connectedServerHosts_; }
    void setConnectedServerHosts(const QMap<QString, QString>& hosts);
    void setConnectedServerHost(const QString& mountPoint, const QString& host);

    // The sheets of the window's file tasks: the conflict question on show
    // (and those waiting for it) and the failure report; both signal on
    // every assignment.
    FileTaskSheets& taskSheets() const { return *taskSheets_; }
    const std::shared_ptr<ConflictRequest>& conflictRequest() const;
    void setConflictRequest(std::shared_ptr<ConflictRequest> r);
    const std::shared_ptr<const FileTaskReport>& taskReport() const;
    void setTaskReport(std::shared_ptr<const FileTaskReport> r);

    // Plain fields
    std::shared_ptr<TaskHandle> organizeTask;
    std::shared_ptr<ThumbnailCache> thumbs;
    QHash<QString, QVariant> iconCache;
    std::shared_ptr<ScenarioCache> scenarioStore;
    // Warms AI analyses of the active pane's items; filled in by the AI
    // actions. Called by preRead() once it raised `preReadGen`.
    std::function<void(BrowserState&)> preReadHook;
    // The window's pre-read generation: a run stops before its next file
    // once it differs from the value the run started with.
    long long preReadGen() const { return preReadGen_; }

    // Volumes and network shares (outcomes arrive in `status`)
    // Mounts the typed address; the password goes only to the mount operation.
    void connectToServer(const QString& address, const std::optional<QString>& user = std::nullopt,
                         const std::optional<QString>& password = std::nullopt);
    // Moves every pane on the volume home (no history), then unmounts it.
    void eject(const QByteArray& volumeRoot);

    // Gives a pane's file table the keyboard focus (selecting its first row
    // when asked); filled in by the main window.
    std::function<void(PaneState* pane, bool selectFirstRow)> focusPaneTable;
    // Organises the given items (AI actions fill it in); `allowDownload`
    // lets the reading fetch a file that is only online. `done` runs on the
    // main thread when the run has ended.
    std::function<void(BrowserState&, const QList<QByteArray>& urls, bool allowDownload, std::function<void()> done)>
        organize;

    // Opening, revealing and typed paths
    // Acts on a resolved typed path in `pane` (else the active pane): a
    // folder is entered (the shown one re-listed), a file's folder entered
    // with the file selected. False for notFound and empty, which change nothing.
    bool goTo(const PathResolution& resolution, PaneState* pane = nullptr);
    // Shows the files selected in `folder` in the active pane: in place when
    // the pane shows that folder fully listed with all of them, else by
    // entering it with them as the pending selection. Focuses the pane's table.
    void reveal(const QList<QByteArray>& files, const QByteArray& folder);
    // One folder is entered (its link target when it has one); files and
    // several items go to their default applications.
    void openSelectedItems();
    // Organises the files of the active pane's listing that are no folders
    // and not ignored by the readability rules.
    void organizeShownFolder(std::function<void()> done = {});
    // The after-load step that organises a folder once entered, if `pane` is
    // still the active pane of this window then.
    std::function<void()> organizeAfterLoad(PaneState* pane, std::function<void(std::function<void()>)> action = {});
    // Starts the sample rename demo: a new sample folder is made and entered
    // in the active pane (history pushed), named in `sampleDemoDir` for the
    // pane's empty state to take over, and "sampleDemoRan" is stored. A
    // folder that cannot be made is told in the status line, and nothing
    // else changes.
    void runSampleDemo();
    // The icon of an item (a QIcon in a QVariant), from the window's cache.
    QVariant icon(const QByteArray& url, bool isFolder, bool isPackage, bool isLink);
    static constexpr int iconCachePruneAt = 1501;

    // What the window knows of one file from its analysis cache
    // (scenarioproposal.cpp): the analysis's match with its folder offer
    // resolved against the active pane's folders. The peek never computes
    // and never reports.
    std::optional<ScenarioMatch> cachedProposal(const QByteArray& path);
    // The match at once when the analysis is stored (`done` runs before
    // this returns), else after `debounceMs` and the analysis; `done` runs
    // once on the main thread with none when nothing is known, and never
    // after the lookup is cancelled (a cancel during the pause starts nothing).
    std::shared_ptr<ProposalLookup> proposal(const QByteArray& path, int debounceMs,
                                             std::function<void(std::optional<ScenarioMatch>)> done);
    // The lookup's part after its pause, for a caller that paused itself
    // (one timer kept for a walk through files instead of one per file):
    // the analysis is asked at once, a stored one answering before this returns.
    std::shared_ptr<ProposalLookup> proposalNow(const QByteArray& path,
                                                std::function<void(std::optional<ScenarioMatch>)> done);
    // The analysis's match with `folderHint` the active pane's first folder
    // that holds one of its keywords; with `report`, the first sight of a
    // known kind is reported once per stored analysis.
    ScenarioMatch scenarioProposal(const ScenarioAnalysis& analysis, const QByteArray& path, bool report);
    // The name of the active pane's first listed folder whose name contains
    // one of the keywords (case-insensitive); none for no keywords or no match.
    std::optional<std::string> matchingFolder(const std::vector<std::string>& keywords);

    // Derived queries
    PaneState* activePane();
    QList<PaneState*> panes() const;
    std::optional<QByteArray> singleSelection();
    long long suggestionCount();
    long long acceptedCount();
    QStringList activeFolderTags();
    int slotIndex(const PaneState* pane) const;

    // The selection of the active pane in bytes: files by size, folders by
    // their measured size or the folder-size cache; links and aliases of
    // folders add nothing; folders of unknown size are counted apart.
    struct SizeTotals {
        std::int64_t bytes = 0;
        long long uncountedFolders = 0;
        bool operator==(const SizeTotals&) const = default;
    };
    SizeTotals selectionSizeTotals();
    // organizeCounts of the pane's listing, kept until that listing changes
    // (menus and bars ask on every selection change).
    OrganizeCounts organizeCountsOf(const PaneState& pane) const;

    // Start-up, session and layout
    void bootstrap();
    // What bootstrap() will list first in a window on these services: the
    // first slot's shown folder with its options (PaneState::startEarlyListing).
    static EarlyListingRequest firstListing(StateStore& store, const WindowServices& window);
    void restoreSession(const Store::Session& session, const QByteArray& home);
    void startPanes();
    void setLayout(PaneLayout layout);
    void saveSession();
    void activatePane(int index);
    void refreshVolumes();
    void refreshOllama();
    void refreshFullDiskAccess();
    void refreshFullDiskAccess(std::function<void()> then);
    void rememberClosedTab(PaneState* pane, int slot, int index, int limit);
    void applyFolderViewMode(PaneState* pane);
    // After the active pane published a listing: with "preReadEnabled" on,
    // raises `preReadGen` (every earlier run is stale) and starts a run for
    // the listing through `preReadHook`; with it off, nothing changes.
    void preRead();

    // After a file operation (browserundo.cpp); the file tasks record their
    // own undo entries. Re-lists the panes and shows the outcome of an undo.
    void undoFinished(const UndoOutcome& outcome, const std::optional<UndoableRecord>& record);
    // Re-lists every tab of every slot whose listing is not deferred.
    void reloadPanes();
    // False (with a status text) while the active pane shows search results
    // beyond its folder.
    bool requireFolderContext();
    // The Search menu's commands on the active pane's search; each gives
    // the search field the keyboard focus.
    void beginSearch(SearchScope scope);
    void searchContents();
    void showSearch();
    // The undo journal this window records into (the base folder's).
    UndoJournal* undoJournal = nullptr;
    UndoJournal& journal() const;

signals:
    void slotsChanged();
    void closedTabsChanged();
    void viewModeChanged();
    void activeIndexChanged();
    void layoutChanged();
    void showHiddenChanged();
    void editingRenameChanged();
    void renameTextChanged();
    void cutSetChanged();
    void volumesChanged();
    void tagFilterChanged();
    void statusChanged();
    void hasFDAChanged();
    void fdaBannerDismissedChanged();
    void sampleDemoDirChanged();
    void ollamaUpChanged();
    void scanningChanged();
    void applyingChanged();
    void progressChanged();
    void organizeDoneChanged();
    void organizeTotalChanged();
    void organizeETAChanged();
    void filterFocusTickChanged();
    void addressEditPaneChanged();
    void showGoToChanged();
    void showBatchRenameChanged();
    void showConnectServerChanged();
    void connectedServerHostsChanged();
    void conflictRequestChanged();
    void taskReportChanged();

private:
    // Asks the analysis for `lookup` (scenarioproposal.cpp).
    void analyseForProposal(const std::shared_ptr<ProposalLookup>& lookup, const QByteArray& path,
                            std::function<void(std::optional<ScenarioMatch>)> done);
    void viewModeChangedFrom(ViewMode previous);
    void finishConnect(const platform::MountOutcome& outcome, const QString& host);

    std::shared_ptr<const ListingServices> listing_;
    std::shared_ptr<const WindowServices> window_;
    mutable QHash<QUuid, std::pair<long long, OrganizeCounts>> organizeCountsMemo_;  // by pane, with its revision
    StateStore* store_;
    std::unique_ptr<ViewPrefsModel> viewPrefs_;
    QList<PaneSlot> slots_;
    QList<ClosedTab> closedTabs_;
    ViewMode viewMode_ = ViewMode::list;
    int activeIndex_ = 0;
    PaneLayout layout_ = PaneLayout::single;
    bool showHidden_ = false;
    std::optional<QByteArray> editingRename_ = std::nullopt;
    QString renameText_;
    QSet<QByteArray> cutSet_;
    QList<QByteArray> volumes_;
    std::optional<QString> tagFilter_ = std::nullopt;
    QString status_;
    bool hasFDA_ = true;
    bool fdaBannerDismissed_ = false;
    std::optional<QByteArray> sampleDemoDir_ = std::nullopt;
    bool ollamaUp_ = false;
    bool scanning_ = false;
    bool applying_ = false;
    double progress_ = 0;
    long long organizeDone_ = 0;
    long long organizeTotal_ = 0;
    std::optional<long long> organizeETA_ = std::nullopt;
    long long filterFocusTick_ = 0;
    long long preReadGen_ = 0;
    std::optional<QUuid> addressEditPane_ = std::nullopt;
    bool showGoTo_ = false;
    bool showBatchRename_ = false;
    bool showConnectServer_ = false;
    QMap<QString, QString> connectedServerHosts_;
    FileTaskSheets* taskSheets_;
    std::array<std::unique_ptr<NotificationToken>, 2> volumeTokens_;
};

}  // namespace brindlex
