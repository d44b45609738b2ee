// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/guideplacement.h"

#include <algorithm>
#include <cmath>

namespace brindlex {

// Works out the panel's origin from rectangles alone, touching no window. guideFollow decides
// whether a shown panel must move and takes the spot from guidePanelTarget, which falls back on
// guideCorner when neither side has room. The one state is the caller's `last`, which must be kept
// between calls.
QPointF guideCorner(const QRectF& visible, const QSizeF& panel) {
    return {visible.right() - panel.width() - 16, visible.bottom() - panel.height() - 16};
}

QPointF guidePanelTarget(const std::optional<QRectF>& settings, const QRectF& visible, const QSizeF& panel) {
    if (!settings) return guideCorner(visible, panel);
    const QRectF& r = *settings;
    double y = r.top();
    y = std::max(y, visible.top() + 8);
    y = std::min(y, visible.bottom() - panel.height() - 8);
    double x = r.right() + 16;
    // On a screen 1440 wide with a 360 panel, a window ending at 1064 gives x = 1080 and just
    // fits; at 1065 the left is tried.
    if (x + panel.width() <= visible.right()) return {x, y};
    x = r.left() - 16 - panel.width();
    if (x >= visible.left()) return {x, y};
    return guideCorner(visible, panel);
}

std::optional<QPointF> guideFollow(const std::optional<QRectF>& settings, std::optional<QRectF>& last,
                                   const QRectF& panelFrame, const QRectF& visible) {
    if (!settings) return std::nullopt;
    const bool unchanged = last && *last == *settings;
    last = settings;
    const QPointF target = guidePanelTarget(settings, visible, panelFrame.size());
    const QRectF& r = *settings;
    const bool overlaps = panelFrame.left() < r.right() && r.left() < panelFrame.right() &&
                          panelFrame.top() < r.bottom() && r.top() < panelFrame.bottom();
    if (!overlaps) {
        if (unchanged) return std::nullopt;
        // Measured from the panel's present place, so small window moves add up until they pass
        // 40.
        const QPointF d = target - panelFrame.topLeft();
        if (std::hypot(d.x(), d.y()) <= 40) return std::nullopt;
    }
    return target;
}

}  // namespace brindlex
