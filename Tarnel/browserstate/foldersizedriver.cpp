// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-size driver of a file table.
#include "browserstate/foldersizedriver.h"

#include <charconv>

#include "browser/pathkey.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "platform/volumes.h"

namespace brindlex {

// Turns the folders listed in a pane into measurement requests and feeds the answers back in
// groups. requestSizes() picks candidates that have no size and were not asked for yet, puts the
// visible ones first and hands them to pump() as one Batch. An answer to a live batch goes through
// record() into pending_, and flush() writes that to the pane, on a timer or once the batch is
// done. Moving to another folder or turning showAll off goes through reset(), which cancels the
// batches and clears what was remembered.
bool isSizeCandidate(const FileItem& item) { return (item.isDir || item.isPackage) && !item.isSymlink && !item.isAlias; }

QByteArray sizeRequestKey(const QByteArray& url, Date modified) {
    const double seconds = std::chrono::duration<double>(modified.time_since_epoch()).count();
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, seconds);
    // A date 1.5 seconds after the epoch ends the key in "|1.5"; a changed date gives a new key,
    // so the folder is asked for again even after a failure.
    return pathKey(url) + '|' + QByteArray(text, static_cast<qsizetype>(r.ptr - text));
}

// One run over a list of folders, at most `width` of them measured at once.
struct FolderSizeDriver::Batch {
    struct Pair {
        QByteArray url;
        Date modified;
    };
    QList<Pair> pairs;
    int next = 0;
    int running = 0;
    bool cancelled = false;
    bool pumping = false;  // answers that arrive inside pump() do not pump again
    QList<FolderSizeTicketPtr> tickets;

    void cancel() {
        cancelled = true;
        // Iterates over a copy because an answer arriving during cancel() removes its ticket from
        // tickets.
        const QList<FolderSizeTicketPtr> all = tickets;
        for (const FolderSizeTicketPtr& t : all) t->cancel();
    }
};

FolderSizeDriver::FolderSizeDriver(FolderSizeService* service)
    : service_(service ? *service : FolderSizeService::shared()) {
    isLocal = [](const QByteArray& folder) -> std::optional<bool> {
        return !platform::isNetworkPath(platform::readMountTable(), std::filesystem::path(folder.toStdString()));
    };
}

FolderSizeDriver::~FolderSizeDriver() {
    *alive_ = false;
    reset();
}

int FolderSizeDriver::inFlight() const {
    int n = 0;
    for (const auto& b : batches_) n += b->running;
    return n;
}

void FolderSizeDriver::requestSizes(PaneState* pane, bool showAll, bool onNetwork, const QList<QByteArray>& visible) {
    if (!pane) return;
    const QByteArray key = pathKey(pane->current());
    if (!showAll) {
        reset();
        pane->clearFolderSizes();
        return;
    }
    if (!onNetwork && isLocal) {
        if (isLocal(pane->current()) == false) {
            // Sizes the pane already holds stay, unlike in the showAll branch above.
            reset();
            return;
        }
    }
    if (!folderKey_ || *folderKey_ != key) {
        reset();
        // Set after reset(), which clears the key.
        folderKey_ = key;
    }
    // Items listed again have lost their failure mark; it is put back from failed_ without
    // measuring again.
    if (!failed_.isEmpty()) {
        FolderSizeResults marks;
        for (const FileItem& item : pane->items())
            if (isSizeCandidate(item) && !item.folderSize() && failed_.contains(sizeRequestKey(item.url, item.modified)))
                marks.insert(pathKey(item.url), {item.modified, std::nullopt});
        pane->applyFolderSizes(marks);
    }
    QList<const FileItem*> candidates;
    for (const FileItem& item : pane->items())
        if (isSizeCandidate(item) && !item.folderSize() && !requested_.contains(sizeRequestKey(item.url, item.modified)))
            candidates.append(&item);
    if (candidates.isEmpty()) return;

    QList<const FileItem*> order;
    if (!visible.isEmpty()) {
        QSet<QByteArray> shown;
        for (const QByteArray& u : visible) shown.insert(pathKey(u));
        QList<const FileItem*> rest;
        for (const FileItem* i : candidates) (shown.contains(pathKey(i->url)) ? order : rest).append(i);
        order += rest;
    } else {
        order = candidates;
    }
    auto batch = std::make_shared<Batch>();
    for (const FileItem* i : order) {
        requested_.insert(sizeRequestKey(i->url, i->modified));
        batch->pairs.append({i->url, i->modified});
    }
    flushPane_ = pane;
    batches_.append(batch);
    pump(batch);
}

void FolderSizeDriver::pump(const std::shared_ptr<Batch>& batch) {
    std::weak_ptr<bool> alive = alive_;
    batch->pumping = true;
    // With width 3 and five folders, three start now and the fourth once one of them has answered.
    while (!batch->cancelled && batch->running < width && batch->next < batch->pairs.size()) {
        const Batch::Pair pair = batch->pairs[batch->next++];
        ++batch->running;
        auto slot = std::make_shared<FolderSizeTicketPtr>();
        std::weak_ptr<Batch> weakBatch = batch;
        FolderSizeTicketPtr t = service_.measure(
            pair.url, pair.modified, [this, alive, weakBatch, pair, slot](std::optional<FolderMeasure> m) {
                auto b = weakBatch.lock();
                if (!b) return;
                --b->running;
                if (*slot) b->tickets.removeOne(*slot);
                auto a = alive.lock();
                // Checked before any member is touched, since the driver may be gone by the time
                // the answer comes.
                if (b->cancelled || !a || !*a) return;
                record(pair.url, pair.modified, m);
                if (!b->pumping) pump(b);
            });
        // An answer given inside measure() finds the slot empty and removes nothing, so a ticket
        // already released must not be stored.
        if (!t->released()) {
            *slot = t;
            batch->tickets.append(t);
        }
    }
    batch->pumping = false;
    if (!batch->cancelled && batch->running == 0 && batch->next >= batch->pairs.size()) {
        batches_.removeOne(batch);
        flush();
    }
}

void FolderSizeDriver::record(const QByteArray& url, Date modified, std::optional<FolderMeasure> measure) {
    pending_.insert(pathKey(url), {modified, measure});
    if (!measure) failed_.insert(sizeRequestKey(url, modified));
    // Only the first result starts the timer: with 150 ms, results at 0, 100 and 140 ms are
    // written together at 150.
    if (!flushTimer_) {
        flushTimer_ = std::make_unique<QTimer>();
        flushTimer_->setSingleShot(true);
        QObject::connect(flushTimer_.get(), &QTimer::timeout, [this] { flush(); });
        flushTimer_->start(flushDelayMs);
    }
}

void FolderSizeDriver::flush() {
    if (flushTimer_) {
        flushTimer_->stop();
        // flush() may be running from this timer's own timeout signal, so the timer is deleted
        // later, not here.
        flushTimer_.release()->deleteLater();
    }
    FolderSizeResults taken;
    // Emptied before the pane is updated, so results recorded meanwhile wait for the next flush.
    taken.swap(pending_);
    if (!taken.isEmpty() && flushPane_) flushPane_->applyFolderSizes(taken);
}

void FolderSizeDriver::reset() {
    const auto all = batches_;
    batches_.clear();
    for (const auto& b : all) b->cancel();
    if (flushTimer_) {
        flushTimer_->stop();
        flushTimer_.release()->deleteLater();
    }
    pending_.clear();
    requested_.clear();
    failed_.clear();
    folderKey_.reset();
}

}  // namespace brindlex
