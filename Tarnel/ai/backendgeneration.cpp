// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/backendgeneration.h"

namespace InferenceBackend {

namespace {

// One process-wide number and one flag per recogniser run, each behind its own mutex, so that a
// change made on one thread is seen whole by a reader on another.
struct Counter {
    std::mutex lock;
    std::uint64_t value = 0;
};

Counter& counter() {
    // Built on first use, which C++ does once even when several threads arrive together.
    static Counter c;
    return c;
}

}  // namespace

std::uint64_t generation() {
    Counter& c = counter();
    std::lock_guard guard(c.lock);
    return c.value;
}

void bump() {
    Counter& c = counter();
    std::lock_guard guard(c.lock);
    ++c.value;
}

}  // namespace InferenceBackend

void ModelSlotProbe::markMissed() {
    std::lock_guard guard(lock_);
    missed_ = true;
}

bool ModelSlotProbe::missed() const {
    std::lock_guard guard(lock_);
    return missed_;
}

void ModelSlotProbe::markMissed(const std::shared_ptr<ModelSlotProbe>& probe) {
    if (probe) probe->markMissed();
}
