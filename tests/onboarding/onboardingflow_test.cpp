// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding's step machine and the defaults it reads: one usage event
// for each way out, when the model download starts, the preview and the
// launch arguments. The download and the telemetry are fakes that record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onboarding/onboardingdefaults.h"
#include "onboarding/onboardingflow.h"
#include "platform/defaults.h"

using namespace brindlex;
using Phase = BrainViewState::Phase;

namespace {

// Runs OnboardingFlow against ports that record, and checks the functions that read the
// onboarding's defaults. The fixture's flow() wires each port to the fixture's members: fda and
// phase feed the flow, while events collects the usage events and log the other calls. Stored keys
// and launch arguments live in one shared defaults object, so SetUp clears them before each test.
// Tests set up this state, call the flow's methods and compare the two lists, whose order shows
// the order of the calls.
platform::Defaults& defaults() { return platform::Defaults::standard(); }

class Onboarding : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"onboardingCompleted", "sampleDemoRan", "hasAcceptedRename", "BrindlexOnboardingPreview",
                                "BrindlexRenderOnboarding"})
            defaults().remove(key);
        // Launch arguments win over stored values, so removing the keys alone would not give a
        // clean start.
        defaults().clearLaunchArguments();
    }
    // The next SetUp removes the stored keys, but launch arguments left behind would also reach
    // tests outside this fixture.
    void TearDown() override { defaults().clearLaunchArguments(); }

    // A flow over the recorders below.
    std::unique_ptr<OnboardingFlow> flow(OnboardingStep step = OnboardingStep::permission) {
        // The ports capture the fixture and read its members when called, so a test can change fda
        // or phase after the flow is built. The flow must not outlive the fixture.
        OnboardingFlow::Ports p;
        p.hasFDA = [this] { return fda; };
        p.ollamaUp = [] { return false; };
        p.currentBrain = [this](bool) {
            BrainViewState s;
            s.phase = phase;
            return s;
        };
        p.startDownload = [this] { log.push_back("start"); };
        p.cancelDownload = [this] { log.push_back("cancel"); };
        p.runSampleDemo = [this] { log.push_back("demo"); };
        p.send = [this](const Telemetry::Event& e) {
            // An event of another kind fails the test and is not added to the list. ASSERT can be
            // used here because the lambda returns nothing.
            ASSERT_EQ(e.kind(), Telemetry::Event::Kind::onboardingStep);
            events.push_back(e.payload().extra);
        };
        p.close = [this] { log.push_back("close"); };
        // Logs the step's numeric value; the first step is 1, so moving on to the brain step logs
        // step2.
        p.stepChanged = [this](OnboardingStep s) { log.push_back("step" + std::to_string(int(s))); };
        return std::make_unique<OnboardingFlow>(step, std::move(p));
    }
    // A missing key counts as not completed.
    bool completed() const { return defaults().boolean("onboardingCompleted").value_or(false); }

    bool fda = true;
    Phase phase = Phase::needsSetup;
    // The two lists are separate, so the order of an event relative to a port call is not checked.
    std::vector<std::string> events, log;
};

}  // namespace

