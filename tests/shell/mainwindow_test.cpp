// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up: the active window and the replayed request,
// the usage events per window, the one ledger offer per process, the
// minimum size, and a new state after a language change.
#include <QApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "shell/apphooks.h"
#include "shell/mainwindow.h"
#include "shell/shelltasks.h"
#include "shell/statedump.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {
struct CountingTasks : ShellTasks {
    int ledgerOffers = 0;
    void recoverLedgerAtLaunch() override { ++ledgerOffers; }
};
}  // namespace

TEST(MainWindow, StartUpPerWindowAndOncePerProcess) {
    CountingTasks tasks;
    setShellTasks(&tasks);
    MainWindow::resetProcessWideStartUp();
    std::vector<std::string> types;
    platform::Defaults::standard().setBool("telemetryEnabled", true);
    // The start-up's own events (the permission refresh sends others).
    Telemetry::setSink([&](const std::string&, const std::string& body) {
        for (const char* t : {"launch", "daily_active"})
            if (body.find(std::string("\"type\":\"") + t + "\"") != std::string::npos) types.push_back(t);
    });
    const fs::path folder = shelltest::freshFolder("window");
    shelltest::writeFile(folder / "x.txt", "x");
    AppHooks::shared().pending = {QByteArray::fromStdString((folder / "x.txt").string())};

    auto* first = new MainWindow;
    first->show();
    EXPECT_EQ(AppHooks::shared().active.data(), &first->state());
    EXPECT_TRUE(AppHooks::shared().pending.isEmpty());
    PaneState* pane = first->state().activePane();
    EXPECT_TRUE(shelltest::waitUntil([&] { return pane->selection().size() == 1; }));

    auto* second = new MainWindow;
    second->show();
    EXPECT_EQ(AppHooks::shared().active.data(), &second->state());
    shelltest::waitUntil([] { return false; }, 1000);  // past the 0.8 s of the ledger offer
    EXPECT_EQ(tasks.ledgerOffers, 1);
    EXPECT_EQ(types, (std::vector<std::string>{"launch", "daily_active", "launch", "daily_active"}));

    // Minimum size follows the right pane.
    first->state().viewPrefs().setRightPaneVisible(true);
    EXPECT_EQ(first->minimumSize(), QSize(1007, 560));
    first->state().viewPrefs().setRightPaneVisible(false);
    EXPECT_EQ(first->minimumSize(), QSize(736, 560));

    // A language change: a new state, the start-up again, no second ledger offer.
    BrowserState* before = &second->state();
    second->rebuild();
    EXPECT_NE(&second->state(), before);
    EXPECT_EQ(AppHooks::shared().active.data(), &second->state());
    shelltest::waitUntil([] { return false; }, 900);
    EXPECT_EQ(tasks.ledgerOffers, 1);
    EXPECT_EQ(types.size(), 6u);

    const QByteArray dump = StateDump::snapshot({&first->state(), &second->state()});
    EXPECT_TRUE(dump.contains("x.txt"));
    EXPECT_TRUE(dump.startsWith("{\"windows\":[{"));

    delete first;
    delete second;
    EXPECT_FALSE(AppHooks::shared().active);
    Telemetry::setSink({});
    platform::Defaults::standard().remove("telemetryEnabled");
    platform::Defaults::standard().remove("telemetryDeviceID");
    setShellTasks(nullptr);
}
