// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery alert: its texts and buttons, the answers it gives, and the
// same alert in a real X window driven by xdotool.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "fileops/widgets/recoveryalert.h"
#include "realwindow.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

using testfiles::put;
using testfiles::slurp;

// Fixture that works on real files in a fresh temporary folder, while the ledger sits at the path
// TempLedger::file() gives. A test parks one item with parkOne, opens the alert directly or
// through recoverAtLaunch, then checks the files on disk and the entries that remain.
class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "brindlex-alert-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string itself, so t holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = fs::canonical(t);
        fs::create_directories(TempLedger::file().parent_path());
        // TearDown removes only dir, so an entry put off by an earlier test, such as c.txt below,
        // would otherwise be offered again here.
        fs::remove(TempLedger::file());
    }
    void TearDown() override { fs::remove_all(dir); }
    // A ledger with one parked item, as an interrupted run leaves it, in the
    // base folder `base`.
    void parkOne(const fs::path& ledger, const std::string& name) {
        put(dir / (".bx-replace-" + name), "original bytes");
        // The JSON is joined without escaping, so name must hold no quote or backslash. For
        // "a.txt" the parked file is .bx-replace-a.txt, and a.txt itself is not created, which
        // leaves its place free.
        put(ledger, "[{\"id\":\"00000000-0000-0000-0000-000000000001\",\"temp\":\"" +
                        (dir / (".bx-replace-" + name)).string() + "\",\"original\":\"" + (dir / name).string() +
                        "\",\"ts\":\"2026-01-02T03:04:05Z\"}]");
    }
    fs::path dir;
};

TEST_F(AlertTest, TextsAndButtons) {
    parkOne(TempLedger::file(), "报告.pdf");
    auto lists = TempLedger::prepareRecovery();
    std::unique_ptr<QMessageBox> box(makeRecoveryAlert(lists));
    EXPECT_EQ(box->text(), QStringLiteral("上次有文件正在被替换或改名时被打断"));
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral("\u00B7 报告.pdf")));
    QStringList titles;
    for (auto* b : box->buttons()) titles << b->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("恢复")));
    EXPECT_TRUE(titles.contains(QStringLiteral("在文件夹中显示")));
    EXPECT_TRUE(titles.contains(QStringLiteral("以后再说")));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("恢复"));
    EXPECT_EQ(recoveryChoice(box.get()), RecoveryChoice::later);  // closed without an answer
}

// Answers the alert that opens next with a button of this title.
void answerNextAlert(const QString& title) {
    // recoverAtLaunch blocks in the alert, so the answer must be scheduled before it is called;
    // the timer then fires inside the alert's own event loop. While no message box is active it
    // tries again every 50 ms. The title must match a button exactly, or nothing is clicked.
    QTimer::singleShot(50, [title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return answerNextAlert(title);
        for (auto* b : box->buttons())
            if (b->text() == title) return b->click();
    });
}

TEST_F(AlertTest, ReturnRestoresAndRevealShowsTheRetrievalName) {
    parkOne(TempLedger::file(), "a.txt");
    std::vector<QByteArray> revealed;
    auto hook = [&](const std::vector<QByteArray>& p) { revealed = p; };
    // Presses Return rather than a named button, so this round also proves that the default button
    // restores.
    QTimer::singleShot(50, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (w) QTest::keyClick(w, Qt::Key_Return);
    });
    ASSERT_TRUE(recoverAtLaunch(nullptr, hook));
    EXPECT_EQ(slurp(dir / "a.txt"), "original bytes");
    EXPECT_TRUE(revealed.empty());  // a free origin is not shown
    EXPECT_TRUE(TempLedger::entries().empty());
    // No answer is scheduled here: with an empty ledger the call must return false without opening
    // an alert.
    EXPECT_FALSE(recoverAtLaunch(nullptr, hook));  // nothing left to offer

    parkOne(TempLedger::file(), "b.txt");
    answerNextAlert(QStringLiteral("在文件夹中显示"));
    ASSERT_TRUE(recoverAtLaunch(nullptr, hook));
    ASSERT_EQ(revealed.size(), 1u);
    // The retrieval mark goes between stem and extension, and is used here although b.txt is free.
    EXPECT_EQ(revealed[0], QByteArray::fromStdString((dir / "b（找回的原件）.txt").string()));

    parkOne(TempLedger::file(), "c.txt");
    answerNextAlert(QStringLiteral("以后再说"));
    ASSERT_TRUE(recoverAtLaunch(nullptr, hook));
    // Putting the question off keeps the entry, so it can be offered again.
    EXPECT_EQ(TempLedger::entries().size(), 1u);
}

TEST_F(AlertTest, RealWindowUnderXvfb) {
    if (!realwindow::toolsPresent()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    realwindow::Xvfb x;
    if (!x.up()) GTEST_SKIP() << "Xvfb did not start";
    fs::path base = dir / "base";
    fs::create_directories(base);
    // The demo is a separate process that gets its ledger through BRINDLEX_HOME, so the item is
    // parked under base and not in this process's own ledger.
    parkOne(base / "temp-ledger.json", "parked.txt");
    pid_t demo = realwindow::spawn({RECOVERY_DEMO}, {x.env(), "QT_QPA_PLATFORM=xcb", "BRINDLEX_HOME=" + base.string(), "LANGUAGE=zh_CN"});
    std::string window = x.windowOf(demo);
    EXPECT_FALSE(window.empty()) << "no window of the demo appeared";
    if (!window.empty()) {
        ::usleep(700000);  // let it paint
        fs::path shot = fs::path(SCREENSHOT_DIR) / "recovery-alert.png";
        x.screenshot(shot);
        EXPECT_TRUE(fs::exists(shot));
        x.keys(window, "Return");
    }
    // Runs even when no window appeared, so the child is reaped or, after 10 s, killed. Status 0
    // means the alert was shown, 3 that nothing was offered, -1 a timeout.
    EXPECT_EQ(realwindow::waitFor(demo, 10), 0);
    EXPECT_EQ(slurp(dir / "parked.txt"), "original bytes");
    EXPECT_FALSE(fs::exists(dir / ".bx-replace-parked.txt"));
}

}  // namespace
