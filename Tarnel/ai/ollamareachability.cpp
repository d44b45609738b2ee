// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/ollamareachability.h"

#include "ai/backendgeneration.h"

// A mutex guards one cached answer, its time and the future of a running probe. The first caller
// to find no probe running becomes the one that probes, while later callers wait on its future.
// The shared instance is created at first use and never destroyed, so it stays valid during
// process exit.
OllamaReachability& OllamaReachability::shared() {
    static OllamaReachability* r = new OllamaReachability;
    return *r;
}

OllamaReachability::OllamaReachability(Probe probe, Clock clock) : probe_(std::move(probe)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void OllamaReachability::setProbe(Probe probe) {
    std::lock_guard g(lock_);
    probe_ = std::move(probe);
}

void OllamaReachability::setClock(Clock clock) {
    std::lock_guard g(lock_);
    clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

bool OllamaReachability::reachable() const {
    std::lock_guard g(lock_);
    return reachable_;
}

void OllamaReachability::record(bool reachable) {
    bool changed = false;
    {
        std::lock_guard g(lock_);
        changed = reachable != reachable_;
        reachable_ = reachable;
        lastProbe_ = clock_();
    }
    // The bump comes after the lock is released, so code it leads to can read the answer without
    // deadlocking.
    if (changed) InferenceBackend::bump();
}

bool OllamaReachability::runProbe(std::stop_token stop, bool recordIt) {
    std::unique_lock g(lock_);
    if (running_) {
        // The future is copied under the lock, because the prober resets the member before the
        // waiters wake.
        std::shared_future<bool> waiting = *running_;
        g.unlock();
        const bool answer = waiting.get();
        if (!recordIt) return answer;
        return reachable();  // the running probe records for everyone
    }
    std::promise<bool> promise;
    running_ = promise.get_future().share();
    Probe probe = probe_;
    // The probe runs unlocked on a copy, so readers are not held up and the probe can be replaced
    // meanwhile.
    g.unlock();
    bool answer = false;
    try {
        answer = probe ? probe(stop) : false;
    } catch (...) {
        // A throwing probe counts as unreachable; letting it escape would leave the running mark
        // set.
        answer = false;
    }
    // The probe that ran records, so that waiting refreshes find it recorded.
    record(answer);
    g.lock();
    running_.reset();
    g.unlock();
    promise.set_value(answer);
    return recordIt ? reachable() : answer;
}

bool OllamaReachability::probe(std::stop_token stop) { return runProbe(stop, false); }

bool OllamaReachability::refresh(std::stop_token stop) {
    {
        std::lock_guard g(lock_);
        // An answer 14 s old is returned as it is; at 15 s a new probe starts.
        if (!running_ && lastProbe_ && clock_() - *lastProbe_ < kRefreshAfter) return reachable_;
    }
    return runProbe(stop, true);
}
