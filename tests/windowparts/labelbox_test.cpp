// SPDX-License-Identifier: GPL-3.0-or-later
// LabelBox: a label in its box is placed where the same label would be
// placed in the layout itself, through a walk of texts, fonts and widths,
// and a new text that measures the same lays out nothing.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "eventcount.h"
#include "windowparts/wrappedlabel.h"

using namespace brindlex;

namespace {

// A label of one line whose text "narrow" takes two below 180 px: its size
// hints are the same for every text.
struct NarrowLabel : QLabel {
    NarrowLabel() { setWordWrap(true); }
    QSize sizeHint() const override { return {200, 20}; }
    QSize minimumSizeHint() const override { return {40, 20}; }
    int heightForWidth(int w) const override { return text() == QLatin1String("narrow") && w < 180 ? 40 : 20; }
};

// A column of a name and a line below it, the name in the layout itself or
// in a box.
struct Column {
    QWidget page;
    QLabel* name;
    QLabel* below = new WrappedLabel(QStringLiteral("below"));
    explicit Column(bool boxed, QLabel* label = new WrappedLabel) : name(label) {
        auto* rows = new QVBoxLayout(&page);
        name->setAlignment(Qt::AlignCenter);
        if (boxed)
            rows->addWidget(new LabelBox(name, &page));
        else
            rows->addWidget(name);
        rows->addWidget(below);
        rows->addStretch(1);
        page.resize(220, 400);
    }
    QRect placed(QWidget* w) const { return {w->mapTo(&page, QPoint(0, 0)), w->size()}; }
};

}  // namespace

TEST(LabelBox, PlacesItsLabelAsTheLayoutWouldAndLaysOutNothingForATextThatMeasuresTheSame) {
    Column plain(false), boxed(true);
    testsupport::EventCount requests(QEvent::LayoutRequest);  // asks to lay out the page again
    boxed.page.installEventFilter(&requests);
    for (Column* c : {&plain, &boxed}) {
        c->page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&c->page));
    }
    const QFont font = plain.name->font();
    QFont big = font;
    big.setPointSizeF(font.pointSizeF() * 1.5);
    struct Step {
        const char* what;
        std::function<void(Column&)> change;
        bool measuresTheSame;
    };
    const Step steps[] = {
        {"a name", [](Column& c) { c.name->setText(QStringLiteral("file-000001.txt")); }, false},
        {"a name of the same measure", [](Column& c) { c.name->setText(QStringLiteral("file-000002.txt")); }, true},
        {"a name on two lines",
         [](Column& c) { c.name->setText(QStringLiteral("二〇二四年第一季度报告 the quarterly report final.pdf")); }, false},
        {"one long word wider than the page",
         [](Column& c) { c.name->setText(QStringLiteral("averyveryverylongnamethatcannotbreakanywhereatall.txt")); },
         false},
        {"a narrower page", [](Column& c) { c.page.resize(180, 400); }, false},
        {"back to one line", [](Column& c) { c.name->setText(QStringLiteral("file-000003.txt")); }, false},
        {"the page as wide as before", [](Column& c) { c.page.resize(220, 400); }, false},
        {"a bigger font", [&](Column& c) { c.name->setFont(big); }, false},
        {"no name", [](Column& c) { c.name->setText(QString()); }, false},
        {"hidden, a long name, shown again",
         [](Column& c) {
             c.page.hide();
             c.name->setText(QStringLiteral("二〇二四年第一季度报告 the quarterly report final.pdf"));
             c.page.show();
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = requests.count;
        for (Column* c : {&plain, &boxed}) step.change(*c);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(boxed.placed(boxed.name), plain.placed(plain.name));
        EXPECT_EQ(boxed.placed(boxed.below), plain.placed(plain.below));
        EXPECT_EQ(boxed.page.minimumSizeHint(), plain.page.minimumSizeHint());
        EXPECT_EQ(boxed.page.heightForWidth(300), plain.page.heightForWidth(300));
        if (step.measuresTheSame) {
            EXPECT_EQ(requests.count, before) << "the page is not laid out again";
        }
    }
}

// Heights the layout keeps for widths other than the page's own are told
// again when the text changes them (the page is 198 px wide inside its
// margins, then 158).
TEST(LabelBox, ATextThatChangesTheHeightAtAnEarlierWidthIsToldToTheLayout) {
    Column plain(false, new NarrowLabel), boxed(true, new NarrowLabel);
    for (Column* c : {&plain, &boxed}) {
        c->page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&c->page));
    }
    const std::function<void(Column&)> steps[] = {
        [](Column& c) { c.name->setText(QStringLiteral("wide")); },
        [](Column& c) { c.page.resize(180, 400); },
        [](Column& c) { c.page.resize(220, 400); },
        [](Column& c) { c.name->setText(QStringLiteral("narrow")); },
        [](Column& c) { c.page.resize(180, 400); },
    };
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(++i);
        for (Column* c : {&plain, &boxed}) step(*c);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(boxed.placed(boxed.name), plain.placed(plain.name));
        EXPECT_EQ(boxed.placed(boxed.below), plain.placed(plain.below));
    }
}
