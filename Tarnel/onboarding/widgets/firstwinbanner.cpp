// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/widgets/firstwinbanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "windowparts/icons.h"

namespace brindlex {

// Builds a one-row banner on a pale wash of the accent colour: a mark, a title over a caption, a
// filled button and a small close button. The constructor does all the work and keeps no pointers;
// the children belong to the banner through Qt's parent links and can be found by object name.
// Clicks are only passed on to the two callbacks, so taking the banner away is left to its owner.
FirstWinBanner::FirstWinBanner(std::function<void()> onTry, std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("firstWinBanner"));
    const QColor wash = withAlpha(accentBlue(), 0.12);
    // The selector names this object, because a bare background rule would also colour the labels
    // and buttons inside it.
    setStyleSheet(QStringLiteral("#firstWinBanner { background: rgba(%1,%2,%3,%4); }")
                      .arg(wash.red())
                      .arg(wash.green())
                      .arg(wash.blue())
                      .arg(wash.alphaF()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* sparkle = new QLabel(QStringLiteral("✦"), this);
    sparkle->setStyleSheet(QStringLiteral("color: %1;").arg(accentBlue().name()));
    row->addWidget(sparkle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(Lq("本地大脑就绪了，用示例文件看看效果？"), this);
    title->setObjectName(QStringLiteral("firstWinBanner.title"));
    title->setWordWrap(true);
    auto* detail = onboardingCaption(Lq("4 个名字看不出内容的示例文件，读内容后重新命名；只改名，Ctrl+Z 可撤销。"), this);
    detail->setObjectName(QStringLiteral("firstWinBanner.detail"));
    texts->addWidget(title);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto* tryButton = prominentButton(Lq("试试"), this);
    tryButton->setObjectName(QStringLiteral("firstWinBanner.try"));
    row->addWidget(tryButton);
    auto* close = closeButton(Lq("关闭"), this);
    close->setObjectName(QStringLiteral("firstWinBanner.dismiss"));
    row->addWidget(close);
    // Calling an empty std::function throws, so each callback is tested first; the render screens
    // pass empty ones.
    connect(tryButton, &QPushButton::clicked, this, [onTry] {
        if (onTry) onTry();
    });
    connect(close, &QToolButton::clicked, this, [onDismiss] {
        if (onDismiss) onDismiss();
    });
}

}  // namespace brindlex
