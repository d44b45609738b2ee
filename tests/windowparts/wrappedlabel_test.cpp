// SPDX-License-Identifier: GPL-3.0-or-later
// WrappedLabel breaking long words: a name with no space in it, wider than
// the label, is drawn whole at the label's height for its width, selected
// and copied unchanged; a text whose words fit is drawn as before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "windowparts/wrappedlabel.h"

using namespace brindlex;

namespace {

// The ink `label` draws on its page: how far its pixels are from the
// page's ground, summed.
qint64 ink(QWidget& label) {
    const QImage image = label.grab().toImage();
    const int ground = qGray(label.parentWidget()->palette().color(QPalette::Window).rgb());
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += std::abs(qGray(image.pixel(x, y)) - ground);
    return sum;
}

struct Shown {
    QWidget page;
    WrappedLabel* label;
    Shown(const QString& text, int width, bool breaks, Qt::Alignment alignment, bool selectable) {
        page.setAutoFillBackground(true);
        label = new WrappedLabel(text, &page);
        label->setTextFormat(Qt::PlainText);
        label->setBreaksLongWords(breaks);
        label->setAlignment(alignment);
        if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setGeometry(0, 0, width, label->heightForWidth(width));
        page.resize(width, label->height());
        page.show();
    }
};

}  // namespace

TEST(WrappedLabel, ANameWiderThanTheLabelIsShownWholeAndCopiedUnchanged) {
    const QString latin = QStringLiteral("2024-05-17_Northwind_Supplies_International_Incorporated_Invoice_ACME_Trade");
    ASSERT_EQ(latin.size(), 75);
    const struct Case {
        const char* what;
        QString text;
        Qt::Alignment alignment;
    } cases[] = {
        {"a file name, centred", latin + QStringLiteral(".pdf"), Qt::AlignCenter},
        {"a file name, left", latin, Qt::AlignLeft | Qt::AlignTop},
        {"a proposed name in a sentence", QStringLiteral("建议命名：") + latin + QStringLiteral(".pdf"),
         Qt::AlignLeft | Qt::AlignVCenter},
        {"words, then the name", QStringLiteral("Suggested name: ") + latin, Qt::AlignLeft | Qt::AlignVCenter},
        {"right to left", QStringLiteral("חשבונית_") + QString(QStringLiteral("אבגדהוזחטיכלמנסעפצקרשת")).repeated(3),
         Qt::AlignCenter},
        {"a path", QStringLiteral("/home/user/Documents/") + latin + QStringLiteral("/") + latin,
         Qt::AlignLeft | Qt::AlignVCenter},
    };
    const int width = 180;
    // Drawn whole, selectable or not (QLabel draws a selectable text
    // otherwise).
    for (const Case& c : cases) {
        for (const bool selectable : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (selectable ? ", selectable" : ""));
            // All of its ink: the same text in a label wide enough for it.
            Shown wide(c.text, 4000, true, c.alignment, selectable);
            Shown narrow(c.text, width, true, c.alignment, selectable);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow.page));
            WrappedLabel& label = *narrow.label;
            EXPECT_GT(label.height(), wide.label->height()) << "it takes more lines";
            // Breaking moves glyphs only by fractions of a pixel; a cut name
            // loses more than half of its ink.
            const qint64 whole = ink(*wide.label), shown = ink(label);
            EXPECT_GE(shown, whole * 97 / 100) << "ink " << shown << " of " << whole;
            // The height is that of whole lines, stacked as QLabel stacks
            // them (lines in one font: a Han line is higher).
            if (c.text.contains(QChar(0x5efa))) continue;
            QLabel lines;
            lines.setFont(label.font());
            lines.setWordWrap(true);
            bool whole_lines = false;
            for (QString t = QStringLiteral("x"); t.size() < 60 && !whole_lines; t += QStringLiteral("\nx")) {
                lines.setText(t);
                whole_lines = lines.heightForWidth(width) == label.height();
            }
            EXPECT_TRUE(whole_lines) << "height " << label.height();
        }
    }
    // Selected by keys and by the mouse, it is copied as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown narrow(c.text, width, true, c.alignment, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow.page));
        WrappedLabel& label = *narrow.label;
        const auto copied = [&] {
            QApplication::clipboard()->clear();
            QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
            return QApplication::clipboard()->text();
        };
        label.setFocus();
        QTest::keyClick(&label, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(copied(), c.text);
        // From the first line's start to the last line's end.
        const bool rtl = c.text.isRightToLeft();
        const QPoint first(rtl ? width - 1 : 0, 2), last(rtl ? 0 : width - 1, label.height() - 2);
        QTest::mousePress(&label, Qt::LeftButton, {}, first);
        QTest::mouseMove(&label, QPoint(width / 2, label.height() / 2));
        QTest::mouseMove(&label, last);
        QTest::mouseRelease(&label, Qt::LeftButton, {}, last);
        EXPECT_EQ(copied(), c.text);
        QTest::mouseClick(&label, Qt::LeftButton, {}, first);
        EXPECT_TRUE(copied().isEmpty()) << "a click selects nothing";
    }
}

// Breaking long words changes nothing for a text whose words fit: QLabel
// measures and draws it.
TEST(WrappedLabel, ATextWhoseWordsFitIsDrawnAsWithoutBreaking) {
    const QString texts[] = {
        QStringLiteral("2024-05-01_发票.pdf"),
        QStringLiteral("This looks like Northwind Supplies International Inc to ACME Trading’s Invoice, $132"),
        QStringLiteral("这看起来是一张 Northwind 开给 ACME 的发票，金额 132 美元，开具于 05/17。"),
        QStringLiteral("PDF 文档 · 12 KB · 2024年5月17日"),
        QStringLiteral("שלום עולם, זהו טקסט"),
    };
    for (const QString& text : texts) {
        for (const int width : {120, 181, 260, 600}) {
            for (const Qt::Alignment alignment : {Qt::Alignment(Qt::AlignCenter), Qt::AlignLeft | Qt::AlignVCenter}) {
                for (const bool selectable : {false, true}) {
                    SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width) +
                                 (selectable ? ", selectable" : ""));
                    Shown before(text, width, false, alignment, selectable);
                    Shown after(text, width, true, alignment, selectable);
                    if (after.label->height() != before.label->height() ||
                        after.label->grab().toImage() != before.label->grab().toImage()) {
                        // Only where a word is wider than the width.
                        EXPECT_LT(width, before.label->QLabel::minimumSizeHint().width());
                    }
                }
            }
        }
    }
}
