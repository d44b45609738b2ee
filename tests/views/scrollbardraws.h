// SPDX-License-Identifier: GPL-3.0-or-later
// A style that counts the scroll bars it draws, for the views' paint tests.
#pragma once

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace vxtest {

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

}  // namespace vxtest
