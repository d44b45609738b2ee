// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/startupsection.h"

#include "platform/defaults.h"

namespace brindlex {

// Clears the completed flag in the given defaults and presents nothing itself.
void StartupSection::showOnboardingAgain() { defaults_.setBool("onboardingCompleted", false); }

}  // namespace brindlex
