// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding-render developer mode ("BrindlexRenderOnboarding"): the
// first-run screens drawn off-screen into PNG files at scale 2, 520 points
// wide (620 for the first-win banner, whose file name begins with "08").
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace brindlex {

// Draws `view` `width` points wide (its height as it needs when `height` is
// 0) at the scale; a null image when it cannot be drawn.
QImage renderImage(QWidget& view, int width, int height, qreal scale);
// Writes the screens into the folder; failures are skipped file by file.
// The number of files written.
int renderOnboardingScreens(const QString& folder);

}  // namespace brindlex
