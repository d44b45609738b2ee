// SPDX-License-Identifier: GPL-3.0-or-later
// FolderSizeService: tells every part of the application how big a folder
// is. A caller names a folder and the modification date it knows for it; the
// answer comes from the folder-size cache when it can, else from a walk in
// the background. Callers of the same folder and date share one walk (a
// job); a job that nobody waits for any more is cancelled; each present
// measure goes into the cache and raises `revision`.
//
// Threading: the service, its jobs and tickets belong to the main thread.
// Walks run on a low-priority pool, admitted by the service's gate; a job's
// cancellation is a CancelFlag that the walk's probe reads. Results come back
// to the main thread with a queued call. A service that goes away cancels
// its walks and waits for those already walking.
//
// A job: waiting (at the gate) -> walking -> finished (result on the main
// thread, left `jobs`, a present result stored) or abandoned (last ticket
// cancelled first: flag set, left `jobs`; a walk still waiting at the gate
// takes its place, gives it back at once without walking).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include "browser/foldersize.h"
#include "browser/records.h"
#include "common/cancelflag.h"

namespace brindlex {

class FolderSizeService;

// One measure call's claim on a job. cancel() gives the claim up (once,
// however often it is called); the caller's callback then receives absent.
class FolderSizeTicket {
public:
    void cancel();
    bool released() const { return released_; }
    bool cancelled() const { return cancelled_; }

private:
    friend class FolderSizeService;
    std::function<void()> release_;
    bool released_ = false;
    bool cancelled_ = false;
};
using FolderSizeTicketPtr = std::shared_ptr<FolderSizeTicket>;

class FolderSizeService : public QObject {
    Q_OBJECT
public:
    using Walk = std::function<std::optional<FolderMeasure>(const QByteArray& folder, const std::function<bool()>& stop)>;
    using Done = std::function<void(std::optional<FolderMeasure>)>;

    // The application's one service: the shared cache, walkFolder, a gate of two.
    static FolderSizeService& shared();
    FolderSizeService(FolderSizeCache& cache, Walk walk, int gateLimit = 2, QObject* parent = nullptr);
    ~FolderSizeService() override;

    long long revision() const { return revision_; }
    FolderSizeCache& cache() const { return cache_; }
    FolderSizeGate& gate() const { return *gate_; }
    int jobCount() const { return static_cast<int>(jobs_.size()); }

    // Measures the folder as of `modified`. On a cache hit `done` runs before
    // this returns; otherwise later on the main thread, with absent when the
    // walk failed or the ticket was cancelled (a cancelled caller hears back
    // only when its job has ended). Main thread.
    FolderSizeTicketPtr measure(const QByteArray& folder, Date modified, Done done);

signals:
    void revisionChanged();

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;
    JobPtr startJob(const QByteArray& folder, const QByteArray& key, Date modified);
    void release(const JobPtr& job, const QByteArray& key, FolderSizeTicket& ticket);
    void finish(const JobPtr& job, const QByteArray& key, std::optional<FolderMeasure> result);

    FolderSizeCache& cache_;
    Walk walk_;
    std::shared_ptr<FolderSizeGate> gate_;
    QHash<QByteArray, JobPtr> jobs_;
    long long revision_ = 0;
    struct Walking;
    std::shared_ptr<Walking> walking_;
    QList<CancelFlagPtr> started_;  // the flags of jobs whose walk may still run
};

}  // namespace brindlex
