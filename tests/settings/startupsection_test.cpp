// SPDX-License-Identifier: GPL-3.0-or-later
// The General page's start-up row: "重新显示首启引导" writes the onboarding
// flag false once (a flag already false is not written again, so no window
// presents the sheet anew) and brings the first main window to the front,
// skipping other windows.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/defaults.h"
#include "settings/startupsection.h"
#include "settings/widgets/startupview.h"

using namespace brindlex;

TEST(StartupSection, ShowingTheOnboardingAgainWritesFalseOnceAndRaisesTheFirstMainWindow) {
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.setBool("onboardingCompleted", true);
    int changes = 0;
    auto watch = defaults.observe("onboardingCompleted", [&changes] { ++changes; });

    // Two main windows and a plain one: the first main window named after the
    // program is the one raised.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Brindlex"));
    other.show();
    QMainWindow first, second;
    first.setWindowTitle(QStringLiteral("files — Brindlex"));
    second.setWindowTitle(QStringLiteral("Brindlex"));
    first.show();
    second.show();

    StartupSection model(defaults);
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    QPushButton* button = addOnboardingAgainRow(layout, model);
    EXPECT_EQ(button->text(), QStringLiteral("重新显示首启引导"));
    button->click();
    EXPECT_EQ(defaults.boolean("onboardingCompleted"), false);
    EXPECT_EQ(changes, 1);
    // Already false: nothing is written, nothing presents anew.
    button->click();
    EXPECT_EQ(changes, 1);
    QWidget* raised = raiseFirstMainWindow();
    EXPECT_TRUE(raised == &first || raised == &second);
    EXPECT_NE(raised, &other);
    first.hide();
    second.hide();
    EXPECT_EQ(raiseFirstMainWindow(), nullptr);
    defaults.remove("onboardingCompleted");
}
