// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/widgets/renderscreens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "onboarding/onboardingdefaults.h"
#include "onboarding/widgets/firstwinbanner.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "windowparts/namingtierheader.h"

namespace brindlex {

namespace {

// Builds the onboarding pictures as pairs of a file name and a widget set to one fixed state.
// sheet makes a body with no flow behind it, so it shows just the step, grant and brain state
// passed in, and no signal redraws it later. onboardingRenderScreens collects six of these, the
// naming headers and the banner, and the caller owns the views through unique_ptr.
std::unique_ptr<QWidget> sheet(OnboardingStep step, bool hasFDA, const BrainViewState& brain) {
    // Actions that do nothing; the sample button shows as a ready brain offers it.
    OnboardingActions none;
    // setState enables the sample button when runSample holds a function, so it gets an empty
    // lambda; the other actions can stay unset.
    none.runSample = [] {};
    auto body = std::make_unique<OnboardingSheetBody>(none);
    OnboardingState s;
    s.step = step;
    s.hasFDA = hasFDA;
    s.brain = brain;
    body->setState(s);
    return body;
}

}  // namespace

std::unique_ptr<QWidget> namingTierPreview() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(QStringLiteral("namingTierPreview"));
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Window);
    view->setFixedWidth(520);
    auto* column = new QVBoxLayout(view.get());
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // This header and the one below differ in their text and third argument. Both are children of
    // view and are freed with it.
    column->addWidget(new NamingTierHeader(false, Lq("AI 读了内容，建议这样命名"), false, false, view.get()));
    auto* line = new QFrame(view.get());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addWidget(new NamingTierHeader(false, Lq("建议命名"), true, false, view.get()));
    return view;
}

// The results of previewBrainState are dereferenced untested, so the names passed must be ones it
// knows. setup keeps the default state.
std::vector<OnboardingScreen> onboardingRenderScreens() {
    // The brain states are the preview setting's.
    const BrainViewState setup, downloading = *previewBrainState("downloading"), failed = *previewBrainState("failed"),
                                ready = *previewBrainState("ready");

    std::vector<OnboardingScreen> screens;
    // The names hold Chinese characters, hence fromUtf8; a unique_ptr cannot be copied, so the
    // view is moved in.
    auto add = [&screens](const char* file, std::unique_ptr<QWidget> view) {
        screens.push_back({QString::fromUtf8(file), std::move(view)});
    };
    add("01-step1-未授权.png", sheet(OnboardingStep::permission, false, setup));
    add("02-step1-已授权.png", sheet(OnboardingStep::permission, true, setup));
    add("03-step2-下载中.png", sheet(OnboardingStep::brain, true, downloading));
    add("04-step2-失败.png", sheet(OnboardingStep::brain, true, failed));
    add("05-step2-已就绪.png", sheet(OnboardingStep::brain, true, ready));
    add("06-step3.png", sheet(OnboardingStep::firstWin, true, ready));
    add("07-基础命名标题.png", namingTierPreview());
    // The banner in a frame 620 wide, centred.
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(frame.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new FirstWinBanner({}, {}, frame.get()));
    add("08-首胜横幅.png", std::move(frame));
    return screens;
}

}  // namespace brindlex
