// SPDX-License-Identifier: GPL-3.0-or-later
// Pane creation, observable setters, unmount handling and shutting a tab
// down. Navigation, selection and sorting, listing and view memory live in
// their own files.
#include "common/observed.h"
#include "browserstate/panestate.h"


#include "browser/pathutil.h"
#include "common/display.h"
#include "browserstate/browserstate.h"

namespace brindlex {

// An empty result becomes "/", so a pane always has a folder to show.
QByteArray standardizedFolder(const QByteArray& path) {
    const QByteArray p = standardizedPath(path);
    return p.isEmpty() ? QByteArray("/") : p;
}


// Null services fall back to the standard ones. The constructor subscribes to volume events but
// starts no listing and no watcher; navigate() does that.
PaneState::PaneState(const QByteArray& url, BrowserState* owner, std::shared_ptr<const ListingServices> services)
    : id_(QUuid::createUuid()),
      owner_(owner),
      services_(services ? std::move(services) : ListingServices::standard()),
      search_(new PaneSearch(this)) {
    lister = services_->lister;
    current_ = standardizedFolder(url);
    unmountToken_ = std::make_unique<NotificationToken>(
        connect(&VolumeEvents::instance(), &VolumeEvents::didUnmount, this,
                [this](const QByteArray& path) { handleUnmount(path); }));
    // A volume mounted or unmounted anywhere brings its trash into the Trash or takes it away.
    mountTableToken_ = std::make_unique<NotificationToken>(connect(&VolumeEvents::instance(), &VolumeEvents::mountTableChanged, this, [this] {
        // The set of folders to watch has changed, so the watch is rebuilt; `true` lists again
        // once it is in place, to catch what changed in between.
        if (!isShutDown_ && current_ == trashPath()) restartWatcher(true);
    }));
    search_->setPane(this);
}

PaneState::~PaneState() {
    // The search is a child object, deleted by the QObject base only after this destructor and the
    // members are done, so it must let go of the pane first.
    search_->setPane(nullptr);
    // The job holds the flag too and learns through it that its result is no longer wanted.
    if (running) running->flag->cancel();
    if (watcher_) watcher_->cancel();
}

bool PaneState::showsHidden() const { return owner() && owner()->showHidden(); }

void PaneState::setCurrent(const QByteArray& url) { assignAndNotify(this, current_, url, &PaneState::currentChanged); }

// Signals even for an equal list. The revision rises before the signal, so a slot that calls
// displayedItems() gets a fresh list rather than the old cache.
void PaneState::setItems(QList<FileItem> items) {
    items_ = std::move(items);
    ++itemsRevision_;
    emit itemsChanged();
}

// As in setItems(), the revision rises before the signal, so slots don't read the old
// selectedItems() memo.
void PaneState::replaceSelection(SelectedPaths s) {
    selection_ = std::move(s);
    ++selectionRevision_;
    emit selectionChanged();
}

void PaneState::setSelection(const QSet<QByteArray>& s) {
    // Sizes are compared first, which often avoids making the set of paths of a select-all.
    if (selection_.size() == s.size() && selection_.set() == s) return;
    replaceSelection(s);
}

// The compact form stands for whole rows and is used only when paths are distinct. Otherwise the
// paths are collected: three rows with two different paths select two.
void PaneState::selectEveryItem() {
    const QList<FileItem>& source = selectionSource();
    if (source.isEmpty()) {
        setSelection({});
        return;
    }
    if (!sourceRows().uniquePaths) {
        QSet<QByteArray> paths;
        for (const FileItem& i : source) paths.insert(i.url);
        setSelection(paths);
        return;
    }
    SelectedPaths every = SelectedPaths::everyItemOf(source);
    if (selection_ == every) return;
    replaceSelection(std::move(every));
}

bool PaneState::selectionIsEveryItem() const { return selection_.isEveryItemOf(selectionSource()); }

void PaneState::setBack(const QList<QByteArray>& v) { assignAndNotify(this, back_, v, &PaneState::backChanged); }

void PaneState::setForward(const QList<QByteArray>& v) { assignAndNotify(this, forward_, v, &PaneState::forwardChanged); }

// An append is always a change, so it signals without comparing; setBack() compares the whole
// list.
void PaneState::appendBack(const QByteArray& u) {
    back_.append(u);
    emit backChanged();
}

void PaneState::appendForward(const QByteArray& u) {
    forward_.append(u);
    emit forwardChanged();
}

void PaneState::setSortKey(SortKey k) { assignAndNotify(this, sortKey_, k, &PaneState::sortKeyChanged); }

void PaneState::setSortAsc(bool a) { assignAndNotify(this, sortAsc_, a, &PaneState::sortAscChanged); }

void PaneState::setFilterText(const QString& text) {
    // The search hears of the text only when it really changed.
    if (assignAndNotify(this, filterText_, text, &PaneState::filterTextChanged)) search_->queryDidChange();
}

void PaneState::setFreeSpace(const QString& s) { assignAndNotify(this, freeSpace_, s, &PaneState::freeSpaceChanged); }

void PaneState::setPhase(const LoadPhase& p) { assignAndNotify(this, phase_, p, &PaneState::phaseChanged); }

void PaneState::setShowLoadingIndicator(bool v) { assignAndNotify(this, showLoadingIndicator_, v, &PaneState::showLoadingIndicatorChanged); }

// A pane without a window, as after the window is destroyed, uses the shared store.
StateStore& PaneState::store() const { return owner_ ? owner_->store() : StateStore::shared(); }

void PaneState::handleUnmount(const QByteArray& volumePath) {
    // Decided in a separate main-thread step, so the notification returns at once.
    QPointer<PaneState> self(this);
    // The folder is read when the queued step runs, so a pane that has navigated away by then is
    // judged by its new folder.
    QMetaObject::invokeMethod(
        this,
        [self, volumePath] {
            if (!self) return;
            // An empty path names no volume, so the pane lists again wherever it is.
            if (volumePath.isEmpty()) {
                self->load(true);
                return;
            }
            const QByteArray& p = self->current_;
            // The added slash keeps similar names apart: unmounting /mnt/usb reloads
            // /mnt/usb/photos but not /mnt/usb2.
            if (p == volumePath || p.startsWith(volumePath + '/')) self->load(true);
        },
        Qt::QueuedConnection);
}

// Stops the pane's work while the object may live on through other owners of its shared pointer.
void PaneState::shutDown() {
    // Set first, so that a mount-table change no longer starts a new watcher for the Trash.
    isShutDown_ = true;
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    if (running) {
        running->flag->cancel();
        running.reset();
    }
    relistAfter.reset();
    endLateTags();
    cancelLoadingTimer();
    // The callback will not run any more, and dropping it releases what it captured.
    afterNextLoad = nullptr;
    search_->cancel();
    // Only a search still marked as running is set to idle; any other phase is left as it is.
    if (search_->phase().kind == SearchPhase::Kind::searching) search_->setPhase(SearchPhase::idle());
}

}  // namespace brindlex
