// SPDX-License-Identifier: GPL-3.0-or-later
// OnboardingProgressBar: a thin progress bar, the full width offered and 6
// points high: a pale track and over it the accent-coloured bar, as wide as
// the value (a fraction, limited to 0 to 1) of the width. Drawn by the local
// brain's card and the onboarding.
#pragma once

#include <QWidget>

namespace brindlex {

class OnboardingProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingProgressBar(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    // The bar's width within `width`.
    static int barWidth(double value, int width);

    QSize sizeHint() const override { return {120, 6}; }
    QSize minimumSizeHint() const override { return {0, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

}  // namespace brindlex
