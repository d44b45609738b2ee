// Pane creation, observable setters, unmount handling and shutting a tab
// down. Navigation, selection and sorting, listing and view memory live in
// their own files.
#include "browserstate/panestate.h"


#include "browser/pathutil.h"
#include "browserstate/browserstate.h"

namespace brindlex {

QByteArray standardizedFolder(const QByteArray& path) {
    const QByteArray p = standardizedPath(path);
    return p.isEmpty() ? QByteArray("/") : p;
}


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
    search_->setPane(this);
}

PaneState::~PaneState() {
    search_->setPane(nullptr);
    if (running) running->flag->cancel();
    if (watcher_) watcher_->cancel();
}

void PaneState::setCurrent(const QByteArray& url) {
    if (url == current_) return;
    current_ = url;
    emit currentChanged();
}

void PaneState::setItems(QList<FileItem> items) {
    items_ = std::move(items);
    ++itemsRevision_;
    emit itemsChanged();
}

void PaneState::setSelection(const QSet<QByteArray>& s) {
    if (s == selection_) return;
    selection_ = s;
    emit selectionChanged();
}

void PaneState::setBack(const QList<QByteArray>& v) {
    if (v == back_) return;
    back_ = v;
    emit backChanged();
}

void PaneState::setForward(const QList<QByteArray>& v) {
    if (v == forward_) return;
    forward_ = v;
    emit forwardChanged();
}

void PaneState::appendBack(const QByteArray& u) {
    back_.append(u);
    emit backChanged();
}

void PaneState::appendForward(const QByteArray& u) {
    forward_.append(u);
    emit forwardChanged();
}

void PaneState::setSortKey(SortKey k) {
    if (k == sortKey_) return;
    sortKey_ = k;
    emit sortKeyChanged();
}

void PaneState::setSortAsc(bool a) {
    if (a == sortAsc_) return;
    sortAsc_ = a;
    emit sortAscChanged();
}

void PaneState::setFilterText(const QString& text) {
    if (text == filterText_) return;
    filterText_ = text;
    emit filterTextChanged();
    search_->queryDidChange();
}

void PaneState::setFreeSpace(const QString& s) {
    if (s == freeSpace_) return;
    freeSpace_ = s;
    emit freeSpaceChanged();
}

void PaneState::setPhase(const LoadPhase& p) {
    if (p == phase_) return;
    phase_ = p;
    emit phaseChanged();
}

void PaneState::setShowLoadingIndicator(bool v) {
    if (v == showLoadingIndicator_) return;
    showLoadingIndicator_ = v;
    emit showLoadingIndicatorChanged();
}

StateStore& PaneState::store() const { return owner_ ? owner_->store() : StateStore::shared(); }

void PaneState::handleUnmount(const QByteArray& volumePath) {
    // Decided in a separate main-thread step, so the notification returns at once.
    QPointer<PaneState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, volumePath] {
            if (!self) return;
            if (volumePath.isEmpty()) {
                self->load(true);
                return;
            }
            const QByteArray& p = self->current_;
            if (p == volumePath || p.startsWith(volumePath + '/')) self->load(true);
        },
        Qt::QueuedConnection);
}

void PaneState::shutDown() {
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
    cancelLoadingTimer();
    afterNextLoad = nullptr;
    search_->cancel();
    if (search_->phase().kind == SearchPhase::Kind::searching) search_->setPhase(SearchPhase::idle());
}

}  // namespace brindlex
