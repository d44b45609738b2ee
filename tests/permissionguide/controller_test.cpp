// SPDX-License-Identifier: GPL-3.0-or-later
// The guide controller with a hand-run clock, a fake panel, a check and a
// live checker of the test's: two calls and one panel, the handlers in the
// order of the calls; a kind already granted; the live checks of polls 3,
// 6 and 9; the close 1 s after the grant; a skip, also during that delay;
// a guide nothing can grant; and where the panel goes.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "permissionguide/guidecontroller.h"
#include "permissionguide/guideplacement.h"

using namespace brindlex;
using namespace std::chrono_literals;

namespace {

// Drives PermissionGuideController by hand, with no real time, window or child process. Rig plugs
// in a clock, a panel factory, a check and a live runner: one tick() is one poll, a live check
// stays open until the test calls its stored callback, and runLater() ends the close delay. A
// guide goes from show() through polls to a grant or a skip, and only then do its handlers run.
// The last two tests cover the placement functions, which are plain geometry.
struct FakePanel : GuidePanel {
    GuideStatus state = GuideStatus::waiting;
    int fronts = 0, outs = 0, follows = 0;
    bool shown = true;
    GuideStatus status() const override { return state; }
    void setStatus(GuideStatus s) override { state = s; }
    void orderFront() override { ++fronts; }
    void orderOut() override {
        ++outs;
        shown = false;
    }
    void place(const std::optional<QRectF>&) override {}
    // Reports no move, and counts the calls so that a test can see the panel being followed on
    // each poll.
    bool follow(const std::optional<QRectF>&) override {
        ++follows;
        return false;
    }
    QByteArray dragBundlePath() const override { return "/usr/share/applications/brindlex.desktop"; }
};

struct HandClock : GuideClock {
    std::map<int, std::function<void()>> repeating;
    // The delay is kept beside the function so that tests can check it; running does not wait for
    // it.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
    int last = 0;
    int every(std::chrono::milliseconds, std::function<void()> tick) override {
        // Ids start at 1, so 0 never names a timer.
        repeating[++last] = std::move(tick);
        return last;
    }
    void stop(int id) override { repeating.erase(id); }
    void after(std::chrono::milliseconds d, std::function<void()> run) override { later.emplace_back(d, std::move(run)); }
    void tick() {
        // A poll may stop its own timer, which erases the entry being run. Looping over a copy
        // keeps both the iteration and the running function valid.
        auto copy = repeating;
        for (auto& [id, f] : copy) f();
    }
    void runLater() {
        // The list is emptied before anything runs, so work queued by these functions waits for
        // the next runLater().
        auto copy = std::move(later);
        later.clear();
        for (auto& [d, f] : copy) f();
    }
};

// The lambdas capture this, so a Rig must stay where it was built. The controller gets ownership
// of the clock and the panels; the two bare pointers are only for looking in, and the panel's must
// not be used once its guide has closed.
struct Rig {
    PermissionGuideController controller;
    HandClock* clock = nullptr;
    int panels = 0;
    FakePanel* panel = nullptr;
    bool granted = false;
    std::vector<PermissionKind> liveAsked;
    std::vector<std::function<void(std::optional<bool>)>> livePending;
    std::vector<std::pair<PermissionKind, bool>> results;
    Rig() {
        auto c = std::make_unique<HandClock>();
        // Taken before the move, after which c is empty.
        clock = c.get();
        controller.setClock(std::move(c));
        // Reads the flag on each call, so a test can set it at any time before a check.
        controller.checkProvider = [this](PermissionKind) { return granted; };
        controller.panelFactory = [this](PermissionKind, const QString&) {
            ++panels;
            auto p = std::make_unique<FakePanel>();
            panel = p.get();
            return std::unique_ptr<GuidePanel>(std::move(p));
        };
        controller.liveRunner = [this](PermissionKind k, std::function<void(std::optional<bool>)> done) {
            // Storing the callback without calling it stands for a live check still under way.
            liveAsked.push_back(k);
            livePending.push_back(std::move(done));
        };
        PermissionGuideSettings::shared().onResult = [this](PermissionKind k, bool g) { results.emplace_back(k, g); };
    }
    // The settings object is shared by the whole process and would otherwise keep a handler
    // pointing at a dead Rig.
    ~Rig() { PermissionGuideSettings::shared().onResult = {}; }
};

}  // namespace

