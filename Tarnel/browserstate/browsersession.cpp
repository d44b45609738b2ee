// SPDX-License-Identifier: GPL-3.0-or-later
// A window's start-up, the restore and saving of the shared session, the
// layout switch between one and four slots (tabs of dropped slots go to the
// closed-tab history), slot activation, the volume list, the Ollama flag and
// the Full Disk Access probe.
#include <algorithm>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingpool.h"
#include "browserstate/panestate.h"

namespace brindlex {

namespace {
// Starts a window and keeps its session. bootstrap reads the defaults and the volumes, follows
// mount changes, builds the slots from the stored session or from the home folder, and lets
// startPanes load the tab each slot shows. firstListing works out the first slot's folder and sort
// order from the store through the same restoredSlot, so both arrive at the same folder. Changing
// the layout or the active slot writes the session back, and tabs of dropped slots pass through
// rememberClosedTab. existsAt follows links, so a dangling link counts as missing.
bool existsAt(const QByteArray& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0;
}

// The folders of a restored slot's tabs (those that still exist, else the
// home folder) and the one it shows.
struct SlotFolders {
    QList<QByteArray> tabs;
    int current = 0;
};

// The index must be valid for session.panes, which the fallback reads unchecked. The tab lists may
// be absent, or too short to reach it.
SlotFolders restoredSlot(const Store::Session& session, int i, const QByteArray& home) {
    SlotFolders slot;
    if (session.tabs && i < session.tabs->size() && !(*session.tabs)[i].isEmpty()) {
        const QList<QByteArray>& paths = (*session.tabs)[i];
        const long long wanted = session.tabActive && i < session.tabActive->size() ? (*session.tabActive)[i] : 0;
        int chosen = 0;
        for (int j = 0; j < paths.size(); ++j) {
            if (!existsAt(paths[j])) continue;
            slot.tabs.append(paths[j]);
            // Missing folders shift the positions, so the choice is the last surviving tab at or
            // before the wanted one. With A, B, C, where B is gone, wanted 2 gives C at position
            // 1, and wanted 1 gives A at position 0. If nothing before it survives, the first tab
            // is shown.
            if (j <= wanted) chosen = static_cast<int>(slot.tabs.size()) - 1;
        }
        if (slot.tabs.isEmpty()) {
            slot.tabs.append(home);
            chosen = 0;
        }
        slot.current = std::min(chosen, static_cast<int>(slot.tabs.size()) - 1);
    } else {
        const QByteArray& path = session.panes[i];
        slot.tabs.append(existsAt(path) ? path : home);
    }
    return slot;
}
}  // namespace

EarlyListingRequest BrowserState::firstListing(StateStore& store, const WindowServices& window) {
    const QByteArray home = window.homeFolder ? window.homeFolder() : QFile::encodeName(QDir::homePath());
    const auto boolDefault = [&](const char* key) -> std::optional<bool> {
        return window.boolDefault ? window.boolDefault(QString::fromLatin1(key)) : std::nullopt;
    };
    EarlyListingRequest r;
    r.folder = home;
    const auto session = store.session();
    if (boolDefault("launchRestore").value_or(true) && session && !session->panes.isEmpty()) {
        const SlotFolders first = restoredSlot(*session, 0, home);
        r.folder = first.tabs[first.current];
    }
    r.folder = standardizedFolder(r.folder);
    r.showHidden = boolDefault("showHiddenFiles").value_or(false);
    r.showAllSizes = boolDefault("showAllFolderSizes").value_or(false);
    if (auto entry = store.folderView(r.folder)) {
        // The stored direction is taken only together with a recognised key; otherwise the request
        // keeps its default sorting.
        if (auto key = sortKeyFromRaw(entry->sortKey)) {
            r.sortKey = *key;
            r.sortAsc = entry->asc;
        }
    }
    return r;
}

void BrowserState::bootstrap() {
    refreshFullDiskAccess();
    const QByteArray home = window_->homeFolder ? window_->homeFolder() : QFile::encodeName(QDir::homePath());
    const auto boolDefault = [&](const char* key) -> std::optional<bool> {
        return window_->boolDefault ? window_->boolDefault(QString::fromLatin1(key)) : std::nullopt;
    };
    // Done before startPanes sets off the first load.
    setShowHidden(boolDefault("showHiddenFiles").value_or(false));
    refreshVolumes();

    QPointer<BrowserState> self(this);
    // The path of the event is not used: either event queues a fresh read of the whole volume
    // list, so the work does not run inside the signal.
    auto onVolumes = [self](const QByteArray&) {
        QMetaObject::invokeMethod(
            self.data(), [self] { if (self) self->refreshVolumes(); }, Qt::QueuedConnection);
    };
    volumeTokens_[0] = std::make_unique<NotificationToken>(
        connect(&VolumeEvents::instance(), &VolumeEvents::didMount, this, onVolumes));
    volumeTokens_[1] = std::make_unique<NotificationToken>(
        connect(&VolumeEvents::instance(), &VolumeEvents::didUnmount, this, onVolumes));

    const bool launchRestore = boolDefault("launchRestore").value_or(true);
    // Slots that are already there are kept, and only started below.
    if (slots_.isEmpty()) {
        const auto session = store().session();
        if (launchRestore && session && !session->panes.isEmpty()) {
            restoreSession(*session, home);
        } else {
            PaneSlot slot;
            slot.tabs.append(makePane(home));
            setPaneSlots({slot});
            setActiveIndex(0);
        }
    }
    startPanes();
    QMetaObject::invokeMethod(this, [self] { if (self) self->refreshOllama(); }, Qt::QueuedConnection);
    if (window_->startContentIndex) window_->startContentIndex();
}

void BrowserState::restoreSession(const Store::Session& session, const QByteArray& home) {
    // An unknown layout name falls back to a single pane, while the number of slots built follows
    // session.panes.
    setLayoutValue(paneLayoutFromRaw(session.layout).value_or(PaneLayout::single));
    QList<PaneSlot> built;
    for (int i = 0; i < session.panes.size(); ++i) {
        const SlotFolders folders = restoredSlot(session, i, home);
        PaneSlot slot;
        for (const QByteArray& path : folders.tabs) slot.tabs.append(makePane(path));
        slot.current = folders.current;
        built.append(slot);
    }
    setPaneSlots(built);
    // std::clamp needs a lower bound no greater than the upper, so an empty list gives 0 rather
    // than -1. With two slots, a stored active index of 5 becomes 1.
    const long long last = std::max<long long>(0, built.size() - 1);
    setActiveIndex(static_cast<int>(std::clamp<long long>(session.active, 0, last)));
}

void BrowserState::startPanes() {
    // Copy: navigation saves the session, which reads the slots.
    const QList<PaneSlot> all = slots_;
    for (const PaneSlot& slot : all) {
        PaneState* shown = slot.shown();
        for (const PanePtr& tab : slot.tabs) {
            // Each tab gets its owner and its deferred mark before the shown one navigates; the
            // others wait with their load.
            tab->setOwner(this);
            tab->deferredLoad = tab.get() != shown;
        }
        if (shown) shown->navigate(shown->current());
    }
}

void BrowserState::setLayout(PaneLayout layout) {
    const int n = slotCount(layout);
    PaneState* active = activePane();
    // New slots open on the folder the active pane shows.
    const QByteArray folder = active->current();

    if (slots_.size() < n) {
        while (slots_.size() < n) {
            PanePtr pane = makePane(folder);
            PaneSlot slot;
            slot.tabs.append(pane);
            QList<PaneSlot> grown = slots_;
            grown.append(slot);
            // The slot joins the list before its pane navigates, because navigation saves the
            // session from the slots.
            setPaneSlots(grown);
            pane->navigate(folder);
        }
    } else if (slots_.size() > n) {
        const int activeSlot = slotIndex(active);
        // The active slot is kept first, then the others from the left. Going from four slots to
        // two with slot 2 active keeps 2 and 0 in that order, so the active pane moves to the
        // front.
        QList<int> kept{activeSlot};
        for (int i = 0; i < slots_.size() && kept.size() < n; ++i)
            if (i != activeSlot) kept.append(i);
        struct Closing {
            PanePtr pane;
            int slot;
        };
        QList<Closing> closing;
        for (int i = 0; i < slots_.size(); ++i) {
            if (kept.contains(i)) continue;
            for (const PanePtr& p : slots_[i].tabs) closing.append({p, i});
        }
        // A batch of more than nine tabs raises the history limit to its own size: twelve closing
        // tabs pass 12.
        const int limit = closing.size() > 9 ? static_cast<int>(closing.size()) : closedTabHistoryLimit;
        // Runs while slots_ still holds the dropped slots, since each tab's index is looked up
        // there.
        for (const Closing& c : closing)
            rememberClosedTab(c.pane.get(), c.slot, indexOfPane(c.pane.get(), slots_[c.slot].tabs).value_or(0), limit);
        QList<PaneSlot> keptSlots;
        for (int i : kept) keptSlots.append(slots_[i]);
        setPaneSlots(keptSlots);
    }
    setLayoutValue(layout);
    // The index is looked up again because dropping slots may have moved the active pane.
    setActiveIndex(std::min(static_cast<int>(slots_.size()) - 1, slotIndex(active)));
    saveSession();
}

void BrowserState::saveSession() {
    Store::Session s;
    QList<QList<QByteArray>> tabs;
    QList<qint64> tabActive;
    for (const PaneSlot& slot : slots_) {
        PaneState* shown = slot.shown();
        // panes, tabs and tabActive get one entry per slot, even for a slot that shows nothing, so
        // restoredSlot can read all three with one index. The folder in panes is what it falls
        // back to when a slot has no tab list.
        s.panes.append(shown ? shown->current() : QByteArray());
        QList<QByteArray> paths;
        for (const PanePtr& p : slot.tabs) paths.append(p->current());
        tabs.append(paths);
        tabActive.append(slot.current);
    }
    s.layout = rawValue(layout_);
    s.active = activeIndex_;
    s.tabs = tabs;
    s.tabActive = tabActive;
    store().saveSession(s);
}

void BrowserState::activatePane(int index) {
    // An index outside the slots is ignored and nothing is saved.
    if (index < 0 || index >= slots_.size()) return;
    setActiveIndex(index);
    saveSession();
}

void BrowserState::refreshVolumes() { setVolumes(window_->mountedVolumes ? window_->mountedVolumes() : QList<QByteArray>{}); }

void BrowserState::refreshOllama() {
    if (!window_->probeOllama) return;
    QPointer<BrowserState> self(this);
    // Copied out of the window services so the answer can be recorded even when this object is
    // gone by then; only the flag needs the object.
    auto record = window_->recordOllamaReachable;
    // The probe answers on its own thread; the answer is recorded and shown
    // on the main thread.
    window_->probeOllama([self, record](bool up) {
        postToMain([self, record, up] {
            if (record) record(up);
            if (self) self->setOllamaUp(up);
        });
    });
}

void BrowserState::refreshFullDiskAccess() {
    const bool granted = window_->hasFullDiskAccess ? window_->hasFullDiskAccess() : hasFullDiskAccess();
    setHasFDA(granted);
    if (window_->sendTelemetry) {
        // Reports the member rather than the local value, so it has to come after setHasFDA.
        window_->sendTelemetry("permissionState", {{"fda", hasFDA_ ? "true" : "false"}});
        window_->sendTelemetry("permissionResult", {{"kind", "fda"}, {"status", hasFDA_ ? "granted" : "denied"}});
    }
}

void BrowserState::refreshFullDiskAccess(std::function<void()> then) {
    refreshFullDiskAccess();
    if (then) then();
}

void BrowserState::rememberClosedTab(PaneState* pane, int slot, int index, int limit) {
    std::optional<ScrollAnchor> pending;
    // A scroll position still waiting to be restored counts only if it was meant for the folder
    // now shown.
    if (pane->scrollRestore && pane->scrollRestore->folderKey == pathKey(pane->current()))
        pending = pane->scrollRestore->anchor;
    ClosedTab tab;
    tab.folder = pane->current();
    tab.back = pane->back();
    tab.forward = pane->forward();
    tab.sortKey = pane->sortKey();
    tab.sortAsc = pane->sortAsc();
    tab.filterText = pane->filterText();
    tab.selection = pane->selection();
    tab.scroll = pane->captureScrollAnchor();
    // The position read from the view wins; the waiting one fills in when the view gives none.
    if (!tab.scroll) tab.scroll = pending;
    tab.slot = slot;
    tab.index = index;
    QList<ClosedTab> history = closedTabs_;
    appendClosedTab(history, std::move(tab), limit);
    setClosedTabs(std::move(history));
    // Comes last, after everything the history entry needs has been read from the pane.
    pane->shutDown();
}

void BrowserState::preRead() {
    // A missing setting counts as off, and then the counter stays as it is too.
    if (!window_->boolDefault || !window_->boolDefault("preReadEnabled").value_or(false)) return;
    ++preReadGen_;
    if (preReadHook) preReadHook(*this);
}

}  // namespace brindlex
