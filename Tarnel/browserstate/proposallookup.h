// SPDX-License-Identifier: GPL-3.0-or-later
// ProposalLookup: one running BrowserState::proposal lookup. cancel() stops
// its pause (nothing is analysed then) or lets go of its analysis (which
// stays in the cache when it completes); the lookup's completion is not
// called afterwards. Main thread.
#pragma once

#include <memory>

#include <QTimer>

#include "ai/cache/scenariocache.h"

namespace brindlex {

class ProposalLookup {
public:
    void cancel() {
        cancelled_ = true;
        timer.reset();
        if (request) request->cancel();
        request.reset();
    }
    bool cancelled() const { return cancelled_; }

    std::unique_ptr<QTimer> timer;
    std::shared_ptr<ScenarioCache::Request> request;

private:
    bool cancelled_ = false;
};

}  // namespace brindlex