TEST(GuideController, TwoCallsOnePanelHandlersInOrderAfterTheDelay) {
    Rig rig;
    std::vector<int> ran;
    rig.controller.show(PermissionKind::accessibility, "r", [&] { ran.push_back(1); });
    rig.controller.show(PermissionKind::accessibility, "r", [&] { ran.push_back(2); });
    EXPECT_EQ(rig.panels, 1);
    // The second call brings the open panel to the front again instead of making another.
    EXPECT_EQ(rig.panel->fronts, 2);
    ASSERT_EQ(rig.results.size(), 1u);
    // Opening the guide reports "not granted" once, and the second call adds no report.
    EXPECT_FALSE(rig.results[0].second);
    // The live check says granted on the third poll.
    for (int i = 0; i < 3; ++i) rig.clock->tick();
    ASSERT_EQ(rig.livePending.size(), 1u);
    // The ordinary check still says false, so the live answer alone brings about the grant.
    rig.livePending[0](true);
    EXPECT_EQ(rig.panel->state, GuideStatus::granted);
    // The grant shows on the panel at once, but the handlers wait for the delayed close.
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(rig.clock->later.size(), 1u);
    EXPECT_EQ(rig.clock->later[0].first, 1000ms);
    EXPECT_TRUE(rig.clock->repeating.empty()) << "the poll stops at the grant";
    FakePanel* panel = rig.panel;
    rig.clock->runLater();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(rig.controller.isOpen(PermissionKind::accessibility));
    (void)panel;
    ASSERT_EQ(rig.results.size(), 2u);
    EXPECT_TRUE(rig.results[1].second);
}

