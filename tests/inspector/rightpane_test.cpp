// SPDX-License-Identifier: GPL-3.0-or-later
// The right pane: its width rule, the host's layout and drag, its modes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "browserstate/browserstate.h"
#include "browserstate/paneslot.h"
#include "browserstate/viewprefsmodel.h"
#include "inspector/rightpanewidth.h"
#include "inspector/widgets/inspectorview.h"
#include "inspector/widgets/previewpane.h"
#include "inspector/widgets/rightpane.h"
#include "inspector/widgets/rightpanehost.h"
#include "windowparts/windowparts.h"

using namespace brindlex;

namespace {

// The stored preferences are user defaults: put back however a test ends.
struct PrefsBack {
    explicit PrefsBack(ViewPrefsModel& m) : prefs(m), width(m.rightPaneWidth()), visible(m.rightPaneVisible()), mode(m.rightPaneMode()) {}
    ~PrefsBack() {
        prefs.setRightPaneWidth(width);
        prefs.setRightPaneVisible(visible);
        prefs.setRightPaneMode(mode);
    }
    ViewPrefsModel& prefs;
    double width;
    bool visible;
    RightPaneMode mode;
};

void windowAt(BrowserState& state, const QByteArray& folder) {
    PaneSlot slot;
    slot.tabs.append(state.makePane(folder));
    state.setPaneSlots({slot});
}

}  // namespace

TEST(RightPaneWidth, LaidOutAndDragged) {
    struct Case {
        double available, stored, want;
    };
    for (const Case& c : {Case{1200, 340, 340}, Case{800, 340, 270}, Case{1200, 1000, 560}, Case{1000, 1000, 439},
                          Case{831, 300, 270}, Case{1400, 100, 270}, Case{600, 500, 270}}) {
        EXPECT_EQ(rightPaneLaidOutWidth(c.available, c.stored), c.want) << c.available << " " << c.stored;
    }
    struct Drag {
        double start, moved, available, want;
    };
    for (const Drag& d : {Drag{340, -100, 1400, 440}, Drag{340, 200, 1400, 270}, Drag{340, -300, 1400, 560},
                          Drag{340, -300, 1000, 439}}) {
        EXPECT_EQ(rightPaneDraggedWidth(d.start, d.moved, d.available), d.want) << d.start << " " << d.moved;
    }
}

// The browser keeps 560 px; a stored width beyond the rule stays stored; a
// hidden pane gives the browser the whole width and keeps its width.
TEST(RightPaneHost, LayoutKeepsTheBrowserAndTheStoredWidth) {
    BrowserState state;
    ViewPrefsModel& prefs = state.viewPrefs();
    PrefsBack back(prefs);
    prefs.setRightPaneVisible(true);
    prefs.setRightPaneWidth(1000);
    auto* browser = new QWidget;
    auto* pane = new QWidget;
    RightPaneHost host(prefs, browser, pane);
    host.resize(1300, 600);
    host.show();
    EXPECT_EQ(pane->width(), 560);
    EXPECT_EQ(browser->width(), 1300 - 560 - 1);
    EXPECT_EQ(prefs.rightPaneWidth(), 1000) << "the layout never writes the width";
    host.resize(900, 600);
    EXPECT_EQ(pane->width(), 339);
    EXPECT_EQ(browser->width(), 560);
    EXPECT_GE(host.minimumSizeHint().width(), 560 + 1 + 270);

    prefs.setRightPaneVisible(false);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(host.resizer()->isVisible());
    EXPECT_EQ(browser->width(), 900);
    EXPECT_EQ(host.minimumSizeHint().width(), 560);
    prefs.setRightPaneVisible(true);
    EXPECT_EQ(pane->width(), 339);
    EXPECT_EQ(prefs.rightPaneWidth(), 1000);
}

// Dragging the edge left widens the pane, storing each step; right narrows
// it down to 270.
TEST(RightPaneHost, DraggingTheEdgeStoresTheWidth) {
    BrowserState state;
    ViewPrefsModel& prefs = state.viewPrefs();
    PrefsBack back(prefs);
    prefs.setRightPaneVisible(true);
    prefs.setRightPaneWidth(340);
    RightPaneHost host(prefs, new QWidget, new QWidget);
    host.resize(1400, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    RightPaneResizer* strip = host.resizer();
    EXPECT_EQ(strip->width(), RightPaneResizer::hitWidth);
    EXPECT_EQ(strip->geometry().center().x(), 1400 - 340 - 1);
    // The strip moves with the edge; the mouse is where the drag took it.
    const QPoint start = strip->mapToGlobal(strip->rect().center());
    const auto at = [&](int dx) { return strip->mapFromGlobal(start + QPoint(dx, 0)); };
    QTest::mousePress(strip, Qt::LeftButton, {}, at(0));
    QTest::mouseMove(strip, at(-50));
    EXPECT_EQ(prefs.rightPaneWidth(), 390);
    QTest::mouseMove(strip, at(-100));
    EXPECT_EQ(prefs.rightPaneWidth(), 440);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at(-100));
    EXPECT_EQ(host.pane()->width(), 440);

    const QPoint from = strip->rect().center();
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, from + QPoint(300, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, from + QPoint(300, 0));
    EXPECT_EQ(prefs.rightPaneWidth(), 270);
}

