// SPDX-License-Identifier: GPL-3.0-or-later
// A style (Fusion) that counts the scroll bars it draws, for the paint tests
// of the views and their bars.
#pragma once

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace testsupport {

class ScrollBarDraws : public QProxyStyle {
public:
    ScrollBarDraws() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ScrollBar) ++drawn;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int drawn = 0;
};

}  // namespace testsupport
