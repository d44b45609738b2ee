// SPDX-License-Identifier: GPL-3.0-or-later
// The listing pipeline of a pane: load() decides whether a listing may
// start, the job runs the lister on the "brindlex.listing" pool, fills in
// cached folder sizes, sorts and computes the free-space caption; the result
// comes back to the main thread, where a result whose CancelFlag is not the
// running one is dropped and applyListing() publishes the rest. Also the
// delayed loading indicator, the folder watcher and the background re-sort.
//
// Load states: idle (running empty) -> listing (running set) -> follow-up
// pending (relistAfter set) -> listing again; any result with another flag
// is dropped; a shut-down pane never lists again.
#include <algorithm>
#include <utility>

#include <QPointer>
#include <QThreadPool>

#include "brindlex/loc.h"
#include "browser/pathkey.h"
#include "common/display.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingorder.h"
#include "browserstate/listingpool.h"
#include "browser/filelister.h"
#include "browser/listmatch.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"

namespace brindlex {

namespace {


bool isGone(const std::optional<DirectoryListError>& e) {
    return e && (e->kind == DirectoryListError::Kind::notFound || e->kind == DirectoryListError::Kind::volumeUnavailable);
}

// The start's early listing (EarlyListingRequest) and its watch, on the
// main thread. `Route` is what the watch's change call reaches: the pane
// once one took the job over, else it notes that a change was seen.
struct EarlyJob {
    struct Route {
        bool taken = false;
        bool changed = false;
        QPointer<PaneState> pane;
    };
    EarlyListingRequest request;
    std::shared_ptr<const ListingServices> services;
    CancelFlagPtr flag = makeCancelFlag();
    std::shared_ptr<Route> route = std::make_shared<Route>();
    bool dropped = false;
    // What came back before a pane took the job over.
    std::optional<PaneState::ListingResult> result;
    std::optional<QHash<QByteArray, QStringList>> tags;
    std::shared_ptr<FolderWatch> watch;

