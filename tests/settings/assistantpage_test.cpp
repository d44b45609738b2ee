// SPDX-License-Identifier: GPL-3.0-or-later
// The "智能助手" page: the local brain's state and the one action it offers,
// run through the port's hooks, or disabled with the port's reason while the
// download is not there; a change of the brain's state redraws, an
// unchanged one does not.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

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
        const char* title;
    };
    const Case cases[] = {
        {{Kind::ready, std::nullopt, {}}, Action::none, ""},
        {{Kind::notReady, std::nullopt, {}}, Action::start, "准备本地大脑"},
        {{Kind::failed, std::nullopt, "断网"}, Action::retry, "重试"},
        {{Kind::preparing, 0.4, {}}, Action::cancel, "取消"},
        {{Kind::preparing, std::nullopt, {}}, Action::none, ""},  // verifying
    };
    for (const Case& c : cases) {
        int started = 0, cancelled = 0;
        BrainReadiness now = c.readiness;
        AssistantPage::Brain brain{[&] { return now; }, [&] { ++started; }, [&] { ++cancelled; }, "把模型文件放进来"};
        AssistantPage page(brain);
        EXPECT_EQ(page.action(), c.action);
        EXPECT_EQ(page.actionTitle(), QString(c.title));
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

TEST(AssistantPage, TheViewFollowsARealChangeOnly) {
    BrainReadiness now{Kind::notReady, std::nullopt, {}};
    AssistantPage page({[&] { return now; }, {}, {}, "把模型文件放进来"});
    AISettings view(page);
    auto* status = view.findChild<QLabel*>("brainStatus");
    auto* action = view.findChild<QPushButton*>("brainAction");
    EXPECT_EQ(status->text(), QString("本地大脑未就绪"));
    EXPECT_FALSE(action->isHidden());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(view.findChild<QLabel*>("brainActionReason")->isHidden());
    QSignalSpy changed(&page, &AssistantPage::changed);
    page.refresh();
    EXPECT_EQ(changed.count(), 0);
    now = {Kind::ready, std::nullopt, {}};
    page.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(status->text(), QString("本地大脑已就绪"));
    EXPECT_TRUE(action->isHidden());
    EXPECT_TRUE(view.findChild<QLabel*>("brainActionReason")->isHidden());
}

}  // namespace
