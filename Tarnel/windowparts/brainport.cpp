// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/brainport.h"

#include "ai/modelfiles.h"
#include "common/loctext.h"

namespace brindlex {

// Provides the one BrainPort, made on first use, which turns each readiness notice of the AI code
// into its changed() signal. Readiness comes from the hook if set, else from brainReadiness().
BrainPort& BrainPort::shared() {
    // Never deleted, so the pointer the listener captures stays valid.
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

QString BrainPort::unavailableReason() {
    return Lq("把模型文件 %@ 放进 %@，或启动 Ollama", QString::fromLatin1(LocalModelFiles::defaultModelFileName),
              QString::fromStdString(LocalModelFiles::modelsFolder().string()));
}

DatePosition BrainPort::toggledDatePosition(DatePosition current, DatePosition last) {
    if (current != DatePosition::none) return DatePosition::none;
    // With nothing remembered, turning on gives prefix: none with last none becomes prefix, and
    // any other position becomes none.
    return last == DatePosition::none ? DatePosition::prefix : last;
}

}  // namespace brindlex