    void drop() {
        dropped = true;
        flag->cancel();
        if (watch) watch->cancel();
        watch.reset();
        result.reset();
        tags.reset();
    }
    // Hands what came back to the pane, in the order it came.
    void flush() {
        PaneState* pane = route->pane.data();
        if (!pane) return;
        if (result) {
            PaneState::ListingResult r = std::move(*result);
            result.reset();
            pane->receiveListing(std::move(r), flag);
        }
        if (tags && pane == route->pane.data()) {
            QHash<QByteArray, QStringList> t = std::move(*tags);
            tags.reset();
            pane->applyLateTags(t, flag);
        }
    }
    void listingArrived(PaneState::ListingResult r) {
        if (dropped) return;
        result = std::move(r);
        if (route->taken) flush();
    }
    void tagsArrived(QHash<QByteArray, QStringList> t) {
        if (dropped) return;
        tags = std::move(t);
        if (route->taken && !result) flush();
    }
};

std::shared_ptr<EarlyJob> gEarly;

// What a listing job works on: copies taken on the main thread.
struct ListingSnapshot {
    ListingServices::Lister lister;
    std::shared_ptr<const ListingServices> services;
    QByteArray folder;
    bool showHidden = false;
    CancelFlagPtr flag;
    bool showAllSizes = false;
    SortKey sortKey = SortKey::name;
    bool sortAsc = true;
    QPointer<PaneState> pane;
    bool refresh = false;
    // The tags are read before the items are shown: a tag filter shows
    // only tagged items, and a re-list must not lose the tags it shows.
    bool tagsFirst = false;
    // Set for the start's early listing, which has no pane yet.
    std::shared_ptr<EarlyJob> early;
};

void runListing(const ListingSnapshot& s) {
    DirectoryListing listing;
    if (s.lister) listing = s.lister(s.folder, s.showHidden, [flag = s.flag] { return flag->isCancelled(); });
    if (s.flag->isCancelled()) return;
    if (listing.tagsLater && s.tagsFirst) {
        FileLister::applyTags(listing.items, FileLister::readTags(listing.items, [flag = s.flag] {
            return flag->isCancelled();
        }));
        if (s.flag->isCancelled()) return;
        listing.tagsLater = false;
    }

    if (s.showAllSizes && s.services->cachedFolderSize) {
        for (FileItem& item : listing.items) {
            if (!(item.isDir || item.isPackage) || item.isSymlink || item.isAlias) continue;
            item.setFolderSize(s.services->cachedFolderSize(pathKey(item.url), item.modified));
        }
    }
    PaneState::ListingResult r;
    r.folder = s.folder;
    r.error = listing.error;
    r.items = std::move(listing.items);
    sortListing(r.items, s.sortKey, s.sortAsc);
    r.freeSpace = s.services->freeSpaceCaption ? s.services->freeSpaceCaption(s.folder) : QString();
    if (isGone(r.error))
        r.ancestor = s.services->nearestExistingAncestor ? s.services->nearestExistingAncestor(s.folder)
                                                         : QByteArray("/");
    r.sortKey = s.sortKey;
    r.sortAsc = s.sortAsc;
    r.refresh = s.refresh;
    const bool tagsLater = listing.tagsLater && !r.error;
    // The shown items, shared with the pane's list (never detached here).
    const QList<FileItem> shown = tagsLater ? r.items : QList<FileItem>();
    if (tagsLater) r.lateTags = s.flag;
    postToMain([pane = s.pane, early = s.early, flag = s.flag, r = std::move(r)]() mutable {
        if (early) early->listingArrived(std::move(r));
        else if (pane) pane->receiveListing(std::move(r), flag);
    });
    if (!tagsLater) return;
    QHash<QByteArray, QStringList> tags = FileLister::readTags(shown, [flag = s.flag] { return flag->isCancelled(); });
    if (s.flag->isCancelled()) return;
    postToMain([pane = s.pane, early = s.early, flag = s.flag, tags = std::move(tags)]() mutable {
        if (early) early->tagsArrived(std::move(tags));
        else if (pane) pane->applyLateTags(tags, flag);
    });
}

}  // namespace

void PaneState::load(bool refresh) {
    if (isShutDown_) return;
    if (isBackgroundTab()) {
        if (!deferredLoad) {
            deferredLoad = true;
            staleWhileHidden = true;
        }
        return;
    }
    if (running && running->folder == current_) {
        relistAfter = relistAfter.value_or(running->preserveSelection) && refresh;
        return;
    }
    if (running) running->flag->cancel();
    relistAfter.reset();
    startListingJob(refresh);
}

void PaneState::startListingJob(bool refresh) {
    endLateTags();
    ListingSnapshot s;
    s.lister = lister;
    s.services = services_;
    s.folder = current_;
    BrowserState* w = owner_.data();
    s.showHidden = w ? w->showHidden() : false;
    s.flag = makeCancelFlag();
    s.showAllSizes = w ? w->viewPrefs().showAllSizes() : false;
    s.sortKey = sortKey_;
    s.sortAsc = sortAsc_;
    s.pane = this;
    s.refresh = refresh;
    s.tagsFirst = refresh || (w && w->tagFilter());
    running = Running{current_, s.flag, refresh};
    listingPool().start([s = std::move(s)] { runListing(s); });
}

void PaneState::startEarlyListing(const EarlyListingRequest& request, std::shared_ptr<const ListingServices> services) {
    dropEarlyListing();
    if (!services) return;
    auto job = std::make_shared<EarlyJob>();
    job->request = request;
    job->request.folder = standardizedFolder(request.folder);
    job->services = services;
    gEarly = job;
    const QByteArray folder = job->request.folder;

    // The watch starts with the listing, as a pane's does.
    if (services->makeWatcher) {
        auto onChange = [route = job->route, folder] {
            postToMain([route, folder] {
                if (!route->taken) {
                    route->changed = true;
                    return;
                }
                if (PaneState* p = route->pane.data(); p && p->current_ == folder) p->load(true);
            });
        };
        std::weak_ptr<EarlyJob> weak = job;
        watcherPool().start([services, folder, weak, route = job->route, onChange = std::move(onChange)]() mutable {
            std::shared_ptr<FolderWatch> made(services->makeWatcher(folder, std::move(onChange)).release());
            postToMain([weak, route, folder, made] {
                // Unwatched, a later change would go unseen: a pane that
                // asks after this lists the folder itself.
                if (!made) {
                    route->changed = true;
                    return;
                }
                if (!route->taken) {
                    auto j = weak.lock();
                    if (j && !j->dropped) j->watch = made;
                    else made->cancel();
                    return;
                }
                PaneState* p = route->pane.data();
                if (p && p->current_ == folder && !p->isShutDown_ && !p->watcher_) p->watcher_ = made;
                else made->cancel();
            });
        });
    }

    ListingSnapshot s;
    s.lister = services->lister;
    s.services = services;
    s.folder = folder;
    s.showHidden = request.showHidden;
    s.flag = job->flag;
    s.showAllSizes = request.showAllSizes;
    s.sortKey = request.sortKey;
    s.sortAsc = request.sortAsc;
    s.early = job;
    listingPool().start([s = std::move(s)] { runListing(s); });
}

void PaneState::dropEarlyListing() {
    if (auto job = std::exchange(gEarly, nullptr)) job->drop();
}

bool PaneState::hasEarlyListing() { return gEarly != nullptr; }

bool PaneState::adoptEarlyListing() {
    if (!gEarly) return false;
    std::shared_ptr<EarlyJob> job = std::exchange(gEarly, nullptr);
    BrowserState* w = owner_.data();
    const EarlyListingRequest wanted{current_, w ? w->showHidden() : false, w ? w->viewPrefs().showAllSizes() : false,
                              sortKey_, sortAsc_};
    const bool fits = job->request == wanted && !job->route->changed && services_ == job->services &&
                      !isShutDown_ && !running && !(w && w->tagFilter()) && !isBackgroundTab();
    if (!fits) {
        job->drop();
        return false;
    }
    job->route->taken = true;
    job->route->pane = this;
    endLateTags();
    relistAfter.reset();
    running = Running{current_, job->flag, false};
    if (watcher_) watcher_->cancel();
    watcher_ = std::move(job->watch);
    job->watch.reset();
    if (job->result) postToMain([job] { job->flush(); });
    return true;
}

bool PaneState::showsEmptyFolder() const {
    return search().scope() == SearchScope::folder && phase_.kind == LoadPhase::Kind::loaded && items().isEmpty() &&
           filterText_.isEmpty() && search().filters().isEmpty();
}

bool PaneState::isBackgroundTab() const {
    BrowserState* w = owner_.data();
    if (!w) return false;
    bool answer = false;
    for (const PaneSlot& slot : w->paneSlots()) {
        if (slot.shown() == this) return false;
        if (slot.contains(this)) answer = true;
    }
    return answer;
}

void PaneState::receiveListing(ListingResult result, const CancelFlagPtr& flag) {
    if (!running || running->flag != flag) return;  // stale: another listing is the running one
    running.reset();
    if (relistAfter) {
        const bool again = *relistAfter;
        relistAfter.reset();
        load(again);
        return;
    }
    applyListing(std::move(result));
}

void PaneState::applyListing(ListingResult r) {
    if (current_ != r.folder) return;
    BrowserState* w = owner_.data();

    if (!r.error) {
        endLateTags();
        lateTags = r.lateTags;
        setItems(std::move(r.items));
        if (sortKey_ != r.sortKey || sortAsc_ != r.sortAsc) resort();
        if (search_->reachesBeyondFolder()) {
            search_->refreshAfterFolderChange();
        } else if (!pendingSelection.isEmpty()) {
            setSelection(matchListedURLs(pendingSelection, items_));
            pendingSelection.clear();
        } else if (r.refresh) {
            setSelection(matchListedURLs(selection_.set(), items_));
        } else {
            setSelection({});
        }
        setFreeSpace(r.freeSpace);
        // Only a folder that could be read joins the recent folders.
        if (!r.refresh) store().recordVisit(r.folder);
        setPhase(LoadPhase::loaded());
        // The folder was deleted or moved away and one is at its path again
        // (rm -rf X && mkdir X): the old watch died with the old folder.
        if (watcher_ && watcher_->lost()) restartWatcher(true);
        cancelLoadingTimer();
        setShowLoadingIndicator(false);
        if (w && !w->paneSlots().isEmpty() && w->activePane() == this) w->preRead();
        if (afterNextLoad) {
            auto fn = std::move(afterNextLoad);
            afterNextLoad = nullptr;
            fn();
        }
        return;
    }

    if (isGone(r.error) && r.ancestor && standardizedFolder(*r.ancestor) != standardizedFolder(r.folder)) {
        if (w) {
            const QString left = folderDisplayName(r.folder);
            const QString reached = folderDisplayName(*r.ancestor);
            w->setStatus(r.error->kind == DirectoryListError::Kind::notFound
                             ? Lq("「%@」已不存在，已回到「%@」", left, reached)
                             : Lq("「%@」所在的磁盘已不可用，已回到「%@」", left, reached));
        }
        appendForward(r.folder);
        navigate(*r.ancestor);
        return;
    }

    cancelLoadingTimer();
    setShowLoadingIndicator(false);
    afterNextLoad = nullptr;
    if (r.error->kind == DirectoryListError::Kind::temporarilyUnavailable && phase_.kind == LoadPhase::Kind::loaded &&
        !items_.isEmpty()) {
        if (w)
            w->setStatus(Lq("暂时无法读取「%@」，先显示上次的内容", folderDisplayName(r.folder)));
        return;
    }
    if (!items_.isEmpty()) setItems({});
    setSelection({});
    setFreeSpace(r.freeSpace);
    setPhase(LoadPhase::failed(*r.error));
}

void PaneState::endLateTags() {
    if (!lateTags) return;
    lateTags->cancel();
    lateTags.reset();
}

void PaneState::applyLateTags(const QHash<QByteArray, QStringList>& tags, const CancelFlagPtr& flag) {
    if (!lateTags || lateTags != flag) return;  // another listing is shown, or this one's tags are in
    lateTags.reset();
    // The listing is shared with the views: copy it only when a tag arrives.
    auto differs = [&tags](const FileItem& i) {
        auto it = tags.constFind(i.url);
        return it != tags.cend() && *it != i.tags;
    };
    if (std::none_of(items_.cbegin(), items_.cend(), differs)) return;
    QList<FileItem> copy = items_;
    FileLister::applyTags(copy, tags);
    setItems(std::move(copy));
}

void PaneState::cancelLoadingTimer() {
    if (!loadingTimer_) return;
    loadingTimer_->stop();
    loadingTimer_->deleteLater();
    loadingTimer_ = nullptr;
}

void PaneState::startLoadingTimer() {
    cancelLoadingTimer();
    setShowLoadingIndicator(false);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (loadingTimer_ != timer) return;
        if (phase_.kind == LoadPhase::Kind::loading) setShowLoadingIndicator(true);
    });
    loadingTimer_ = timer;
    timer->start(200);
}

