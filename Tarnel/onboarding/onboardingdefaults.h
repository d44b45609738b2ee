// SPDX-License-Identifier: GPL-3.0-or-later
// The user defaults the onboarding reads: whether the user has already seen
// AI naming work, whether the command line forces the onboarding, the fixed
// local-brain state of the preview developer setting
// ("BrindlexOnboardingPreview") and the folder of the render developer
// setting ("BrindlexRenderOnboarding"). Any thread; nothing here writes.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "ai/download/brainviewstate.h"

namespace brindlex {

// "sampleDemoRan" is true, else "hasAcceptedRename" (false when absent).
bool hasSeenFirstWin();
// The same answer from the given reader of boolean defaults (a window's
// services); an empty reader has seen nothing.
bool hasSeenFirstWin(const std::function<std::optional<bool>(const QString& key)>& read);
// The command line names "onboardingCompleted" (any value), or the preview
// setting gives a state.
bool onboardingForcedByLaunchArguments();
// "downloading", "failed" or "ready", compared exactly; else none.
std::optional<BrainViewState> onboardingPreviewBrainState();
// The fixed state of one of those values (also the render mode's).
std::optional<BrainViewState> previewBrainState(const std::string& value);
// "BrindlexRenderOnboarding" when it is a non-empty text.
std::optional<QString> onboardingRenderDirectory();

}  // namespace brindlex
