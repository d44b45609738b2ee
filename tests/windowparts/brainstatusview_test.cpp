// SPDX-License-Identifier: GPL-3.0-or-later
// The status card and banner of the local brain in each phase: which parts
// show, the button's label and action; a picture of each for the eye.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "brindlex/loc.h"
#include "windowparts/brainstatusview.h"

using namespace brindlex;
using Phase = BrainViewState::Phase;

namespace {

// Finds the child by its object name and asks whether it would show if the view did, so the answer
// does not depend on the window being on screen. A missing child counts as not shown.
bool shown(QWidget* view, const char* name) {
    auto* w = view->findChild<QWidget*>(QLatin1String(name));
    return w && w->isVisibleTo(view);
}

}  // namespace

// Runs each state through both styles with a new view each time, so nothing carries over from one
// phase to the next. The expected values hold for both styles, except the note.
TEST(BrainStatusView, PhasesInBothStyles) {
    Loc::shared().installForRendering("zh-Hans");
    struct Case {
        const char* name;
        BrainViewState state;
        const char* button;  // empty: none
        const char* pressed;
        bool licence, note;
    };
    // setup keeps its default values, so the first row tests the state a view gets before anything
    // is known.
    BrainViewState setup, queued, downloading, verifying, ready, failed;
    queued.phase = Phase::queued;
    downloading.phase = Phase::downloading;
    downloading.fraction = 0.58;
    downloading.downloadedMB = 1234;
    downloading.totalMB = 2104;
    downloading.etaSeconds = 95;
    downloading.source = "Hugging Face";
    verifying.phase = Phase::verifying;
    ready.phase = Phase::ready;
    ready.modelLine = "Qwen2.5-3B · 约 2.1 GB · 本机运行";
    failed.phase = Phase::failed;
    failed.failure.kind = BrainFailureKind::Kind::network;
    failed.downloadedMB = 1234;
    failed.totalMB = 2104;
    const Case cases[] = {
        {"needs-setup", setup, "准备本地大脑", "start", true, false},
        {"queued", queued, "取消", "cancel", true, false},
        {"downloading", downloading, "取消", "cancel", false, true},
        {"verifying", verifying, "", "", false, false},
        {"ready", ready, "", "", false, false},
        {"failed", failed, "重试", "retry", false, false},
    };
    for (const auto style : {BrainStatusView::Style::card, BrainStatusView::Style::banner}) {
        const bool card = style == BrainStatusView::Style::card;
        for (const Case& c : cases) {
            // Empty again for each case, so an earlier click cannot satisfy this one.
            std::string pressed;
            BrainStatusActions actions{[&] { pressed = "start"; }, [&] { pressed = "retry"; }, [&] { pressed = "cancel"; }};
            BrainStatusView view(style, actions);
            view.resize(card ? 420 : 760, view.sizeHint().height());
            view.setState(c.state);
            view.show();
            auto* button = view.findChild<QPushButton*>(QStringLiteral("brainStatus.button"));
            // The button must exist in every phase: verifying and ready only hide it.
            ASSERT_TRUE(button);
            // An empty label starts with the terminating zero, so the button is expected hidden.
            EXPECT_EQ(button->isVisibleTo(&view), *c.button != 0) << c.name;
            if (*c.button) {
                EXPECT_EQ(button->text().toStdString(), c.button) << c.name;
                // The click acts before it returns, and does nothing on a disabled button, so this
                // also proves the button is enabled.
                button->click();
                EXPECT_EQ(pressed, c.pressed) << c.name;
            }
            EXPECT_EQ(shown(&view, "brainStatus.licence"), c.licence) << c.name;
            EXPECT_EQ(shown(&view, "brainStatus.note"), c.note && card) << c.name;  // the banner never shows the note
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("brainStatus.headline"))->text(), c.state.headline()) << c.name;
            view.grab().save(QStringLiteral(SCREENSHOT_DIR "/brainstatus-%1-%2.png")
                                 .arg(card ? QStringLiteral("card") : QStringLiteral("banner"), QLatin1String(c.name)));
        }
    }
}

// With no callbacks given, the default state, whose button would call start, must leave it
// disabled, so that a click never reaches an empty callback.
TEST(BrainStatusView, AMissingActionLeavesTheButtonDisabled) {
    BrainStatusView view(BrainStatusView::Style::banner, {});
    view.setState({});
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("brainStatus.button"))->isEnabled());
}
