// SPDX-License-Identifier: GPL-3.0-or-later
// The tray item and closing the last window. The offscreen platform has no
// tray, so the tray path runs on a stand-in tray and the trayless path on
// the real one.
#include <cstdio>
#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "common/apphooks.h"
#include "platform/defaults.h"
#include "platform/tray.h"
#include "shell/appdelegate.h"
#include "shell/mainwindow.h"
#include "shell/shelltasks.h"
#include "support.h"

using namespace brindlex;

namespace {

// Checks the tray item's text, badge, popup placement and debounce, and what closing the last
// window does with and without a tray. StandInTray replaces the tray backend with one that hands
// out FakeItem objects, so a test can drive AppDelegate and read the title it sets; its destructor
// takes the backend away again. The window tests add RunningTasks, whose one task makes quitting
// ask first, and answerNextAlert, which has to be started before close() because the alert blocks
// inside that call.
struct FakeItem : platform::TrayItem {
    void setTitle(const QString& t) override { title_ = t; }
    QString title() const override { return title_; }
    QString toolTip() const override { return platform::trayToolTip(QStringLiteral("Brindlex"), title_); }
    QRect geometry() const override { return QRect(600, 0, 24, 24); }
    QString title_ = QStringLiteral("unset");
};

// A tray for the test's life; `item` is the last item made.
struct StandInTray {
    // Not owned: the backend's caller gets the unique_ptr, so this is valid only while that item
    // lives, and null until the first is made.
    FakeItem* item = nullptr;
    int made = 0;
    StandInTray() {
        // The factory captures this, so the object must stay in place until its destructor clears
        // the backend.
        platform::setTrayBackend(platform::TrayBackend{[] { return true; }, [this](const QString&, const QIcon&) {
                                                           auto made = std::make_unique<FakeItem>();
                                                           // Taken before the move below, which leaves the
                                                           // local pointer empty.
                                                           item = made.get();
                                                           // The local unique_ptr hides the counter of the same
                                                           // name, hence this->.
                                                           ++this->made;
                                                           return std::unique_ptr<platform::TrayItem>(std::move(made));
                                                       }});
    }
    ~StandInTray() { platform::setTrayBackend(std::nullopt); }
};

// One task that never ends: the waiter is dropped without being called, so work put off until idle
// would not run.
struct RunningTasks : ShellTasks {
    int taskCount() const override { return 1; }
    void addIdleWaiter(std::function<void()>) override {}
};

// Clicks the button titled `text` on the next modal alert while `owner`
// lives; records the alert's name.
void answerNextAlert(QObject* owner, const QString& text, QString* seen) {
    // A child of owner, so the polling ends with it even if no alert came up. The string behind
    // seen has to outlive owner; the tests declare it first.
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, seen] {
        // A modal box runs its own event loop, in which this timer keeps firing; until a box is
        // up, a tick does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        *seen = box->objectName();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) b->click();
        // Deleted later because the timer's own signal is still being delivered here.
        poll->deleteLater();
    });
    poll->start(5);
}

}  // namespace

TEST(StatusItem, TitleTooltipAndBadge) {
    EXPECT_EQ(platform::trayToolTip("Brindlex", " 3"), "Brindlex 3");
    EXPECT_EQ(platform::trayToolTip("Brindlex", ""), "Brindlex");
    QPixmap plain(64, 64);
    plain.fill(Qt::blue);
    const QIcon icon(plain);
    // Equal cache keys mean that an empty title gives back the same icon, not a redrawn copy.
    EXPECT_EQ(platform::badgedTrayIcon(icon, "").cacheKey(), icon.cacheKey());
    const QImage badged = platform::badgedTrayIcon(icon, " 3").pixmap(64, 64).toImage();
    // Plain blue has a blue value of 255, so 0x25 at this pixel can only come from the badge.
    EXPECT_EQ(badged.pixelColor(46, 4).blue(), 0x25) << "a red badge in the upper right corner";
    EXPECT_EQ(badged.pixelColor(4, 60), QColor(Qt::blue)) << "the icon stays below it";
    // An icon the theme cannot draw still gets its badge.
    EXPECT_FALSE(platform::badgedTrayIcon(QIcon(), " 120").pixmap(64, 64).isNull());
}

