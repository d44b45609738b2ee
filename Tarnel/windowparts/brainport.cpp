// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/brainport.h"

#include "common/loctext.h"

namespace brindlex {

BrainPort& BrainPort::shared() {
    static BrainPort* port = [] {
        auto* made = new BrainPort;
        setBrainReadinessListener([made] { made->notifyChanged(); });
        return made;
    }();
    return *port;
}

BrainReadiness BrainPort::readiness(bool ollamaUp) const {
    if (readinessOf) return readinessOf(ollamaUp);
    return brainReadiness(ollamaUp);
}

QString BrainPort::unavailableReason() { return Lq("本地大脑的下载与命名模板尚未安装"); }

DatePosition BrainPort::toggledDatePosition(DatePosition current, DatePosition last) {
    if (current != DatePosition::none) return DatePosition::none;
    return last == DatePosition::none ? DatePosition::prefix : last;
}

}  // namespace brindlex