// The actions mode appears only once an action pane is registered; while it
// is missing the stored mode stays and the information shows. Each mode
// change builds its view anew, and the hide button hides the pane.
TEST(RightPaneView, ModesAndHiding) {
    BrowserState state;
    windowAt(state, "/srv/docs");
    ViewPrefsModel& prefs = state.viewPrefs();
    PrefsBack back(prefs);
    prefs.setRightPaneMode(RightPaneMode::actions);
    {
        RightPane pane(state, nullptr);
        EXPECT_EQ(pane.modeButton(RightPaneMode::actions), nullptr);
        ASSERT_NE(pane.modeButton(RightPaneMode::preview), nullptr);
        ASSERT_NE(pane.modeButton(RightPaneMode::info), nullptr);
        EXPECT_TRUE(pane.modeButton(RightPaneMode::info)->isChecked());
        EXPECT_EQ(pane.shownMode(), RightPaneMode::info);
        EXPECT_TRUE(qobject_cast<InspectorView*>(pane.content()));
        EXPECT_EQ(prefs.rightPaneMode(), RightPaneMode::actions);
        EXPECT_FALSE(rightPaneModeAvailable(RightPaneMode::actions));
        EXPECT_EQ(pane.hideButton()->toolTip(), QStringLiteral("隐藏右栏（Ctrl+Alt+0）"));
        prefs.setRightPaneVisible(true);
        pane.hideButton()->click();
        EXPECT_FALSE(prefs.rightPaneVisible());
    }
    int made = 0;
    WindowParts::shared().set(WindowPart::actionPane, [&made](const PartContext& ctx) -> QWidget* {
        ++made;
        auto* view = new QLabel(QStringLiteral("actions"), ctx.parent);
        view->setObjectName(QStringLiteral("fakeActions"));
        return view;
    });
    prefs.setRightPaneVisible(true);  // the hide button above hid it
    {
        RightPane pane(state, nullptr);
        ASSERT_NE(pane.modeButton(RightPaneMode::actions), nullptr);
        EXPECT_EQ(pane.shownMode(), RightPaneMode::actions);
        EXPECT_EQ(pane.content()->objectName(), QStringLiteral("fakeActions"));
        EXPECT_EQ(made, 1);
        pane.modeButton(RightPaneMode::info)->click();
        EXPECT_EQ(prefs.rightPaneMode(), RightPaneMode::info);
        EXPECT_TRUE(qobject_cast<InspectorView*>(pane.content()));
        EXPECT_TRUE(pane.modeButton(RightPaneMode::info)->isChecked());
        pane.modeButton(RightPaneMode::preview)->click();
        EXPECT_TRUE(qobject_cast<PreviewPane*>(pane.content()));
        pane.modeButton(RightPaneMode::actions)->click();
        EXPECT_EQ(made, 2) << "coming back makes the action pane afresh";
        // Hidden, the pane holds no view that would follow the selection;
        // a mode chosen meanwhile is the one shown again.
        prefs.setRightPaneVisible(false);
        EXPECT_EQ(pane.content(), nullptr);
        EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("fakeActions")), nullptr);
        prefs.setRightPaneMode(RightPaneMode::info);
        EXPECT_EQ(pane.content(), nullptr);
        EXPECT_TRUE(pane.modeButton(RightPaneMode::info)->isChecked());
        prefs.setRightPaneVisible(true);
        EXPECT_TRUE(qobject_cast<InspectorView*>(pane.content()));
        pane.modeButton(RightPaneMode::actions)->click();
        prefs.setRightPaneVisible(false);
        prefs.setRightPaneVisible(true);
        EXPECT_EQ(pane.content()->objectName(), QStringLiteral("fakeActions"));
        EXPECT_EQ(made, 4);
    }
    {
        // A window that starts with the pane hidden makes no view until shown.
        prefs.setRightPaneVisible(false);
        RightPane pane(state, nullptr);
        EXPECT_EQ(pane.content(), nullptr);
        EXPECT_EQ(made, 4);
        prefs.setRightPaneVisible(true);
        EXPECT_EQ(pane.content()->objectName(), QStringLiteral("fakeActions"));
        EXPECT_EQ(made, 5);
    }
    WindowParts::shared().set(WindowPart::actionPane, {});
}
