// SPDX-License-Identifier: GPL-3.0-or-later
// How often a long job reports its progress: the first report always, then
// whenever the fraction grew by a step or an interval passed, and the last.
// Standard C++, a value each job keeps for itself.
#pragma once

#include <chrono>

namespace brindlex {

struct ProgressThrottle {
    double lastFraction = -1.0;
    std::chrono::steady_clock::time_point lastAt{};  // the distant past

    // True (and the state moves on) when this step is to be reported.
    bool shouldReport(double fraction, bool last, std::chrono::steady_clock::time_point now, double step = 0.005,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(1000)) {
        if (!last && fraction - lastFraction < step && now - lastAt < interval) return false;
        lastFraction = fraction;
        lastAt = now;
        return true;
    }
};

}  // namespace brindlex
