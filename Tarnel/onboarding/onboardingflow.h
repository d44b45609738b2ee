// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding sheet's logic, without its widgets: the three steps, what
// the sheet shows (OnboardingState), its seven actions, when the model
// download starts, and one "onboarding_step" usage event for each way out.
// Every way out of the sheet (its buttons, its close button) completes the
// onboarding; the window completes it too when the sheet goes away otherwise
// (MainWindow's dismissal handler), and exitedThroughSheet() tells it that
// the sheet already reported. Inside the sheet the step only moves forward.
// The window owns the step: the flow reports each change through the ports.
// Main thread.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "ai/download/brainviewstate.h"
#include "common/telemetry.h"

namespace brindlex {

enum class OnboardingStep { permission = 1, brain = 2, firstWin = 3 };
inline constexpr OnboardingStep allOnboardingSteps[] = {OnboardingStep::permission, OnboardingStep::brain,
                                                        OnboardingStep::firstWin};

// What the sheet shows.
struct OnboardingState {
    OnboardingStep step = OnboardingStep::permission;
    bool hasFDA = false;
    BrainViewState brain;
    bool sampleRan = false;
    bool operator==(const OnboardingState&) const = default;

    bool brainReady() const { return brain.phase == BrainViewState::Phase::ready; }
    // The step's check mark.
    bool isDone(OnboardingStep s) const;
};

// The card's start runs startBrain (a download only while the brain needs
// setting up), its retry retryBrain (always a start).
struct OnboardingActions {
    std::function<void()> openFDASettings, advance, skip, startBrain, retryBrain, cancelBrain, runSample, finish;
};

class OnboardingFlow : public QObject {
    Q_OBJECT
public:
    struct Ports {
        std::function<bool()> hasFDA;
        std::function<bool()> ollamaUp;
        // The local brain as the card shows it (BrainViewState::current by default).
        std::function<BrainViewState(bool ollamaUp)> currentBrain;
        std::function<void()> startDownload;  // the default model
        std::function<void()> cancelDownload;
        // The sample demo in the window's active pane.
        std::function<void()> runSampleDemo;
        // The Full Disk Access guide; calls its argument after a grant.
        std::function<void(std::function<void()> then)> showFullDiskAccessGuide;
        std::function<void(const Telemetry::Event&)> send;  // Telemetry::send by default
        std::function<void()> close;                         // the window hides the sheet
        std::function<void(OnboardingStep)> stepChanged;     // the window's step
    };

    OnboardingFlow(OnboardingStep step, Ports ports, QObject* parent = nullptr);

    OnboardingStep step() const { return step_; }
    OnboardingState makeState() const;
    // The brain as shown: the preview setting first, else the current state.
    BrainViewState brain() const;
    bool brainReady() const { return brain().phase == BrainViewState::Phase::ready; }
    OnboardingActions actions();

    void advance();  // also the skip
    void finish();
    void runSample();
    void retryBrain();
    void cancelBrain();
    void openFullDiskAccessGuide();
    void continueAfterGrant();
    // Starts the default model's download while the brain needs setting up,
    // never in the render or preview developer modes.
    void startDownloadIfNeeded();

    // A button of the sheet (or its close button) completed the onboarding
    // and sent its event.
    bool exitedThroughSheet() const { return exited_; }

signals:
    void stepChanged();

private:
    void setStep(OnboardingStep s);
    void send(OnboardingStep s, bool done);
    void complete();

    OnboardingStep step_;
    Ports ports_;
    bool exited_ = false;
};

}  // namespace brindlex
