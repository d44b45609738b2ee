// SPDX-License-Identifier: GPL-3.0-or-later
// A language switch while a copy runs: the switch gives every window a new
// state (MainWindow::rebuild, what the language hook calls), so the copy's
// window is gone before the copy ends. The copy still leaves one undo entry,
// which the rebuilt window's Undo offers and reverses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"
#include "platform/defaults.h"
#include "shell/mainwindow.h"
#include "support.h"
#include "windowactions/fileactions.h"
#include "windowactions/windowtaskhost.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

TEST(LanguageSwitch, MidCopyKeepsTheCopyUndoable) {
    platform::Defaults::standard().setBool("onboardingCompleted", true);
    platform::Defaults::standard().setBool("launchRestore", false);
    const fs::path folder = shelltest::freshFolder("language-switch");
    fs::create_directories(folder / "dst");
    shelltest::writeFile(folder / "big", std::string(64 << 20, 'x'));
    shelltest::writeFile(folder / "small", "s");
    UndoJournal& journal = UndoJournal::shared();
    const std::size_t before = journal.readAllEntries().size();

    MainWindow window;
    window.show();
    QPointer<BrowserState> first = &window.state();
    TransferRequest request;
    for (const char* name : {"big", "small"})
        request.entries.push_back({QByteArray::fromStdString((folder / name).string()),
                                   QByteArray::fromStdString((folder / "dst" / name).string()), false});
    request.destination = QByteArray::fromStdString((folder / "dst").string());
    request.undoName = QStringLiteral("粘贴");
    request.reportLabel = request.undoName;
    transfer(window.state(), std::move(request));
    ASSERT_TRUE(shelltest::waitUntil([] { return !FileTaskCenter::shared().tasks().isEmpty(); }, 10000));
    window.rebuild();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(shelltest::waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); }, 60000));
    ASSERT_TRUE(fs::exists(folder / "dst" / "small"));

    const auto entries = journal.readAllEntries();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(window.actions().undoableName(), QStringLiteral("粘贴"));
    window.actions().undo(window.state());
    ASSERT_TRUE(shelltest::waitUntil([&] { return window.state().status().startsWith(QStringLiteral("已撤销")); }, 20000));
    EXPECT_FALSE(fs::exists(folder / "dst" / "big"));
    EXPECT_FALSE(fs::exists(folder / "dst" / "small"));
    EXPECT_TRUE(fs::exists(folder / "big"));
}

}  // namespace
