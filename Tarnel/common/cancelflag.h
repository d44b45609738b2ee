// SPDX-License-Identifier: GPL-3.0-or-later
// CancelFlag: a cancel request shared by one piece of background work (a
// folder listing, a recursive scan) and the main thread. The main thread sets
// it, the worker polls it; the flag only ever goes from false to true.
// Work is matched to its owner by the flag's identity (the shared pointer),
// never by the order in which results arrive.
#pragma once

#include <memory>
#include <mutex>

namespace brindlex {

class CancelFlag {
public:
    // Sets the flag under the lock; further calls change nothing.
    void cancel() {
        std::lock_guard<std::mutex> g(lock_);
        flag_ = true;
    }
    // Reads the flag under the lock.
    bool isCancelled() const {
        std::lock_guard<std::mutex> g(lock_);
        return flag_;
    }

private:
    mutable std::mutex lock_;
    bool flag_ = false;
};

using CancelFlagPtr = std::shared_ptr<CancelFlag>;

inline CancelFlagPtr makeCancelFlag() { return std::make_shared<CancelFlag>(); }

}  // namespace brindlex
