// SPDX-License-Identifier: GPL-3.0-or-later
// Handing work back to the main thread from a worker. The call is posted to
// the application object, which outlives every model, so the worker never
// reads a pointer to a model that the main thread may be destroying; the
// function itself checks, on the main thread, whether what it serves is
// still there (a QPointer or a weak pointer it captured).
#pragma once

#include <functional>

class QThreadPool;

namespace brindlex {

// Runs the function on the main thread later; dropped when the application
// object is gone. Any thread.
void postToMain(std::function<void()> fn);

// A thread pool that lives until the process ends (its jobs poll the cancel
// flags their owners set). When the application object goes, the jobs not
// started are dropped and the running ones are waited for, a bounded time:
// a job still inside Qt while Qt's own statics are destroyed after main
// returns would crash the exit. A job stuck on a dead mount is left behind.
QThreadPool* makeLifetimePool(const char* name, int maxThreads);

}  // namespace brindlex
