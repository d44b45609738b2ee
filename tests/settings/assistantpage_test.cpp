// SPDX-License-Identifier: GPL-3.0-or-later
// The "智能助手" page: the local brain's state and the one action it offers,
// run through the port's hooks, or disabled with the port's reason while the
// download is not there; its status card names the model's licence before
// any download starts; a change of the brain's state redraws, an unchanged
// one does not.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "ai/download/brainviewstate.h"
#include "settings/assistantpage.h"
#include "settings/widgets/assistantview.h"

using namespace brindlex;

namespace {

using Kind = BrainReadiness::Kind;
using Action = AssistantPage::Action;

TEST(AssistantPage, TheStateOffersOneActionThroughThePort) {
    struct Case {
        BrainReadiness readiness;
        Action action;
    };
    const Case cases[] = {
        {{Kind::ready, std::nullopt, {}}, Action::none},
        {{Kind::notReady, std::nullopt, {}}, Action::start},
        {{Kind::failed, std::nullopt, "断网"}, Action::retry},
        {{Kind::preparing, 0.4, {}}, Action::cancel},
        {{Kind::preparing, std::nullopt, {}}, Action::none},  // verifying
    };
    for (const Case& c : cases) {
        int started = 0, cancelled = 0;
        BrainReadiness now = c.readiness;
        AssistantPage::Brain brain{[&] { return now; }, [&] { ++started; }, [&] { ++cancelled; }, "把模型文件放进来"};
        AssistantPage page(brain);
        EXPECT_EQ(page.action(), c.action);
        EXPECT_EQ(page.actionEnabled(), c.action != Action::none);
        EXPECT_TRUE(page.actionReason().isEmpty());
        page.runAction();
        EXPECT_EQ(started, c.action == Action::start || c.action == Action::retry ? 1 : 0);
        EXPECT_EQ(cancelled, c.action == Action::cancel ? 1 : 0);

        // Without the download's hooks the action stays, disabled, with the reason.
        AssistantPage bare({[&] { return now; }, {}, {}, "把模型文件放进来"});
        EXPECT_EQ(bare.actionEnabled(), false);
        EXPECT_EQ(bare.actionReason(), c.action == Action::none ? QString() : QString("把模型文件放进来"));
        bare.runAction();
    }
}

// The card's state as the readiness gives it, with no download under way.
BrainViewState cardOf(const BrainReadiness& r) {
    BrainViewState v;
    using P = BrainViewState::Phase;
    v.phase = r.kind == Kind::ready ? P::ready : r.kind == Kind::failed ? P::failed : P::needsSetup;
    return v;
}

bool shown(const QWidget& view, const char* name) {
    auto* w = view.findChild<QWidget*>(name);
    return w && w->isVisibleTo(&view);
}

TEST(AssistantPage, TheCardShowsTheLicenceBeforeTheDownloadStarts) {
    BrainReadiness now{Kind::notReady, std::nullopt, {}};
    int started = 0;
    AssistantPage page({[&] { return now; }, [&] { ++started; }, [] {}, "把模型文件放进来"});
    AISettings view(page, [&] { return cardOf(now); });
    auto* button = view.findChild<QPushButton*>("brainStatus.button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QString("准备本地大脑"));
    EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(shown(view, "brainStatus.licence"));
    const QString licence = view.findChild<QLabel*>("brainStatus.licence")->text();
    EXPECT_TRUE(licence.contains("Qwen2.5-3B")) << licence.toStdString();
    EXPECT_TRUE(licence.contains("<a href=")) << licence.toStdString();
    EXPECT_EQ(started, 0) << "nothing downloads before the licence is shown";
    button->click();
    EXPECT_EQ(started, 1);
}

TEST(AssistantPage, TheViewFollowsARealChangeOnly) {
    BrainReadiness now{Kind::notReady, std::nullopt, {}};
    AssistantPage page({[&] { return now; }, {}, {}, "把模型文件放进来"});
    AISettings view(page, [&] { return cardOf(now); });
    auto* headline = view.findChild<QLabel*>("brainStatus.headline");
    auto* action = view.findChild<QPushButton*>("brainStatus.button");
    EXPECT_EQ(headline->text(), QString("本地大脑还没准备好"));
    EXPECT_FALSE(action->isHidden());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(view.findChild<QLabel*>("brainActionReason")->isHidden());
    QSignalSpy changed(&page, &AssistantPage::changed);
    page.refresh();
    EXPECT_EQ(changed.count(), 0);
    now = {Kind::ready, std::nullopt, {}};
    page.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(headline->text(), QString("本地大脑已就绪"));
    EXPECT_TRUE(action->isHidden());
    EXPECT_FALSE(shown(view, "brainStatus.licence"));
    EXPECT_TRUE(view.findChild<QLabel*>("brainActionReason")->isHidden());
}

}  // namespace
