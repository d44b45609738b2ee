// SPDX-License-Identifier: GPL-3.0-or-later
// The General page's start-up section beyond its restore switch: showing the
// first-run onboarding again. It only writes "onboardingCompleted" false;
// every open main window watches the key and presents the sheet at its
// first step (a value already false changes nothing, so no sheet comes anew).
#pragma once

namespace platform {
class Defaults;
}

namespace brindlex {

class StartupSection {
public:
    explicit StartupSection(platform::Defaults& defaults) : defaults_(defaults) {}
    void showOnboardingAgain();

private:
    platform::Defaults& defaults_;
};

}  // namespace brindlex
