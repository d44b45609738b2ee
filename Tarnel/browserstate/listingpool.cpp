// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/listingpool.h"

#include <QThreadPool>

#include "common/mainthread.h"

namespace brindlex {

namespace {
// Pools that live until exit (their jobs poll their cancel flags), bounded,
// so that one dead mount cannot starve every job.
QThreadPool* makePool(const char* name, int threads) { return makeLifetimePool(name, threads); }
}  // namespace

QThreadPool& listingPool() {
    static QThreadPool* pool = [] {
        QThreadPool* p = makePool("brindlex.listing", 8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

QThreadPool& backgroundPool() {
    static QThreadPool* pool = makePool("brindlex.browser-background", 4);
    return *pool;
}

QThreadPool& watcherPool() {
    static QThreadPool* pool = makePool("brindlex.watcher-setup", 8);
    return *pool;
}

QThreadPool& networkPool() {
    static QThreadPool* pool = makePool("brindlex.netmount", 4);
    return *pool;
}

}  // namespace brindlex
