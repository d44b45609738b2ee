// The worker pools of the browser model: "brindlex.listing", shared by the
// listings of every pane of every window, and the pool of short background
// jobs (re-sorts, watcher creation). Results come back to the main thread
// through postToMain.
#pragma once

#include <functional>

#include <QThreadPool>

namespace brindlex {



QThreadPool& listingPool();
QThreadPool& backgroundPool();
// Runs the function on the main thread later; dropped when the application
// object is gone.
void postToMain(std::function<void()> fn);

}  // namespace brindlex
