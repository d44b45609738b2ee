// SPDX-License-Identifier: GPL-3.0-or-later
// fadedWhenDisabled: the normal pixmaps are the source's, the disabled ones
// the same at 30% opacity, at the listed sizes and between them, and the
// icon paints nothing until something asks for its pixels.
#include <gtest/gtest.h>

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "windowparts/icons.h"

using namespace brindlex;

namespace {

// A source that counts the pixmaps asked of it: opaque red at any size.
class CountingEngine final : public QIconEngine {
public:
    explicit CountingEngine(int* asked) : asked_(asked) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->fillRect(rect, Qt::red);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        ++*asked_;
        QPixmap pm(size);
        pm.fill(Qt::red);
        return pm;
    }
    QIconEngine* clone() const override { return new CountingEngine(asked_); }

private:
    int* asked_;
};

int alphaAt(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(2, 2).alpha(); }

}  // namespace

TEST(FadedWhenDisabled, PaintsOnFirstUseAndFadesOnlyTheDisabledForm) {
    int asked = 0;
    const QIcon faded = fadedWhenDisabled(QIcon(new CountingEngine(&asked)));
    EXPECT_FALSE(faded.isNull());
    EXPECT_EQ(asked, 0) << "made, not yet painted";
    struct Case {
        int side;
        int width;  // of the pixmap it gives
    } const cases[] = {{16, 16}, {24, 24}, {48, 48}, {20, 20}, {64, 48}};
    for (const Case& c : cases) {
        const QPixmap normal = faded.pixmap(QSize(c.side, c.side), 1.0, QIcon::Normal);
        const QPixmap disabled = faded.pixmap(QSize(c.side, c.side), 1.0, QIcon::Disabled);
        EXPECT_EQ(normal.width(), c.width) << c.side;
        EXPECT_EQ(disabled.width(), c.width) << c.side;
        EXPECT_EQ(faded.actualSize(QSize(c.side, c.side)).width(), c.width) << c.side;
        EXPECT_EQ(alphaAt(normal), 255) << c.side;
        EXPECT_NEAR(alphaAt(disabled), 77, 2) << c.side;
    }
    // Copies share what was painted: the five sizes once.
    const int once = asked;
    const QIcon copy = faded;
    (void)copy.pixmap(QSize(16, 16), 1.0, QIcon::Disabled);
    EXPECT_EQ(asked, once);
    EXPECT_TRUE(fadedWhenDisabled(QIcon()).isNull());
}
