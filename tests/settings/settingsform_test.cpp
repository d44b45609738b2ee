// SPDX-License-Identifier: GPL-3.0-or-later
// The settings pages' wrapping label: its height at any width is QLabel's own,
// before and after its text, margins or font change and before and after it
// becomes selectable; a caption becomes selectable when the pointer enters
// it, one that does not wrap as soon as it is shown.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "settings/widgets/settingsform.h"

using namespace brindlex;

namespace {

// The same label as plain QLabel: wrapping, with the same font, margins and flags.
int qlabelHeight(const QLabel& like, int width) {
    QLabel reference(like.text());
    reference.setWordWrap(true);
    reference.setFont(like.font());
    reference.setContentsMargins(like.contentsMargins());
    reference.setAlignment(like.alignment());
    reference.setTextInteractionFlags(like.textInteractionFlags());
    return reference.heightForWidth(width);
}

void enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST(WrappedLabel, HasQLabelsHeightAtEveryWidth) {
    const QString texts[] = {
        QString(),
        QStringLiteral("短"),
        QStringLiteral("随时一键交还，互不绑架。"),
        QStringLiteral("在 Linux 上，Brindlex 可以做默认的文件管理器：打开文件夹、其他程序的「打开所在文件夹」都交给它，随时可以交还。"),
        QStringLiteral("When VS Code, a browser, a screenshot tool and the like \"show in folder\", the file opens in Brindlex, selected."),
        QStringLiteral("averyveryverylongwordthatcannotbreakanywhereatallwhateverthewidthis and then some words"),
    };
    const int widths[] = {0, 1, 40, 120, 211, 245, 300, 424, 430, 604, 617, 618, 1000, 5000};
    for (const QString& text : texts) {
        for (const bool selectable : {false, true}) {
            SCOPED_TRACE(text.toStdString() + (selectable ? " (selectable)" : ""));
            WrappedLabel label(text);
            label.selectOnPointer();
            if (selectable) enter(&label);
            ASSERT_EQ(bool(label.textInteractionFlags() & Qt::TextSelectableByMouse), selectable);
            for (int round = 0; round < 2; ++round)  // the second round answers from what it kept
                for (const int w : widths) EXPECT_EQ(label.heightForWidth(w), qlabelHeight(label, w)) << "width " << w;
            label.setContentsMargins(0, 2, 0, 0);
            for (const int w : widths) EXPECT_EQ(label.heightForWidth(w), qlabelHeight(label, w)) << "margins, width " << w;
            QFont big = label.font();
            big.setPointSizeF(big.pointSizeF() * 1.6);
            label.setFont(big);
            for (const int w : widths) EXPECT_EQ(label.heightForWidth(w), qlabelHeight(label, w)) << "font, width " << w;
            label.setText(text + text + QStringLiteral(" 再加一句。"));
            for (const int w : widths) EXPECT_EQ(label.heightForWidth(w), qlabelHeight(label, w)) << "text, width " << w;
        }
    }
}

TEST(WrappedLabel, ACaptionIsSelectableOnceThePointerIsOverItOrWhenItDoesNotWrap) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    QLabel* wrapping = addCaption(column, QStringLiteral("随时一键交还，互不绑架。"));
    QLabel* oneLine = makeCaption(QStringLiteral("右键文件夹 → 打开方式 → Brindlex"));
    oneLine->setWordWrap(false);
    column->addWidget(oneLine);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(wrapping->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(oneLine->textInteractionFlags() & Qt::TextSelectableByMouse);
    enter(wrapping);
    EXPECT_TRUE(wrapping->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(wrapping->wordWrap());
}
