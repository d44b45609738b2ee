// SPDX-License-Identifier: GPL-3.0-or-later
// Where the guide panel goes, as pure functions. The reference window's
// rectangle (`settings`) is in screen coordinates with the origin at the top
// left, y growing downwards, as the window system gives it; `visible` is
// the usable part of the screen that holds it (or the pointer). The panel
// sits to the right of the window, tops aligned; on its left when the right
// has no room; else in the bottom-right corner, 16 points in. Without a
// window it takes that corner. Here there is no settings window to find, so
// the panel takes the corner of the screen under the pointer.
#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace brindlex {

QPointF guideCorner(const QRectF& visible, const QSizeF& panel);
QPointF guidePanelTarget(const std::optional<QRectF>& settings, const QRectF& visible, const QSizeF& panel);

// Following a moved window: the new origin, or none when the panel stays.
// It moves when the window changed and the target lies more than 40 points
// away, and at once when the window covers the panel. `last` is the window
// seen before (updated).
std::optional<QPointF> guideFollow(const std::optional<QRectF>& settings, std::optional<QRectF>& last,
                                   const QRectF& panelFrame, const QRectF& visible);

}  // namespace brindlex
