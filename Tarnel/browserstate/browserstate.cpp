// SPDX-License-Identifier: GPL-3.0-or-later
// The window model: construction, the observable properties and the small
// derived queries (active pane, shown panes, single selection, suggestion
// counts, the active folder's tags, the organise summary). Start-up, the
// session and the layout switch are in browsersession.cpp.
#include "common/observed.h"
#include "browserstate/browserstate.h"

#include <algorithm>

#include <QDir>
#include <QFile>

#include "brindlex/loc.h"
#include "browserstate/panestate.h"
#include "browser/thumbnailcache.h"
#include "ai/cache/scenariocache.h"
#include "browserstate/viewprefsmodel.h"
#include "fileops/tasksheetstate.h"
#include "common/loctext.h"

namespace brindlex {

namespace {
}  // namespace

// Tallies one pass over the items. An item with a suggestion counts once as suggested and may also
// count as accepted and as low confidence, so those two are subsets of suggested and can overlap.
// Five items, three with suggestions of which two are ticked and one is "low", give suggested 3,
// accepted 2, lowConfidence 1.
OrganizeCounts organizeCounts(const QList<FileItem>& items) {
    OrganizeCounts c;
    for (const FileItem& i : items) {
        if (i.suggestion()) {
            ++c.suggested;
            if (i.accept) ++c.accepted;
            if (i.conf() == "low") ++c.lowConfidence;
        } else if (!i.reason().isEmpty() && !i.organizing) {
            // Kept means the item carries a reason but no suggestion and is not being organised at
            // the moment. An item with neither suggestion nor reason enters no count.
            ++c.kept;
        }
    }
    return c;
}

OrganizeCounts BrowserState::organizeCountsOf(const PaneState& pane) const {
    // The memo is mutable so that this const query can fill it. An entry holds for one pane id and
    // one items revision; a different revision makes the counts stale and they are taken again
    // below.
    auto& memo = organizeCountsMemo_;
    if (auto it = memo.constFind(pane.id()); it != memo.cend() && it->first == pane.itemsRevision()) return it->second;
    // Panes come and go: the memo keeps only the ones still open.
    for (auto it = memo.begin(); it != memo.end();) {
        // A pane counts as open when it is in any tab of any slot, not just when it is the shown
        // one, so switching tabs does not throw its counts away.
        const bool open = std::any_of(slots_.begin(), slots_.end(), [&](const PaneSlot& s) {
            return std::any_of(s.tabs.begin(), s.tabs.end(), [&](const PanePtr& p) { return p && p->id() == it.key(); });
        });
        // erase() hands back the iterator after the removed entry; advancing the erased one
        // instead would be invalid.
        it = open ? std::next(it) : memo.erase(it);
    }
    const OrganizeCounts counts = organizeCounts(pane.items());
    // Inserting under the same id replaces the entry of the older revision, so each pane has one
    // entry at most.
    memo.insert(pane.id(), {pane.itemsRevision(), counts});
    return counts;
}

// The first part is always present, even with zeros; the other two drop out below 1. Counts of 5,
// 3, 1 and 0 give the suggestion part and the low-confidence part, joined by a middle dot.
QString organizeSummaryText(long long suggested, long long accepted, long long lowConfidence, long long kept) {
    QStringList parts;
    parts << Lq("%lld 个有建议，已勾选 %lld 个", suggested, accepted);
    if (lowConfidence >= 1) parts << Lq("%lld 个把握低，默认没勾", lowConfidence);
    if (kept >= 1) parts << Lq("%lld 个保持原样", kept);
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The match is exact and case-sensitive: "Red" gives 0, "Gray" 6, but "red" gives 99 and so sorts
// behind the colours.
int tagColorRank(const QString& name) {
    static const QStringList colours = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    const int i = static_cast<int>(colours.indexOf(name));
    return i < 0 ? 99 : i;
}

std::optional<int> indexOfPane(const PaneState* pane, const QList<PanePtr>& panes) {
    for (int i = 0; i < panes.size(); ++i)
        if (panes[i].get() == pane) return i;
    return std::nullopt;
}

bool hasFullDiskAccess() { return true; }

// Null services or a null store fall back to the shared defaults, so the accessors that
// dereference them have an object. The store is held as a plain pointer and is not deleted here,
// so it has to outlive the window.
BrowserState::BrowserState(std::shared_ptr<const ListingServices> listing,
                           std::shared_ptr<const WindowServices> window, StateStore* store, QObject* parent)
    : QObject(parent),
      listing_(listing ? std::move(listing) : ListingServices::standard()),
      window_(window ? std::move(window) : WindowServices::standard()),
      store_(store ? store : &StateStore::shared()),
      viewPrefs_(std::make_unique<ViewPrefsModel>()),
      taskSheets_(new FileTaskSheets(this)) {
    // The sheets hold the conflict request and the report. Passing their signals on lets listeners
    // watch the window alone, and is why the two setters below emit nothing themselves.
    connect(taskSheets_, &FileTaskSheets::conflictRequestChanged, this, &BrowserState::conflictRequestChanged);
    connect(taskSheets_, &FileTaskSheets::taskReportChanged, this, &BrowserState::taskReportChanged);
    thumbs = std::make_shared<ThumbnailCache>();
    scenarioStore = std::make_shared<ScenarioCache>();
}

BrowserState::~BrowserState() {
    // Panes are shared and may outlive the window, while makePane() gave them a pointer to it.
    // Clearing that pointer keeps a surviving pane from reaching a destroyed owner.
    for (const PaneSlot& slot : slots_)
        for (const PanePtr& p : slot.tabs) p->setOwner(nullptr);
}

// The pane is in no slot yet; the caller has to place it in one through setPaneSlots().
PanePtr BrowserState::makePane(const QByteArray& folder) { return std::make_shared<PaneState>(folder, this, listing_); }

void BrowserState::setPaneSlots(QList<PaneSlot> value) {
    // The list is stored before the signal, so a listener already reads the new slots. The active
    // index is left as it was.
    slots_ = std::move(value);
    emit slotsChanged();
}

void BrowserState::setClosedTabs(QList<ClosedTab> tabs) {
    closedTabs_ = std::move(tabs);
    emit closedTabsChanged();
}

void BrowserState::setViewMode(ViewMode mode) {
    // Taken before the assignment overwrites it, since the follow-up step needs the old mode for
    // its comparison.
    const ViewMode previous = viewMode_;
    if (assignAndNotify(this, viewMode_, mode, &BrowserState::viewModeChanged)) viewModeChangedFrom(previous);
}

void BrowserState::viewModeChangedFrom(ViewMode previous) {
    // While this flag is raised, a mode change still signals but is not stored for the folder.
    if (applyingFolderView) return;
    // A listener of viewModeChanged may already have set the mode back. The nested call has then
    // stored the final mode, and this outer call has nothing left to write.
    if (viewMode_ == previous) return;
    store().setFolderViewMode(rawValue(viewMode_), activePane()->current());
}

void BrowserState::setConnectedServerHosts(const QMap<QString, QString>& hosts) { assignAndNotify(this, connectedServerHosts_, hosts, &BrowserState::connectedServerHostsChanged); }

void BrowserState::setConnectedServerHost(const QString& mountPoint, const QString& host) {
    // Replaces the host of a mount point already in the map, and signals without comparing old and
    // new.
    connectedServerHosts_.insert(mountPoint, host);
    emit connectedServerHostsChanged();
}

const std::shared_ptr<ConflictRequest>& BrowserState::conflictRequest() const { return taskSheets_->conflictRequest(); }

void BrowserState::setConflictRequest(std::shared_ptr<ConflictRequest> r) { taskSheets_->setConflictRequest(std::move(r)); }

const std::shared_ptr<const FileTaskReport>& BrowserState::taskReport() const { return taskSheets_->taskReport(); }

void BrowserState::setTaskReport(std::shared_ptr<const FileTaskReport> r) { taskSheets_->setTaskReport(std::move(r)); }

// The index is stored without a range check; activePane() clamps it on use, so activeIndex() can
// differ from the slot actually used.
void BrowserState::setActiveIndex(int v) { assignAndNotify(this, activeIndex_, v, &BrowserState::activeIndexChanged); }

void BrowserState::setLayoutValue(PaneLayout v) { assignAndNotify(this, layout_, v, &BrowserState::layoutChanged); }

void BrowserState::setShowHidden(bool v) { assignAndNotify(this, showHidden_, v, &BrowserState::showHiddenChanged); }

// No value and an empty name are different states here, so going from one to the other signals.
void BrowserState::setEditingRename(const std::optional<QByteArray>& v) { assignAndNotify(this, editingRename_, v, &BrowserState::editingRenameChanged); }

void BrowserState::setRenameText(const QString& v) { assignAndNotify(this, renameText_, v, &BrowserState::renameTextChanged); }

void BrowserState::setCutSet(const QSet<QByteArray>& v) { assignAndNotify(this, cutSet_, v, &BrowserState::cutSetChanged); }

void BrowserState::setVolumes(const QList<QByteArray>& v) { assignAndNotify(this, volumes_, v, &BrowserState::volumesChanged); }

void BrowserState::setTagFilter(const std::optional<QString>& v) { assignAndNotify(this, tagFilter_, v, &BrowserState::tagFilterChanged); }

void BrowserState::setStatus(const QString& v) { assignAndNotify(this, status_, v, &BrowserState::statusChanged); }

void BrowserState::setHasFDA(bool v) { assignAndNotify(this, hasFDA_, v, &BrowserState::hasFDAChanged); }

void BrowserState::setFdaBannerDismissed(bool v) { assignAndNotify(this, fdaBannerDismissed_, v, &BrowserState::fdaBannerDismissedChanged); }

void BrowserState::setSampleDemoDir(const std::optional<QByteArray>& v) { assignAndNotify(this, sampleDemoDir_, v, &BrowserState::sampleDemoDirChanged); }

void BrowserState::setOllamaUp(bool v) { assignAndNotify(this, ollamaUp_, v, &BrowserState::ollamaUpChanged); }

void BrowserState::setScanning(bool v) { assignAndNotify(this, scanning_, v, &BrowserState::scanningChanged); }

void BrowserState::setApplying(bool v) { assignAndNotify(this, applying_, v, &BrowserState::applyingChanged); }

void BrowserState::setProgress(double v) { assignAndNotify(this, progress_, v, &BrowserState::progressChanged); }

void BrowserState::setOrganizeDone(long long v) { assignAndNotify(this, organizeDone_, v, &BrowserState::organizeDoneChanged); }

void BrowserState::setOrganizeTotal(long long v) { assignAndNotify(this, organizeTotal_, v, &BrowserState::organizeTotalChanged); }

void BrowserState::setOrganizeETA(const std::optional<long long>& v) { assignAndNotify(this, organizeETA_, v, &BrowserState::organizeETAChanged); }

// Setting the same number again is silent, so a caller that wants listeners to react once more has
// to pass a different one.
void BrowserState::setFilterFocusTick(long long v) { assignAndNotify(this, filterFocusTick_, v, &BrowserState::filterFocusTickChanged); }

void BrowserState::setAddressEditPane(const std::optional<QUuid>& v) { assignAndNotify(this, addressEditPane_, v, &BrowserState::addressEditPaneChanged); }

void BrowserState::setShowGoTo(bool v) { assignAndNotify(this, showGoTo_, v, &BrowserState::showGoToChanged); }

void BrowserState::setShowBatchRename(bool v) { assignAndNotify(this, showBatchRename_, v, &BrowserState::showBatchRenameChanged); }

void BrowserState::setShowConnectServer(bool v) { assignAndNotify(this, showConnectServer_, v, &BrowserState::showConnectServerChanged); }

// Not a plain getter: with no slots it creates a home pane and emits slotsChanged. The queries
// built on it are non-const for that reason.
PaneState* BrowserState::activePane() {
    if (slots_.isEmpty()) {
        PaneSlot slot;
        slot.tabs.append(makePane(window_->homeFolder ? window_->homeFolder() : QFile::encodeName(QDir::homePath())));
        slot.current = 0;
        setPaneSlots({slot});
    }
    // With two slots, an index of 3 gives 1 and -1 gives 0. The clamp needs at least one slot, or
    // its upper bound would fall below its lower one.
    const int i = std::clamp(activeIndex_, 0, static_cast<int>(slots_.size()) - 1);
    return slots_[i].shown();
}

QList<PaneState*> BrowserState::panes() const {
    QList<PaneState*> out;
    // Only the shown tab of each slot is listed, and a slot showing none is skipped, so positions
    // in the result need not equal slot indexes.
    for (const PaneSlot& s : slots_)
        if (PaneState* p = s.shown()) out.append(p);
    return out;
}

std::optional<QByteArray> BrowserState::singleSelection() {
    if (activePane()->selectedCount() != 1) return std::nullopt;
    // The count of exactly one makes begin() valid to dereference.
    return *activePane()->selection().begin();
}

long long BrowserState::suggestionCount() {
    long long n = 0;
    for (const FileItem& i : activePane()->items())
        if (i.suggestion()) ++n;
    return n;
}

// A tick on an item without a suggestion is not counted, which matches the accepted figure of
// organizeCounts().
long long BrowserState::acceptedCount() {
    long long n = 0;
    for (const FileItem& i : activePane()->items())
        if (i.suggestion() && i.accept) ++n;
    return n;
}

QStringList BrowserState::activeFolderTags() {
    QStringList tags;
    // The set only answers whether a tag was met before; the list keeps the order of first sight,
    // which the sort relies on.
    QSet<QString> seen;
    for (const FileItem& i : activePane()->items())
        for (const QString& t : i.tags)
            if (!seen.contains(t)) {
                seen.insert(t);
                tags.append(t);
            }
    // Tags that are no colour all rank 99, and a stable sort leaves them in order of first sight:
    // Work, Blue, Home, Red becomes Red, Blue, Work, Home.
    std::stable_sort(tags.begin(), tags.end(),
                     [](const QString& a, const QString& b) { return tagColorRank(a) < tagColorRank(b); });
    return tags;
}

int BrowserState::slotIndex(const PaneState* pane) const {
    for (int i = 0; i < slots_.size(); ++i)
        if (slots_[i].contains(pane)) return i;
    // A pane found in no slot also gives 0, so the result alone does not prove that the first slot
    // holds it.
    return 0;
}

double BrowserState::iconSize() const { return viewPrefs_->iconSize(); }

void BrowserState::setIconSize(double size) {
    // The size lives in the view preferences, and no signal of this class is raised here. With the
    // bounds 48 and 192, a request for 300 stores 192.
    viewPrefs_->setIconSize(std::clamp(size, ViewPrefsModel::minIconSize, ViewPrefsModel::maxIconSize));
}

}  // namespace brindlex
