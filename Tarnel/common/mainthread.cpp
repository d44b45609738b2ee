// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/mainthread.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThreadPool>

namespace brindlex {

// Queues functions to the application object's thread and keeps the list of pools that are drained
// at exit. makeLifetimePool adds each pool under a mutex, and the first one registers the drain,
// so it runs once.
void postToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

namespace {

constexpr std::chrono::milliseconds kDrainBudget{3000};  // for all pools together

std::mutex& poolsLock() {
    static std::mutex m;
    return m;
}

std::vector<QThreadPool*>& lifetimePools() {
    static auto* pools = new std::vector<QThreadPool*>;  // outlives every static
    return *pools;
}

// Runs from the application object's destructor, before Qt's statics go.
void drainLifetimePools() {
    std::vector<QThreadPool*> pools;
    {
        std::lock_guard<std::mutex> g(poolsLock());
        // Copied so that the lock is not held during the wait.
        pools = lifetimePools();
    }
    // All queues are emptied before the first wait, so no queued job starts in a later pool
    // meanwhile.
    for (QThreadPool* p : pools) p->clear();
    const QDeadlineTimer deadline(kDrainBudget);
    // One deadline serves all pools: if the first takes 2000 ms, the next gets about 1000.
    for (QThreadPool* p : pools) p->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
}

}  // namespace

QThreadPool* makeLifetimePool(const char* name, int maxThreads) {
    auto* p = new QThreadPool;
    p->setObjectName(QString::fromLatin1(name));
    p->setMaxThreadCount(maxThreads);
    std::lock_guard<std::mutex> g(poolsLock());
    if (lifetimePools().empty()) qAddPostRoutine(drainLifetimePools);
    lifetimePools().push_back(p);
    return p;
}

}  // namespace brindlex
