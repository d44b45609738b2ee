// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/filetaskcenter.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include "common/apphooks.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "common/observed.h"
#include "fileops/dockbadge.h"

namespace brindlex {

// Runs file work on pool threads and brings its results back to the main thread. The private start
// lists a task, hooks up its progress, arms the timer that shows it and queues the worker. The
// worker produces a finishing step, which the main thread runs before remove takes the task off
// the list and wakes the idle waiters. Progress text and the badge read the snapshot stored in the
// task, not the control, so they need no lock.
FileTask::FileTask(QString title, FileTaskControlPtr control)
    : id_(QUuid::createUuid()), title_(std::move(title)), control_(std::move(control)) {}

void FileTask::setProgress(const FileTaskProgress& p) {
    assignAndNotify(this, progress_, p, &FileTask::progressChanged);
}

void FileTask::setVisible(bool v) { assignAndNotify(this, visible_, v, &FileTask::visibleChanged); }

void FileTask::setCancelling(bool v) { assignAndNotify(this, cancelling_, v, &FileTask::cancellingChanged); }

void FileTask::cancel() {
    setCancelling(true);
    control_->cancel();
}

QString progressText(const QString& title, const FileTaskProgress& p) {
    double fraction;
    if (p.bytesTotal >= 1)
        fraction = double(p.bytesDone) / double(p.bytesTotal);
    else if (p.itemsTotal >= 1)
        fraction = double(p.itemsDone) / double(p.itemsTotal);
    else
        return title;
    // Rounded down, so 999 of 1000 bytes reads 99% and 100% appears only once the total is
    // reached; the clamp covers counts that overrun it.
    long long percent = static_cast<long long>(std::floor(std::min(std::max(fraction, 0.0), 1.0) * 100));
    if (p.itemsTotal < 2) return Lq("%@ · %lld%%", title, percent);
    // The item in hand is one past those done: 2 done of 10 gives 3 / 10, while 10 done stays at
    // 10 / 10.
    long long item = std::min<long long>(p.itemsDone + 1, p.itemsTotal);
    return Lq("%@ %lld / %lld · %lld%%", title, item, static_cast<long long>(p.itemsTotal), percent);
}

QString FileTask::progressText() const { return brindlex::progressText(title_, progress_); }

FileTaskCenter& FileTaskCenter::shared() {
    static FileTaskCenter* centre = new FileTaskCenter;  // kept for the life of the process
    return *centre;
}

namespace {

std::vector<FileTaskCenter*>& liveCentres() {
    static auto* all = new std::vector<FileTaskCenter*>;  // outlives every static
    return *all;
}

// Runs as the application object goes, before the pools drain (routines
// run in the reverse order of their addition): a cancelled task ends sooner.
void cancelEveryTask() {
    for (FileTaskCenter* c : liveCentres()) c->cancelAll();
}

}  // namespace

FileTaskCenter::FileTaskCenter() : badgeUpdater(updateDockBadge) { liveCentres().push_back(this); }

// The exit routine walks the raw pointers in this list, so a centre must leave it before it is
// gone.
FileTaskCenter::~FileTaskCenter() { std::erase(liveCentres(), this); }

void FileTaskCenter::addHost(const TaskHostPtr& host) {
    std::erase_if(hosts_, [](const std::weak_ptr<TaskHost>& h) { return h.expired(); });
    if (host && !isHost(host.get())) hosts_.push_back(host);
}

void FileTaskCenter::removeHost(const TaskHost* host) {
    std::erase_if(hosts_, [host](const std::weak_ptr<TaskHost>& h) {
        auto p = h.lock();
        return !p || p.get() == host;
    });
}

bool FileTaskCenter::isHost(const TaskHost* host) const {
    if (!host) return false;
    return std::any_of(hosts_.begin(), hosts_.end(), [host](const std::weak_ptr<TaskHost>& h) {
        auto p = h.lock();
        return p && p.get() == host && p->present();
    });
}

TaskHostPtr FileTaskCenter::host(const TaskHostPtr& preferring) const {
    if (isHost(preferring.get())) return preferring;
    // Two passes over the hosts, so an active window wins even when a merely present one was
    // registered before it.
    for (const std::weak_ptr<TaskHost>& h : hosts_)
        if (auto p = h.lock(); p && p->present() && p->isActive()) return p;
    for (const std::weak_ptr<TaskHost>& h : hosts_)
        if (auto p = h.lock(); p && p->present()) return p;
    return preferring;
}

QThreadPool& FileTaskCenter::pool() {
    // Enough threads that no task waits for another in practice.
    static QThreadPool* pool = [] {
        QThreadPool* p = makeLifetimePool("brindlex.filetasks", 256);
        // Added once, after the pool is made: with the order swapped, the drain would wait for
        // workers that had not yet been told to stop.
        qAddPostRoutine(cancelEveryTask);
        return p;
    }();
    return *pool;
}

void FileTaskCenter::cancelAll() {
    for (const FileTaskPtr& t : tasks_) t->control()->cancel();
}

void FileTaskCenter::noteFailures(const std::vector<FileFailure>& failures) {
    if (quitFailures) quitFailures->insert(quitFailures->end(), failures.begin(), failures.end());
}

FileTaskPtr FileTaskCenter::start(const QString& title, std::function<std::function<void()>(FileTaskControl&)> body) {
    FileTaskControlPtr control = FileTaskControl::make();
    auto task = std::make_shared<FileTask>(title, control);
    tasks_.append(task);
    emit tasksChanged();

    std::weak_ptr<FileTask> weakTask = task;
    QPointer<FileTaskCenter> weakCentre = this;
    // The control holds this hook and the task holds the control, so a strong task pointer here
    // would close a cycle and neither would be freed.
    control->setOnProgress([weakTask, weakCentre](const FileTaskProgress& p) {
        if (auto t = weakTask.lock()) t->setProgress(p);
        if (weakCentre) weakCentre->refreshDockBadge();
    });
    QTimer::singleShot(500, this, [weakTask, weakCentre] {
        auto t = weakTask.lock();
        if (t && weakCentre) weakCentre->makeVisible(t);
    });

    // The worker keeps everything it needs and hands it on, whole, to the
    // step it posts, so the last reference always goes on the main thread.
    // A step posted after the application object went is dropped with it.
    auto job = std::make_shared<std::function<std::function<void()>(FileTaskControl&)>>(std::move(body));
    QPointer<FileTaskCenter> weakSelf = this;
    pool().start([job, control, task, weakSelf]() mutable {
        auto finish = std::make_shared<std::function<void()>>((*job)(*control));
        *job = nullptr;
        // The task is moved, not copied, so the worker's lambda keeps no reference that could
        // outlive the main thread's.
        postToMain([finish, task = std::move(task), weakSelf]() mutable {
            (*finish)();
            *finish = nullptr;
            // Comes after the completion, so idle waiters find its results in place; the centre
            // itself may have gone by then.
            if (weakSelf) weakSelf->remove(task);
        });
    });
    return task;
}

void FileTaskCenter::makeVisible(const std::shared_ptr<FileTask>& task) {
    // A task that ended within the half second may still be held by its caller; being off the
    // list, it must not be shown.
    if (!tasks_.contains(task)) return;
    task->setVisible(true);
    refreshDockBadge();
}

void FileTaskCenter::remove(const FileTaskPtr& task) {
    if (tasks_.removeAll(task) > 0) emit tasksChanged();
    refreshDockBadge();
    if (tasks_.isEmpty() && !idleWaiters_.empty()) {
        // Swapped out before the calls: a waiter may add another waiter, which then goes to the
        // fresh list and waits for the next time.
        std::vector<std::function<void()>> waiters;
        waiters.swap(idleWaiters_);
        for (auto& w : waiters) w();
    }
}

void FileTaskCenter::refreshDockBadge() {
    std::vector<FileTaskProgress> shown;
    for (const FileTaskPtr& t : tasks_)
        if (t->visible()) shown.push_back(t->progress());
    if (badgeUpdater) badgeUpdater(shown);
}

}  // namespace brindlex
