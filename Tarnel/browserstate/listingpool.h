// SPDX-License-Identifier: GPL-3.0-or-later
// The worker pools of the browser model: "brindlex.listing", shared by the
// listings of every pane of every window; the pool of short background jobs
// (re-sorts); and the pool that creates folder watchers, kept apart because
// adding a watch looks the path up and can hang on a dead network mount,
// which must not hold up the re-sorts. Results come back to the main thread
// through postToMain.
#pragma once

#include <functional>

#include <QThreadPool>

#include "common/mainthread.h"

namespace brindlex {

QThreadPool& listingPool();
QThreadPool& backgroundPool();
QThreadPool& watcherPool();
// Mounting and ejecting (blocking GIO calls and their fallbacks).
QThreadPool& networkPool();

}  // namespace brindlex
