// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/onboardingdefaults.h"

#include "platform/defaults.h"

namespace brindlex {

// Turns stored defaults and launch arguments into the answers the onboarding needs. The overload
// without a parameter wraps the standard store in a reader and hands it to the other, so both
// follow one rule. The preview text is fetched by one function and mapped by another, and a text
// that maps to a state is enough to force the onboarding.
bool hasSeenFirstWin() {
    return hasSeenFirstWin([](const QString& key) { return platform::Defaults::standard().boolean(key.toStdString()); });
}

bool hasSeenFirstWin(const std::function<std::optional<bool>(const QString& key)>& read) {
    if (!read) return false;
    // The second key is read only when the first is absent or false.
    return read(QStringLiteral("sampleDemoRan")).value_or(false) || read(QStringLiteral("hasAcceptedRename")).value_or(false);
}

bool onboardingForcedByLaunchArguments() {
    if (platform::Defaults::standard().launchArgument("onboardingCompleted")) return true;
    return onboardingPreviewBrainState().has_value();
}

std::optional<BrainViewState> onboardingPreviewBrainState() {
    const std::optional<std::string> value = platform::Defaults::standard().text("BrindlexOnboardingPreview");
    if (!value) return std::nullopt;
    return previewBrainState(*value);
}

std::optional<BrainViewState> previewBrainState(const std::string& value) {
    using Phase = BrainViewState::Phase;
    BrainViewState s;
    if (value == "downloading") {
        s.phase = Phase::downloading;
        // Set by hand, not computed: 900 / 2105 is about 0.4276, rounded to 0.43, so change it
        // together with the two sizes.
        s.fraction = 0.43;
        s.downloadedMB = 900;
        s.totalMB = 2105;
        s.etaSeconds = 170;
        s.source = QStringLiteral("ModelScope");
    } else if (value == "failed") {
        s.phase = Phase::failed;
        s.failure.kind = BrainFailureKind::Kind::network;
        s.downloadedMB = 900;
        s.totalMB = 2105;
    } else if (value == "ready") {
        s.phase = Phase::ready;
    } else {
        return std::nullopt;
    }
    return s;
}

std::optional<QString> onboardingRenderDirectory() {
    const std::optional<std::string> folder = platform::Defaults::standard().text("BrindlexRenderOnboarding");
    if (!folder || folder->empty()) return std::nullopt;
    return QString::fromStdString(*folder);
}

}  // namespace brindlex