TEST_F(Onboarding, EachWayOutSendsOneEventAndCompletes) {
    struct Case {
        const char* name;
        OnboardingStep step;
        bool fda;
        Phase phase;
        const char* seen;  // "sampleDemoRan" or "hasAcceptedRename" set, or null
        // A pointer to a member function lets one loop run advance, finish and runSample from the
        // table.
        void (OnboardingFlow::*action)();
        std::vector<std::string> events, log;
        bool completed;
    };
    using F = OnboardingFlow;
    // Whether a step counts as done depends on its goal and not on the button: access for step 1,
    // a ready brain for step 2, a demo or an accepted rename for step 3. Closing early therefore
    // sends step2:skip while the download is still running. The sample counts as done by itself,
    // and the sheet closes before the demo starts.
    const Case cases[] = {
        {"continue with access", OnboardingStep::permission, true, Phase::needsSetup, nullptr, &F::advance,
         {"step1:done"}, {"step2"}, false},
        {"skip without access", OnboardingStep::permission, false, Phase::needsSetup, nullptr, &F::advance,
         {"step1:skip"}, {"step2"}, false},
        {"brain ready", OnboardingStep::brain, true, Phase::ready, nullptr, &F::advance, {"step2:done"}, {"step3"}, false},
        {"brain skipped while downloading", OnboardingStep::brain, true, Phase::downloading, nullptr, &F::advance,
         {"step2:skip"}, {"step3"}, false},
        {"closed on the brain step while downloading", OnboardingStep::brain, true, Phase::downloading, nullptr,
         &F::finish, {"step2:skip"}, {"close"}, true},
        {"closed on the first step", OnboardingStep::permission, true, Phase::needsSetup, nullptr, &F::finish,
         {"step1:done"}, {"close"}, true},
        {"myself before any demo", OnboardingStep::firstWin, true, Phase::ready, nullptr, &F::finish, {"step3:skip"},
         {"close"}, true},
        {"myself after the demo", OnboardingStep::firstWin, true, Phase::ready, "sampleDemoRan", &F::finish,
         {"step3:done"}, {"close"}, true},
        {"myself after an accepted rename", OnboardingStep::firstWin, true, Phase::ready, "hasAcceptedRename", &F::finish,
         {"step3:done"}, {"close"}, true},
        {"continue on the last step", OnboardingStep::firstWin, true, Phase::needsSetup, nullptr, &F::advance,
         {"step3:skip"}, {"close"}, true},
        {"the sample", OnboardingStep::firstWin, true, Phase::ready, nullptr, &F::runSample, {"step3:done"},
         {"close", "demo"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because the cases share one test: a case that completes the onboarding
        // would otherwise leave its key set for the next one.
        SetUp();
        events.clear();
        log.clear();
        fda = c.fda;
        phase = c.phase;
        // Has to follow SetUp, which removes both of these keys.
        if (c.seen) defaults().setBool(c.seen, true);
        auto f = flow(c.step);
        ((*f).*c.action)();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(completed(), c.completed);
        EXPECT_EQ(f->exitedThroughSheet(), c.completed);
        // Once out, nothing more is sent, whatever is pressed.
        if (c.completed) {
            // Each of the three exits is tried again after the first one. The events are compared
            // and the log is not.
            f->finish();
            f->advance();
            f->runSample();
            EXPECT_EQ(events, c.events);
        }
    }
}

TEST_F(Onboarding, TheDownloadStartsOnlyFromTheCardWhileTheBrainNeedsSettingUp) {
    // Leaving the first step starts nothing: the card shows the licence first.
    auto f = flow();
    f->advance();
    EXPECT_EQ(log, (std::vector<std::string>{"step2"}));
    // A failed download is in this list as well: startDownloadIfNeeded() leaves it alone, and only
    // a retry starts it again.
    for (Phase p : {Phase::queued, Phase::downloading, Phase::verifying, Phase::ready, Phase::failed}) {
        log.clear();
        phase = p;
        f->startDownloadIfNeeded();
        EXPECT_TRUE(log.empty()) << int(p);
        // A retry always asks the download manager.
        f->retryBrain();
        // The log was still empty just before the retry, so the one start in it comes from
        // retryBrain().
        EXPECT_EQ(log, (std::vector<std::string>{"start"})) << int(p);
    }
    log.clear();
    phase = Phase::needsSetup;
    f->startDownloadIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    // Neither developer mode downloads.
    for (const char* key : {"BrindlexRenderOnboarding", "BrindlexOnboardingPreview"}) {
        log.clear();
        // Each key gets a value that its reader accepts. The phase is still needsSetup, so only
        // the key can be what holds the download back.
        defaults().setText(key, key == std::string("BrindlexOnboardingPreview") ? "downloading" : "/tmp/x");
        f->startDownloadIfNeeded();
        EXPECT_TRUE(log.empty()) << key;
        // Removed so that the other key is tested alone.
        defaults().remove(key);
    }
    f->cancelBrain();
    EXPECT_EQ(log.back(), "cancel");
}

TEST_F(Onboarding, AGrantMovesTheFirstStepOnlyWhileItIsShown) {
    auto f = flow();
    // Access is granted in the fixture by default, so the step is reported as done.
    f->continueAfterGrant();
    EXPECT_EQ(events, (std::vector<std::string>{"step1:done"}));
    EXPECT_EQ(f->step(), OnboardingStep::brain);
    // Late: the user moved on, or the onboarding was completed.
    f->continueAfterGrant();
    EXPECT_EQ(events.size(), 1u);
    // A second flow begins on the first step again and shares the recorders. Only the completed
    // key can hold it there, and the count of events stays at the one from f.
    auto g = flow();
    defaults().setBool("onboardingCompleted", true);
    g->continueAfterGrant();
    EXPECT_EQ(g->step(), OnboardingStep::permission);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Onboarding, ThePreviewFixesTheBrainAndAnythingElseIsNoOverride) {
    struct Case {
        const char* value;
        std::optional<Phase> phase;
    };
    // The match is exact and minds the case: Ready is refused, and so is queued, although the flow
    // has a phase of that name.
    const Case cases[] = {
        {"downloading", Phase::downloading}, {"failed", Phase::failed}, {"ready", Phase::ready},
        {"Ready", std::nullopt},             {"", std::nullopt},        {"queued", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        defaults().setText("BrindlexOnboardingPreview", c.value);
        const auto s = onboardingPreviewBrainState();
        // Fatal on a mismatch, because the code below reads c.phase whenever s has a value.
        ASSERT_EQ(s.has_value(), c.phase.has_value());
        EXPECT_EQ(onboardingForcedByLaunchArguments(), c.phase.has_value());
        if (!s) continue;
        EXPECT_EQ(s->phase, *c.phase);
        // The sheet shows the preview, not the download.
        EXPECT_EQ(flow()->makeState().brain, *s);
    }
    defaults().setText("BrindlexOnboardingPreview", "downloading");
    const BrainViewState d = *onboardingPreviewBrainState();
    // Agrees with the sizes below: 900 of 2105 is about 0.428, shown as 0.43.
    EXPECT_DOUBLE_EQ(d.fraction, 0.43);
    EXPECT_EQ(d.downloadedMB, 900);
    EXPECT_EQ(d.totalMB, 2105);
    EXPECT_EQ(d.etaSeconds, 170);
    EXPECT_EQ(d.source, QStringLiteral("ModelScope"));
    EXPECT_FALSE(d.modelLine);
    defaults().setText("BrindlexOnboardingPreview", "failed");
    const BrainViewState f = *onboardingPreviewBrainState();
    EXPECT_EQ(f.failure.kind, BrainFailureKind::Kind::network);
    // A failed preview keeps the amount already downloaded but has no time left to show.
    EXPECT_EQ(f.downloadedMB, 900);
    EXPECT_FALSE(f.etaSeconds);
}

TEST_F(Onboarding, TheCommandLineForcesTheOnboardingWithEitherValue) {
    EXPECT_FALSE(onboardingForcedByLaunchArguments());
    // A stored value is not the command line's.
    defaults().setBool("onboardingCompleted", false);
    EXPECT_FALSE(onboardingForcedByLaunchArguments());
    // The argument's presence forces the onboarding, whatever its value. The value still counts
    // when the key is read: YES makes completed() true although false is stored.
    for (const char* value : {"NO", "YES"}) {
        defaults().setLaunchArguments({"brindlex", "-onboardingCompleted", value});
        EXPECT_TRUE(onboardingForcedByLaunchArguments()) << value;
        EXPECT_EQ(completed(), std::string(value) == "YES");
    }
}

TEST_F(Onboarding, FirstWinAndTheRenderFolder) {
    EXPECT_FALSE(hasSeenFirstWin());
    defaults().setBool("hasAcceptedRename", true);
    EXPECT_TRUE(hasSeenFirstWin());
    // The first key is turned off again, so the next check can pass only through the demo's key.
    defaults().setBool("hasAcceptedRename", false);
    defaults().setBool("sampleDemoRan", true);
    EXPECT_TRUE(hasSeenFirstWin());
    EXPECT_FALSE(onboardingRenderDirectory());
    // An empty value counts as no folder, just like a missing key.
    defaults().setText("BrindlexRenderOnboarding", "");
    EXPECT_FALSE(onboardingRenderDirectory());
    defaults().setText("BrindlexRenderOnboarding", "/tmp/a/b");
    EXPECT_EQ(onboardingRenderDirectory(), QStringLiteral("/tmp/a/b"));
}
