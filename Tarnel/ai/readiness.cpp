// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/readiness.h"

#include <algorithm>
#include <cmath>

#include "ai/modelfiles.h"
#include "common/loctext.h"

namespace brindlex {

BrainReadiness brainReadiness(bool ollamaUp, const BrainReadiness& download) {
    if (ollamaUp || LocalModelFiles::modelPath()) return {BrainReadiness::Kind::ready, std::nullopt, {}};
    if (download.kind == BrainReadiness::Kind::ready) return {};  // a finished download without a file
    return download;
}

QString readinessText(const BrainReadiness& r) {
    switch (r.kind) {
        case BrainReadiness::Kind::ready: return Lq("本地大脑已就绪");
        case BrainReadiness::Kind::notReady: return Lq("本地大脑未就绪");
        case BrainReadiness::Kind::failed: return Lq("本地大脑准备失败");
        case BrainReadiness::Kind::preparing: break;
    }
    if (!r.fraction) return Lq("本地大脑准备中…");
    const double f = std::isnan(*r.fraction) ? 0.0 : std::clamp(*r.fraction, 0.0, 1.0);
    return Lq("本地大脑准备中 %lld%%…", static_cast<long long>(f * 100));
}

}  // namespace brindlex
