// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-size service: jobs and tickets on the main thread, walks behind
// the gate on the low-priority pool.
#include "browser/foldersizeservice.h"

#include <condition_variable>
#include <mutex>

#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include "browser/pathkey.h"
#include "common/mainthread.h"

namespace brindlex {

namespace {

QThreadPool& walkPool() {
    static QThreadPool* pool = [] {
        // lives until exit; walks poll their cancel flags; the gate decides how many walk at once
        QThreadPool* p = makeLifetimePool("brindlex.foldersize", 8);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

}  // namespace

struct FolderSizeService::Job {
    QByteArray folder;
    Date modified;
    int refs = 0;
    bool finished = false;
    CancelFlagPtr flag = makeCancelFlag();
    struct Waiter {
        FolderSizeTicketPtr ticket;
        Done done;
    };
    QList<Waiter> waiters;
};

void FolderSizeTicket::cancel() {
    if (released_) return;
    cancelled_ = true;
    if (release_) release_();
}

FolderSizeService& FolderSizeService::shared() {
    static FolderSizeService* service = new FolderSizeService(
        FolderSizeCache::shared(), [](const QByteArray& f, const std::function<bool()>& stop) { return walkFolder(f, stop); });
    return *service;
}

FolderSizeService::FolderSizeService(FolderSizeCache& cache, Walk walk, int gateLimit, QObject* parent)
    : QObject(parent),
      cache_(cache),
      walk_(std::move(walk)),
      gate_(std::make_shared<FolderSizeGate>(gateLimit)),
      walking_(std::make_shared<Walking>()) {}

// The walks in progress, so that a service going away waits for the walks
// that already started: they run its walk function, whose captures may go
// with it.
struct FolderSizeService::Walking {
    std::mutex lock;
    std::condition_variable idle;
    int count = 0;
};

FolderSizeService::~FolderSizeService() {
    // Every job's flag is in `started_`, the flags of those still in `jobs_` too.
    for (const CancelFlagPtr& f : std::as_const(started_)) f->cancel();
    std::unique_lock<std::mutex> g(walking_->lock);
    walking_->idle.wait(g, [this] { return walking_->count == 0; });
}

FolderSizeTicketPtr FolderSizeService::measure(const QByteArray& folder, Date modified, Done done) {
    auto ticket = std::make_shared<FolderSizeTicket>();
    if (auto hit = cache_.lookup(folder, modified)) {
        ticket->released_ = true;
        if (done) done(hit);
        return ticket;
    }
    const QByteArray key = pathKey(folder);
    JobPtr job = jobs_.value(key);
    if (!job || job->modified != modified) job = startJob(folder, key, modified);
    ++job->refs;
    job->waiters.append({ticket, std::move(done)});
    std::weak_ptr<Job> weakJob = job;
    FolderSizeTicket* raw = ticket.get();
    QPointer<FolderSizeService> self(this);
    ticket->release_ = [self, weakJob, key, raw] {
        JobPtr j = weakJob.lock();
        if (self && j) self->release(j, key, *raw);
        else raw->released_ = true;
    };
    return ticket;
}

FolderSizeService::JobPtr FolderSizeService::startJob(const QByteArray& folder, const QByteArray& key, Date modified) {
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->modified = modified;
    jobs_.insert(key, job);  // a job that loses its place runs on for its own callers

    QPointer<FolderSizeService> self(this);
    std::shared_ptr<FolderSizeGate> gate = gate_;
    Walk walk = walk_;
    CancelFlagPtr flag = job->flag;
    std::shared_ptr<Walking> walking = walking_;
    // Abandoned jobs leave `jobs`; the service still cancels them when it goes.
    started_.removeIf([](const CancelFlagPtr& f) { return f.use_count() == 1; });
    started_.append(flag);
    gate->acquire([self, gate, walk, flag, folder, job, key, walking] {
        walkPool().start([self, gate, walk, flag, folder, job, key, walking] {
            std::optional<FolderMeasure> r;
            {
                std::unique_lock<std::mutex> g(walking->lock);
                ++walking->count;
            }
            if (!flag->isCancelled()) r = walk(folder, [flag] { return flag->isCancelled(); });
            if (flag->isCancelled()) r.reset();
            {
                std::unique_lock<std::mutex> g(walking->lock);
                --walking->count;
                walking->idle.notify_all();
            }
            gate->release();
            // Not posted to the service itself: it may be going away on the main thread.
            postToMain([self, job, key, r] { if (self) self->finish(job, key, r); });
        });
    });
    return job;
}

void FolderSizeService::release(const JobPtr& job, const QByteArray& key, FolderSizeTicket& ticket) {
    if (ticket.released_) return;
    ticket.released_ = true;
    --job->refs;
    if (job->refs > 0 || job->finished) return;
    // Abandoned by all its callers.
    job->flag->cancel();
    auto it = jobs_.find(key);
    if (it != jobs_.end() && it.value() == job) jobs_.erase(it);
}

void FolderSizeService::finish(const JobPtr& job, const QByteArray& key, std::optional<FolderMeasure> result) {
    job->finished = true;
    auto it = jobs_.find(key);
    if (it != jobs_.end() && it.value() == job) jobs_.erase(it);
    if (result) {
        cache_.store(job->folder, job->modified, *result);
        ++revision_;
        emit revisionChanged();
    }
    const QList<Job::Waiter> waiters = std::move(job->waiters);
    job->waiters.clear();
    for (const Job::Waiter& w : waiters) {
        const bool cancelled = w.ticket->cancelled();
        w.ticket->released_ = true;
        if (w.done) w.done(cancelled ? std::nullopt : result);
    }
}

}  // namespace brindlex
