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
    postToMain([pane = s.pane, flag = s.flag, r = std::move(r)]() mutable {
        if (pane) pane->receiveListing(std::move(r), flag);
    });
    if (!tagsLater) return;
    QHash<QByteArray, QStringList> tags = FileLister::readTags(shown, [flag = s.flag] { return flag->isCancelled(); });
    if (s.flag->isCancelled()) return;
    postToMain([pane = s.pane, flag = s.flag, tags = std::move(tags)] {
        if (pane) pane->applyLateTags(tags, flag);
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
            setSelection(matchListedURLs(selection_, items_));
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
