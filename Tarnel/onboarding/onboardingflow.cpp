// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/onboardingflow.h"

#include <QPointer>

#include "onboarding/onboardingdefaults.h"
#include "platform/defaults.h"

namespace brindlex {

// Runs the onboarding as a small state machine: a step, an exit flag and a set of callbacks to the
// world outside. advance(), finish() and runSample() report the current step before they move on
// or close, and do nothing once the flag is set. complete() sets that flag together with the
// stored default. What the sheet shows is not cached: makeState() asks the callbacks and the
// defaults anew at each call.
bool OnboardingState::isDone(OnboardingStep s) const {
    switch (s) {
        case OnboardingStep::permission: return hasFDA;
        case OnboardingStep::brain: return brainReady();
        case OnboardingStep::firstWin: return sampleRan;
    }
    return false;
}

OnboardingFlow::OnboardingFlow(OnboardingStep step, Ports ports, QObject* parent)
    : QObject(parent), step_(step), ports_(std::move(ports)) {
    // These two callbacks are later called without a test, so they must have a value from here on.
    // The others may stay empty and are tested at each use.
    if (!ports_.currentBrain) ports_.currentBrain = [](bool up) { return BrainViewState::current(up); };
    if (!ports_.send) ports_.send = [](const Telemetry::Event& e) { Telemetry::send(e); };
}

BrainViewState OnboardingFlow::brain() const {
    if (auto preview = onboardingPreviewBrainState()) return *preview;
    return ports_.currentBrain(ports_.ollamaUp && ports_.ollamaUp());
}

OnboardingState OnboardingFlow::makeState() const {
    OnboardingState s;
    s.step = step_;
    s.hasFDA = ports_.hasFDA && ports_.hasFDA();
    s.brain = brain();
    s.sampleRan = platform::Defaults::standard().boolean("sampleDemoRan").value_or(false);
    return s;
}

OnboardingActions OnboardingFlow::actions() {
    // The actions can be kept longer than the flow lives; through the guarded pointer a late call
    // does nothing.
    QPointer<OnboardingFlow> self(this);
    auto bound = [self](void (OnboardingFlow::*fn)()) {
        return [self, fn] {
            if (self) (self->*fn)();
        };
    };
    OnboardingActions a;
    a.openFDASettings = bound(&OnboardingFlow::openFullDiskAccessGuide);
    a.advance = a.skip = bound(&OnboardingFlow::advance);
    a.startBrain = bound(&OnboardingFlow::startDownloadIfNeeded);
    a.retryBrain = bound(&OnboardingFlow::retryBrain);
    a.cancelBrain = bound(&OnboardingFlow::cancelBrain);
    a.runSample = bound(&OnboardingFlow::runSample);
    a.finish = bound(&OnboardingFlow::finish);
    return a;
}

void OnboardingFlow::setStep(OnboardingStep s) {
    if (s == step_) return;
    // The field changes before either notice goes out, so a listener that calls makeState() sees
    // the new step.
    step_ = s;
    if (ports_.stepChanged) ports_.stepChanged(s);
    emit stepChanged();
}

void OnboardingFlow::send(OnboardingStep s, bool done) { ports_.send(Telemetry::Event::onboardingStep(int(s), done)); }

void OnboardingFlow::complete() {
    // Must happen before the close callback runs, so that exitedThroughSheet() is already true
    // while the sheet goes away.
    exited_ = true;
    platform::Defaults::standard().setBool("onboardingCompleted", true);
}

void OnboardingFlow::advance() {
    if (exited_) return;
    switch (step_) {
        case OnboardingStep::permission:
            // Skip comes through here too, so the event carries the real state: without the grant,
            // step 1 is sent as not done.
            send(OnboardingStep::permission, ports_.hasFDA && ports_.hasFDA());
            // The download is not started here: the brain step's card shows
            // the model's licence first, and its button starts it.
            setStep(OnboardingStep::brain);
            return;
        case OnboardingStep::brain:
            send(OnboardingStep::brain, brainReady());
            setStep(OnboardingStep::firstWin);
            return;
        case OnboardingStep::firstWin: finish(); return;
    }
}

void OnboardingFlow::finish() {
    if (exited_) return;
    bool done = false;
    switch (step_) {
        case OnboardingStep::permission: done = ports_.hasFDA && ports_.hasFDA(); break;
        case OnboardingStep::brain: done = brainReady(); break;
        // Wider than the check mark in isDone(): an accepted rename counts here even if the sample
        // never ran.
        case OnboardingStep::firstWin: done = hasSeenFirstWin(); break;
    }
    send(step_, done);
    complete();
    if (ports_.close) ports_.close();
}

void OnboardingFlow::runSample() {
    if (exited_) return;
    send(OnboardingStep::firstWin, true);
    complete();
    // The window may go with the sheet: what is needed after is held here.
    auto demo = ports_.runSampleDemo;
    if (ports_.close) ports_.close();
    if (demo) demo();
}

void OnboardingFlow::retryBrain() {
    // No phase test here: after a failure the phase is not needsSetup, so startDownloadIfNeeded()
    // would refuse to start.
    if (ports_.startDownload) ports_.startDownload();
}

void OnboardingFlow::cancelBrain() {
    if (ports_.cancelDownload) ports_.cancelDownload();
}

void OnboardingFlow::openFullDiskAccessGuide() {
    if (!ports_.showFullDiskAccessGuide) return;
    QPointer<OnboardingFlow> self(this);
    ports_.showFullDiskAccessGuide([self] {
        if (self) self->continueAfterGrant();
    });
}

void OnboardingFlow::continueAfterGrant() {
    // A grant can arrive after the user has moved on; advancing then would leave a later step
    // unasked.
    if (exited_ || step_ != OnboardingStep::permission) return;
    // Catches an onboarding completed outside this flow, which leaves exited_ false.
    if (platform::Defaults::standard().boolean("onboardingCompleted").value_or(false)) return;
    advance();
}

void OnboardingFlow::startDownloadIfNeeded() {
    if (onboardingRenderDirectory()) return;
    if (onboardingPreviewBrainState()) return;
    if (ports_.currentBrain(ports_.ollamaUp && ports_.ollamaUp()).phase != BrainViewState::Phase::needsSetup) return;
    if (ports_.startDownload) ports_.startDownload();
}

}  // namespace brindlex
