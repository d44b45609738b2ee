// SPDX-License-Identifier: GPL-3.0-or-later
// Handing work back to the main thread from a worker. The call is posted to
// the application object, which outlives every model, so the worker never
// reads a pointer to a model that the main thread may be destroying; the
// function itself checks, on the main thread, whether what it serves is
// still there (a QPointer or a weak pointer it captured).
#pragma once

#include <functional>

namespace brindlex {

// Runs the function on the main thread later; dropped when the application
// object is gone. Any thread.
void postToMain(std::function<void()> fn);

}  // namespace brindlex
