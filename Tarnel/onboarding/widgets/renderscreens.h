// SPDX-License-Identifier: GPL-3.0-or-later
// The eight screens of the render developer mode ("BrindlexRenderOnboarding"),
// in their order: the sheet in six states, the naming header in its two
// sizes, the first-win banner. Every action does nothing. Each call makes
// new views.
#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QWidget>

namespace brindlex {

struct OnboardingScreen {
    QString file;
    std::unique_ptr<QWidget> view;
};

std::vector<OnboardingScreen> onboardingRenderScreens();
// Both naming headers as the render mode shows them.
std::unique_ptr<QWidget> namingTierPreview();

}  // namespace brindlex
