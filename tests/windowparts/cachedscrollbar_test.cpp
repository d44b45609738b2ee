// SPDX-License-Identifier: GPL-3.0-or-later
// CachedScrollBar: it shows what a plain scroll bar shows in the same state,
// also when a picture comes from its store, and the style draws a picture
// it has kept only once.
#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QPaintEvent>
#include <QTest>

#include "scrollbardraws.h"
#include "windowparts/cachedscrollbar.h"

using namespace brindlex;

namespace {

using CountingStyle = testsupport::ScrollBarDraws;

struct BarState {
    int maximum, pageStep, value;
    bool enabled = true;
};

void apply(QScrollBar& bar, const BarState& s) {
    bar.setRange(0, s.maximum);
    bar.setPageStep(s.pageStep);
    bar.setValue(s.value);
    bar.setEnabled(s.enabled);
}

}  // namespace

TEST(CachedScrollBar, ShowsWhatAPlainBarShowsInEveryState) {
    CountingStyle style;
    CachedScrollBar cached(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain}) {
        bar->setStyle(&style);
        bar->resize(14, 300);
    }
    const QList<BarState> states{
        {250, 300, 0},   {250, 300, 250}, {250, 300, 125},   {100000, 20, 0},   {100000, 20, 1},
        {100000, 20, 99999}, {100000, 20, 100000}, {50, 300, 0}, {0, 300, 0}, {250, 300, 125, false},
    };
    // Twice round: the second time the pictures of the last states come
    // from the store.
    for (int round = 0; round < 2; ++round)
        for (const BarState& s : states) {
            apply(cached, s);
            apply(plain, s);
            EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage())
                << "round " << round << ", range 0.." << s.maximum << ", value " << s.value << ", page "
                << s.pageStep << (s.enabled ? "" : ", disabled");
        }
}

TEST(CachedScrollBar, ThePicturesOfAPageGrowingAndShrinkingAreDrawnOnce) {
    CountingStyle style;
    CachedScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.resize(14, 300);
    bar.setPageStep(300);
    for (int i = 0; i < 12; ++i) {
        bar.setRange(0, i % 3 == 0 ? 200 : i % 3 == 1 ? 250 : 206);
        bar.grab();
    }
    EXPECT_EQ(style.drawn, 3);

    // Far in a long range the slider stays on the same pixels from one row
    // to the next.
    bar.setRange(0, 100000);
    bar.setPageStep(20);
    style.drawn = 0;
    for (int v = 50000; v < 50010; ++v) {
        bar.setValue(v);
        bar.grab();
    }
    EXPECT_EQ(style.drawn, 1);
}

namespace {

// Counts the paint events a widget gets.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

// A value that leaves the slider on its pixels draws nothing (a scroll of
// the view does not repaint the bar and what lies under it); one that
// moves it, or an end reached, draws the bar again as a plain bar shows it.
TEST(CachedScrollBar, AValueThatLeavesThePictureAsItIsDrawsNothing) {
    QWidget window;
    window.setGeometry(200, 200, 60, 320);  // away from the pointer
    CachedScrollBar bar(Qt::Vertical, &window);
    QScrollBar plain(Qt::Vertical, &window);
    for (QScrollBar* b : {static_cast<QScrollBar*>(&bar), &plain}) {
        b->setGeometry(b == &bar ? 0 : 30, 0, 14, 300);
        b->setRange(0, 100000);
        b->setPageStep(20);
        b->setValue(50000);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaintCount count;
    bar.installEventFilter(&count);
    bar.repaint();
    ASSERT_EQ(count.paints, 1);
    struct Step {
        int value;
        bool drawn;
    };
    for (const Step& s : {Step{50001, false}, Step{50010, false}, Step{60000, true}, Step{60001, false},
                          Step{100000, true}, Step{99999, true}, Step{0, true}}) {
        count.paints = 0;
        bar.setValue(s.value);
        plain.setValue(s.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(count.paints > 0, s.drawn) << "value " << s.value;
        EXPECT_EQ(window.grab(bar.geometry()).toImage(), window.grab(plain.geometry()).toImage())
            << "value " << s.value;
    }
}

namespace {

// Records what an item view hears from its bars.
class ListeningView : public QListView {
public:
    QStringList heard;

protected:
    void verticalScrollbarAction(int action) override {
        heard << QStringLiteral("vertical action %1").arg(action);
        QListView::verticalScrollbarAction(action);
    }
    void horizontalScrollbarAction(int action) override {
        heard << QStringLiteral("horizontal action %1").arg(action);
        QListView::horizontalScrollbarAction(action);
    }
    void verticalScrollbarValueChanged(int value) override {
        heard << QStringLiteral("vertical value %1").arg(value);
        QListView::verticalScrollbarValueChanged(value);
    }
    void horizontalScrollbarValueChanged(int value) override {
        heard << QStringLiteral("horizontal value %1").arg(value);
        QListView::horizontalScrollbarValueChanged(value);
    }
};

}  // namespace

// An item view goes on hearing its bars once they are cached ones (the
// view fetches more rows and scrolls by its own steps through them).
TEST(CachedScrollBar, AnItemViewHearsTheBarsPutInPlaceOfItsOwn) {
    ListeningView view;
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar* bar = CachedScrollBar::install(&view, orientation);
        const QString name = orientation == Qt::Vertical ? "vertical" : "horizontal";
        EXPECT_EQ(orientation == Qt::Vertical ? view.verticalScrollBar() : view.horizontalScrollBar(), bar);
        bar->setRange(0, 100);
        view.heard.clear();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_TRUE(view.heard.contains(name + " action 1")) << name.toStdString();
        EXPECT_TRUE(view.heard.contains(name + " value 1")) << name.toStdString();
    }
}
