// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/dockbadge.h"

#include <algorithm>
#include <cmath>

#include "common/habits.h"
#include "platform/launcherbadge.h"

namespace brindlex {

namespace {
// The label last handed to the launcher, kept between calls so an unchanged text can be
// recognised.
std::optional<QString>& remembered() {
    static std::optional<QString> label;
    return label;
}
}  // namespace

std::optional<QString> dockBadgeText(const std::vector<FileTaskProgress>& shown) {
    if (shown.empty()) return std::nullopt;
    double bytesTotal = 0, bytesDone = 0;
    for (const auto& p : shown) {
        // Once one task has a byte total, tasks without one have no say in the result.
        if (p.bytesTotal <= 0) continue;
        bytesTotal += double(p.bytesTotal);
        bytesDone += double(std::min(p.bytesDone, p.bytesTotal));
    }
    double fraction;
    if (bytesTotal > 0) {
        // Large tasks weigh more: 30 of 100 and 50 of 300 bytes give 80 / 400, so "20%".
        fraction = bytesDone / bytesTotal;
    } else {
        double sum = 0;
        int counted = 0;
        for (const auto& p : shown) {
            if (p.itemsTotal < 1) continue;
            sum += std::min(double(p.itemsDone) / double(p.itemsTotal), 1.0);
            ++counted;
        }
        if (counted == 0) return std::nullopt;
        // Here each task weighs the same: 1 of 4 and 3 of 4 items give "50%".
        fraction = sum / counted;
    }
    // Rounded down, so 99.9 shows as "99%" and "100%" means complete; a negative fraction becomes
    // 0.
    long long percent = fraction >= 0 ? static_cast<long long>(std::floor(std::min(fraction, 1.0) * 100)) : 0;
    return QString::number(percent) + QLatin1Char('%');
}

const std::optional<QString>& dockBadgeLabel() { return remembered(); }

void updateDockBadge(const std::vector<FileTaskProgress>& shown) {
    std::optional<QString> text;
    // With the habit off the text stays absent, so a badge still on show is cleared by the
    // comparison below.
    if (habitFlag("habitDockProgress", true)) text = dockBadgeText(shown);
    if (text == remembered()) return;
    remembered() = text;
    std::optional<int> percent;
    // Drops the percent sign: "42%" becomes 42.
    if (text) percent = QStringView(*text).chopped(1).toInt();
    platform::setLauncherProgress(percent);
}

}  // namespace brindlex
