// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/listingpool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace brindlex {

QThreadPool& listingPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives until exit; jobs poll their cancel flags
        p->setObjectName(QStringLiteral("brindlex.listing"));
        p->setMaxThreadCount(8);  // bounded, so that one dead mount cannot starve every listing
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

QThreadPool& backgroundPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("brindlex.browser-background"));
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

QThreadPool& watcherPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("brindlex.watcher-setup"));
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

void postToMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace brindlex
