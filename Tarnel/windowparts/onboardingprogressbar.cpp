// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/onboardingprogressbar.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "windowparts/icons.h"

namespace brindlex {

// Paints a pale rounded track over the whole widget and the accent bar on top. setValue keeps the
// number as given; paintEvent has barWidth limit it and turn it into pixels.
OnboardingProgressBar::OnboardingProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingProgressBar"));
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OnboardingProgressBar::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
}

int OnboardingProgressBar::barWidth(double value, int width) {
    if (!(value > 0)) return 0;  // also NaN
    // At width 120, 0.25 gives 30 and 1.7 is cut to 1.0, so 120.
    return int(std::lround(std::min(value, 1.0) * width));
}

void OnboardingProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal r = height() / 2.0;
    p.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.22 * 0.5));
    p.drawRoundedRect(QRectF(rect()), r, r);
    const int w = barWidth(value_, width());
    // A tiny value such as 0.002 of 120 rounds to 0 and leaves the track bare.
    if (w <= 0) return;
    p.setBrush(accentBlue());
    p.drawRoundedRect(QRectF(0, 0, w, height()), r, r);
}

}  // namespace brindlex