void PaneState::restartWatcher(bool relistOnceWatching) {
    if (watcher_) {
        watcher_->cancel();
        watcher_.reset();
    }
    if (!services_->makeWatcher) return;
    const QByteArray folder = current_;
    QPointer<PaneState> self(this);
    // Called on the main thread after the folder's changes have paused.
    auto onChange = [self, folder] {
        postToMain([self, folder] {
            if (self && self->current_ == folder) self->load(true);
        });
    };
    watcherPool().start([services = services_, folder, self, relistOnceWatching,
                         onChange = std::move(onChange)]() mutable {
        std::shared_ptr<FolderWatch> made(services->makeWatcher(folder, std::move(onChange)).release());
        postToMain([self, folder, made, relistOnceWatching] {
            if (!made) return;
            if (self && self->current_ == folder && !self->isShutDown_) {
                self->watcher_ = made;
                if (relistOnceWatching) self->load(true);
            } else {
                made->cancel();
            }
        });
    });
}

void PaneState::resortInBackground() {
    const long long gen = ++resortGen;
    const long long revision = itemsRevision_;
    const SortKey key = sortKey_;
    const bool asc = sortAsc_;
    QPointer<PaneState> self(this);
    backgroundPool().start([copy = items_, key, asc, self, gen, revision]() mutable {
        sortListing(copy, key, asc);
        postToMain([copy = std::move(copy), key, asc, self, gen, revision]() mutable {
            if (!self || self->resortGen != gen || self->sortKey_ != key || self->sortAsc_ != asc) return;
            if (self->itemsRevision_ != revision) {
                self->resort();
                return;
            }
            self->setItems(std::move(copy));
        });
    });
}

}  // namespace brindlex
