// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/filetaskcenter.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "common/apphooks.h"
#include "common/loctext.h"
#include "common/observed.h"
#include "fileops/dockbadge.h"

namespace brindlex {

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
    long long percent = static_cast<long long>(std::floor(std::min(std::max(fraction, 0.0), 1.0) * 100));
    if (p.itemsTotal < 2) return Lq("%@ · %lld%%", title, percent);
    long long item = std::min<long long>(p.itemsDone + 1, p.itemsTotal);
    return Lq("%@ %lld / %lld · %lld%%", title, item, static_cast<long long>(p.itemsTotal), percent);
}

QString FileTask::progressText() const { return brindlex::progressText(title_, progress_); }

FileTaskCenter& FileTaskCenter::shared() {
    static FileTaskCenter* centre = new FileTaskCenter;  // kept for the life of the process
    return *centre;
}

FileTaskCenter::FileTaskCenter() : badgeUpdater(updateDockBadge) {}

void FileTaskCenter::addHost(QObject* window) {
    hosts_.removeIf([](const QPointer<QObject>& p) { return p.isNull(); });
    if (window && !isHost(window)) hosts_.append(window);
}

void FileTaskCenter::removeHost(QObject* window) {
    hosts_.removeIf([window](const QPointer<QObject>& p) { return p.isNull() || p.data() == window; });
}

bool FileTaskCenter::isHost(const QObject* window) const {
    if (!window) return false;
    return std::any_of(hosts_.begin(), hosts_.end(), [window](const QPointer<QObject>& p) { return p.data() == window; });
}

QObject* FileTaskCenter::host(QObject* preferring) const {
    if (isHost(preferring)) return preferring;
    QObject* active = AppHooks::shared().active.data();
    if (isHost(active)) return active;
    for (const QPointer<QObject>& p : hosts_)
        if (p) return p.data();
    return preferring;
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
    std::thread([body = std::move(body), control, task, centre = this]() mutable {
        std::function<void()> finish = body(*control);
        body = nullptr;
        QMetaObject::invokeMethod(
            centre,
            [finish = std::move(finish), task = std::move(task), centre]() mutable {
                finish();
                finish = nullptr;
                centre->remove(task);
            },
            Qt::QueuedConnection);
    }).detach();
    return task;
}

void FileTaskCenter::makeVisible(const std::shared_ptr<FileTask>& task) {
    if (!tasks_.contains(task)) return;
    task->setVisible(true);
    refreshDockBadge();
}

void FileTaskCenter::remove(const FileTaskPtr& task) {
    if (tasks_.removeAll(task) > 0) emit tasksChanged();
    refreshDockBadge();
    if (tasks_.isEmpty() && !idleWaiters_.empty()) {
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
