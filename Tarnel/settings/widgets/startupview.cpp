// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/startupview.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include "common/loctext.h"
#include "settings/startupsection.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Adds the row whose button shows the onboarding again through the model and then brings a main
// window forward. The search takes the first visible QMainWindow whose title fits, so other
// top-level widgets are passed over.
QWidget* raiseFirstMainWindow() {
    static const QString product = QStringLiteral("Brindlex");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(w) || !w->isVisible()) continue;
        const QString title = w->windowTitle();
        // "Brindlex" and "Photos — Brindlex" pass; "Photos" alone is skipped.
        if (title != product && !title.endsWith(QStringLiteral(" — ") + product)) continue;
        w->raise();
        w->activateWindow();
        return w;
    }
    return nullptr;
}

QPushButton* addOnboardingAgainRow(QBoxLayout* section, StartupSection& model) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Lq("首启引导")));
    row->addStretch(1);
    auto* button = new QPushButton(Lq("重新显示首启引导"));
    button->setObjectName(QStringLiteral("showOnboardingAgain"));
    row->addWidget(button);
    section->addLayout(row);
    addCaption(section, Lq("重新走一遍「授权 → 准备本地大脑 → 看示例」三步。"));
    // The connection ends with the button, but the model is held by reference and must outlive it.
    QObject::connect(button, &QPushButton::clicked, button, [&model] {
        model.showOnboardingAgain();
        raiseFirstMainWindow();
    });
    return button;
}

}  // namespace brindlex