TEST(GuideController, AGrantedKindRunsItsHandlerAtOnceAndShowsNothing) {
    Rig rig;
    // Set before show(), so the first check already succeeds: the handler runs inside the call,
    // with no panel and no result reported.
    rig.granted = true;
    int ran = 0;
    rig.controller.show(PermissionKind::fullDiskAccess, "r", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(rig.panels, 0);
    EXPECT_TRUE(rig.results.empty());
    EXPECT_FALSE(rig.controller.isOpen(PermissionKind::fullDiskAccess));
}

TEST(GuideController, LiveChecksOnEveryThirdPollWhileTheHintSaysNo) {
    Rig rig;
    rig.controller.show(PermissionKind::accessibility, "r", [] {});
    std::vector<int> askedAt;
    for (int tick = 1; tick <= 9; ++tick) {
        const std::size_t before = rig.liveAsked.size();
        rig.clock->tick();
        if (rig.liveAsked.size() > before) {
            askedAt.push_back(tick);
            // Ending each live check right away lets the next one start three polls later.
            rig.livePending.back()(std::nullopt);  // no answer: the hint, false
        }
    }
    EXPECT_EQ(askedAt, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(rig.controller.ticks(PermissionKind::accessibility), 9);
    EXPECT_EQ(rig.panel->follows, 9);
    // One live check at a time: a pending one holds the next back.
    for (int i = 0; i < 3; ++i) rig.clock->tick();
    // Polls 10 to 12 start the fourth check at poll 12, and it is left unanswered.
    ASSERT_EQ(rig.liveAsked.size(), 4u);
    // Polls 13 to 18 would bring checks at 15 and 18, but the unanswered one blocks both.
    for (int i = 0; i < 6; ++i) rig.clock->tick();
    EXPECT_EQ(rig.liveAsked.size(), 4u);
    EXPECT_TRUE(rig.controller.isOpen(PermissionKind::accessibility));
}

TEST(GuideController, SkipRunsTheSkippedHandlersAlsoDuringTheCloseDelay) {
    {
        Rig rig;
        int granted = 0, skipped = 0;
        rig.controller.show(PermissionKind::microphone, "r", [&] { ++granted; }, [&] { ++skipped; });
        rig.panel->onSkip();
        EXPECT_EQ(skipped, 1);
        EXPECT_EQ(granted, 0);
        EXPECT_FALSE(rig.controller.isOpen(PermissionKind::microphone));
        // The single entry is the "not granted" from opening the guide.
        EXPECT_EQ(rig.results.size(), 1u) << "a skip reports nothing";
        EXPECT_TRUE(rig.clock->repeating.empty());
    }
    {
        // The grant seen, then a skip before the delay ends: both run once.
        Rig rig;
        int granted = 0, skipped = 0;
        rig.controller.show(PermissionKind::screenRecording, "r", [&] { ++granted; }, [&] { ++skipped; });
        rig.clock->tick();
        rig.clock->tick();
        rig.clock->tick();
        // The third poll has started a live check; answering it begins the close delay, and the
        // skip lands inside it.
        rig.livePending.back()(true);
        rig.panel->onSkip();
        EXPECT_EQ(skipped, 1);
        rig.clock->runLater();
        // The skip does not cancel the grant already seen: the granted handler still runs when the
        // delay ends.
        EXPECT_EQ(granted, 1);
        rig.panel = nullptr;
    }
}

TEST(GuideController, NothingGrantsSystemAudioCaptureAndDragsSetTheStatus) {
    Rig rig;
    rig.controller.show(PermissionKind::systemAudioCapture, "r", [] {});
    // Thirty polls would mean ten live checks for a kind that has them; this one gets none and its
    // guide stays open.
    for (int i = 0; i < 30; ++i) rig.clock->tick();
    EXPECT_TRUE(rig.controller.isOpen(PermissionKind::systemAudioCapture));
    EXPECT_TRUE(rig.liveAsked.empty());
    // A nonzero result counts as a drop and zero as a miss. Either changes only the status shown,
    // not the grant.
    rig.panel->onDragEnded(1);
    EXPECT_EQ(rig.panel->state, GuideStatus::dropped);
    rig.panel->onDragEnded(0);
    EXPECT_EQ(rig.panel->state, GuideStatus::dropMissed);
}

TEST(GuideController, WithoutAPanelTheGuideEndsAsSkipped) {
    // Built without Rig, so there is no panel factory. The skipped handler runs before show()
    // returns, and callers are not left waiting.
    PermissionGuideController controller;
    controller.checkProvider = [](PermissionKind) { return false; };
    int granted = 0, skipped = 0;
    controller.show(PermissionKind::accessibility, "r", [&] { ++granted; }, [&] { ++skipped; });
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(skipped, 1);
    EXPECT_FALSE(controller.isOpen(PermissionKind::accessibility));
    EXPECT_EQ(PermissionGuideController::openSettingsPane(PermissionKind::accessibility), QString());
}

TEST(GuidePlacement, RightLeftOrCorner) {
    // The usable area runs from 0 to 1440 across and from 25 to 900 down; the results below follow
    // from these edges.
    const QRectF visible(0, 25, 1440, 875);
    // The gap to the window is 16. On the right: 200 + 700 + 16 = 916, and 916 + 300 still fits in
    // 1440. On the left: 700 - 16 - 300 = 384.
    const QSizeF panel(300, 280);
    // Room on the right: beside the window, tops aligned.
    EXPECT_EQ(guidePanelTarget(QRectF(200, 100, 700, 500), visible, panel), QPointF(916, 100));
    // None on the right: on its left.
    EXPECT_EQ(guidePanelTarget(QRectF(700, 100, 700, 500), visible, panel), QPointF(384, 100));
    // None on either side, or no window: the bottom-right corner, 16 in.
    EXPECT_EQ(guidePanelTarget(QRectF(100, 100, 1300, 500), visible, panel), QPointF(1124, 604));
    // The corner is 1440 - 300 - 16 = 1124 across and 900 - 280 - 16 = 604 down.
    EXPECT_EQ(guidePanelTarget(std::nullopt, visible, panel), QPointF(1124, 604));
    // A window at the very top or bottom: the panel kept 8 points inside.
    EXPECT_EQ(guidePanelTarget(QRectF(200, 0, 700, 500), visible, panel).y(), 33);
    // The window's top at 800 would push the panel out below, so it is held at 612. In the case
    // before, a top of 0 becomes 25 + 8 = 33.
    EXPECT_EQ(guidePanelTarget(QRectF(200, 800, 700, 100), visible, panel).y(), 900 - 280 - 8);
}

TEST(GuidePlacement, FollowsOnlyABigMoveOrACover) {
    const QRectF visible(0, 25, 1440, 875);
    const QSizeF size(300, 280);
    QRectF window(200, 100, 700, 500);
    // This one variable is handed to the calls in turn as the window's last known place, so the
    // expectations belong together as a sequence.
    std::optional<QRectF> last = window;
    QRectF frame(guidePanelTarget(window, visible, size), size);
    EXPECT_FALSE(guideFollow(window, last, frame, visible)) << "unchanged";
    EXPECT_FALSE(guideFollow(window.translated(0, 30), last, frame, visible)) << "30 points";
    auto moved = guideFollow(window.translated(0, 100), last, frame, visible);
    ASSERT_TRUE(moved) << "100 points";
    // The panel keeps its column beside the window and goes down with it, from 100 to 200.
    EXPECT_EQ(*moved, QPointF(916, 200));
    // The panel dragged away stays until the window next changes...
    QRectF dragged(QPointF(1000, 600), size);
    EXPECT_FALSE(guideFollow(window.translated(0, 100), last, dragged, visible));
    // ...and a window moved over it takes it along at once, unchanged or not.
    QRectF cover(900, 550, 500, 250);
    // The window spans 900 to 1400 by 550 to 800 and the panel 1000 to 1300 by 600 to 880, so they
    // overlap. The frame passed in has not moved, so the second call asks for the move again.
    EXPECT_TRUE(guideFollow(cover, last, dragged, visible));
    EXPECT_TRUE(guideFollow(cover, last, dragged, visible));
    // With no window there is nothing to follow, and the panel stays where it is.
    EXPECT_FALSE(guideFollow(std::nullopt, last, dragged, visible));
}
