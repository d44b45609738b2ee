// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of the local AI's progress: the time left of a download or an
// organise run, and the status line of a running organise. Main thread.
#pragma once

#include <optional>

#include <QString>

namespace brindlex {

// "约 N 分钟" above 59 s (minutes rounded up), else "约 N 秒" with the
// seconds rounded up to a multiple of 5, at least 5.
QString etaText(long long seconds);
// "正在整理 done / total", then " · " and the time left when it is known,
// then " · " and the note that results arrive as they are read.
QString organizeProgressText(long long done, long long total, std::optional<long long> etaSeconds);

}  // namespace brindlex
