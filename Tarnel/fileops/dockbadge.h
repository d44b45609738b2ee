// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher badge of file tasks: the overall progress of the tasks on
// show as a whole percentage ("42%"), set on the launcher entry only when
// the text changes and switched off by the habit "habitDockProgress".
// Main thread only.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "fileops/filetaskcontrol.h"

namespace brindlex {

// Bytes decide when any task counts bytes, else the mean of the item
// fractions; none without any total.
std::optional<QString> dockBadgeText(const std::vector<FileTaskProgress>& shown);
// Computes the text and hands a changed label to the launcher.
void updateDockBadge(const std::vector<FileTaskProgress>& shown);
// The label last set (absent: no badge).
const std::optional<QString>& dockBadgeLabel();

}  // namespace brindlex