TEST(StatusItem, PopupPlacement) {
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(370, 440);
    // For the 370 by 440 popup: above a bottom item y is 776 - 440 = 336, at the right edge x is
    // at most 1280 - 370 = 910, and an empty item rectangle puts it one pixel below the cursor, at
    // 101.
    struct Case {
        const char* what;
        QRect item;
        QPoint cursor, expected;
    } cases[] = {
        {"panel at the top: below the item", QRect(600, 0, 24, 24), {}, {600, 24}},
        {"panel at the bottom: above the item", QRect(600, 776, 24, 24), {}, {600, 336}},
        {"at the right edge: shifted onto the screen", QRect(1260, 0, 20, 24), {}, {910, 24}},
        {"host tells no place: at the cursor", QRect(), {100, 100}, {100, 101}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::trayPopupPosition(c.item, c.cursor, popup, screen), c.expected) << c.what;
}

TEST(StatusItem, ActivationIsDebounced) {
    FakeItem item;
    int calls = 0;
    item.onActivated = [&] { ++calls; };
    item.activate();
    item.activate();  // the click of a double click
    EXPECT_EQ(calls, 1);
    // The predicate never holds, so this just processes events for 1050 ms, long enough for the
    // debounce to lapse.
    shelltest::waitUntil([] { return false; }, 1050);
    item.activate();
    EXPECT_EQ(calls, 2);
}

TEST(StatusItem, NoTrayUnderOffscreen) {
    const platform::TrayAvailability a = platform::trayAvailability();
    EXPECT_FALSE(a.available);
    EXPECT_FALSE(a.reason.empty());
    EXPECT_EQ(platform::makeTrayItem("Brindlex", QIcon()), nullptr);
    AppDelegate delegate;
    delegate.installStatusItem();
    EXPECT_FALSE(delegate.hasStatusItem());
    EXPECT_FALSE(AppHooks::shared().badgeUpdater) << "nothing to show proposals on";
}

TEST(StatusItem, BadgeFollowsTheWaitingProposals) {
    StandInTray tray;
    AppDelegate delegate;
    delegate.installStatusItem();
    ASSERT_TRUE(delegate.hasStatusItem());
    EXPECT_EQ(tray.item->title(), "");
    ASSERT_TRUE(AppHooks::shared().badgeUpdater);
    // The title carries a leading space, so that the tooltip can append it to the program's name
    // as it stands.
    AppHooks::shared().badgeUpdater(3);
    EXPECT_EQ(tray.item->title(), " 3");
    EXPECT_EQ(tray.item->toolTip(), "Brindlex 3");
    AppHooks::shared().badgeUpdater(0);
    EXPECT_EQ(tray.item->title(), "");
    delegate.installStatusItem();
    EXPECT_EQ(tray.made, 1) << "one item at a time";

    // A click opens the popup below the item, the next one (after the
    // debounce) closes it.
    tray.item->activate();
    ASSERT_TRUE(delegate.popover());
    EXPECT_TRUE(delegate.popover()->isVisible());
    EXPECT_GE(delegate.popover()->frameGeometry().top(), 24) << "below the item";
    shelltest::waitUntil([] { return false; }, 1050);
    tray.item->activate();
    EXPECT_FALSE(delegate.popover()->isVisible());

    delegate.removeStatusItem();
    EXPECT_FALSE(delegate.hasStatusItem());
    EXPECT_FALSE(AppHooks::shared().badgeUpdater);
}

TEST(StatusItem, VisibleUnlessTurnedOff) {
    // These defaults outlast the test, so the key is removed at the start and again at the end.
    auto& d = platform::Defaults::standard();
    d.remove("menuBarAgentVisible");
    EXPECT_TRUE(isMenuBarAgentVisible());
    d.setText("menuBarAgentVisible", "NO");
    EXPECT_TRUE(isMenuBarAgentVisible()) << "a text is not a Bool";
    d.setBool("menuBarAgentVisible", false);
    EXPECT_FALSE(isMenuBarAgentVisible());
    d.remove("menuBarAgentVisible");
}

// With a tray the program lives on in it; without one, closing the last
// window is quitting, and the quit flow may keep the window open.
TEST(StatusItem, ClosingTheLastWindow) {
    // setShellTasks gets a plain pointer to this local, which is why it is reset to nullptr at the
    // end.
    RunningTasks tasks;
    setShellTasks(&tasks);
    {
        // Declared before the delegate and so destroyed after it: the backend stays in place for
        // the delegate's whole life.
        StandInTray tray;
        AppDelegate delegate;
        delegate.installStatusItem();
        QPointer<MainWindow> w = AppDelegate::openWindow();
        QString alert;
        QObject owner;
        answerNextAlert(&owner, "不退出", &alert);
        EXPECT_TRUE(w->close());
        EXPECT_EQ(alert, "") << "no quit flow while the tray item shows";
        // No event loop runs here to carry out deferred deletions, so they are delivered by hand;
        // only then does the QPointer turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(w);
    }
    {
        AppDelegate delegate;
        QPointer<MainWindow> first = AppDelegate::openWindow();
        QPointer<MainWindow> second = AppDelegate::openWindow();
        QString alert;
        QObject owner;
        answerNextAlert(&owner, "不退出", &alert);
        EXPECT_TRUE(second->close()) << "another window is still open";
        EXPECT_EQ(alert, "");
        EXPECT_FALSE(first->close()) << "不退出 keeps the last window";
        EXPECT_EQ(alert, "quitConfirm");
        EXPECT_TRUE(first->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(second);
        // The refused close left this window alive, so it is deleted here, before the delegate
        // goes.
        delete first.data();
    }
    setShellTasks(nullptr);
}

// Without a tray and with no task running, closing the last window quits:
// the shutdown steps run and the process ends with status 0.
TEST(StatusItemDeathTest, ClosingTheLastWindowWithoutTrayQuits) {
    // The threadsafe style runs the test program anew for the child instead of only forking, which
    // matters once Qt has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // close() must not return in the child: if it did, the exit code would be 3 and the expected 0
    // would not match.
    EXPECT_EXIT(
        {
            AppDelegate delegate;
            AppDelegate::openWindow()->close();
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
