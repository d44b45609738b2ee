// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/progresstext.h"

#include <algorithm>

#include "common/loctext.h"

namespace brindlex {

// Rounds the time left up to coarse steps and places it in the organise status line; 61 s reads as
// 2 minutes.
QString etaText(long long seconds) {
    if (seconds > 59) return Lq("约 %lld 分钟", (seconds + 59) / 60);
    // 11 gives 15 / 5 * 5 = 15; 0 gives 0, which the minimum raises to 5.
    return Lq("约 %lld 秒", std::max((seconds + 4) / 5 * 5, 5LL));
}

QString organizeProgressText(long long done, long long total, std::optional<long long> etaSeconds) {
    QString text = Lq("正在整理 %lld / %lld", done, total);
    if (etaSeconds) text += QStringLiteral(" · ") + etaText(*etaSeconds);
    return text + QStringLiteral(" · ") + Lq("结果边读边出，随时可以取消，已读到的建议会保留");
}

}  // namespace brindlex
