// SPDX-License-Identifier: GPL-3.0-or-later
// The Trash questions: their texts and buttons (Cancel is the default of the
// emptying question), and both in a real X window answered by xdotool, with
// the effects checked on disk and screenshots of each.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "testfiles.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "fileops/widgets/trashdialogs.h"
#include "realwindow.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

using testfiles::put;
using testfiles::slurp;

TEST(TrashDialogs, TextsAndButtons) {
    std::unique_ptr<QMessageBox> confirm(makeEmptyTrashConfirmation(3));
    EXPECT_EQ(confirm->text(), QStringLiteral("要永久删除废纸篓中的 3 项吗？"));
    EXPECT_FALSE(confirm->informativeText().isEmpty());
    EXPECT_EQ(confirm->defaultButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(confirm->escapeButton()->text(), QStringLiteral("取消"));
    EXPECT_FALSE(accepted(confirm.get()));
    for (QAbstractButton* b : confirm->buttons())
        if (b->text() == QStringLiteral("清空废纸篓")) b->click();
    EXPECT_TRUE(accepted(confirm.get()));

    std::unique_ptr<QMessageBox> one(makeUnknownOriginsAlert({"/t/files/a.txt"}));
    EXPECT_EQ(one->text(), QStringLiteral("无法放回「a.txt」"));
    EXPECT_EQ(one->defaultButton()->text(), QStringLiteral("在文件管理器中显示"));
    EXPECT_EQ(one->escapeButton()->text(), QStringLiteral("好"));
    std::unique_ptr<QMessageBox> two(makeUnknownOriginsAlert({"/t/files/a", "/t/files/b"}));
    EXPECT_EQ(two->text(), QStringLiteral("有 2 项无法放回原处"));
}

class TrashWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "brindlex-trashdlg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = fs::canonical(t);
        files = dir / "data" / "Trash" / "files";
        info = dir / "data" / "Trash" / "info";
        fs::create_directories(files);
        fs::create_directories(info);
    }
    void TearDown() override { fs::remove_all(dir); }
    void trashed(const std::string& name, const std::string& origin) {
        put(files / name, name);
        put(info / (name + ".trashinfo"),
            "[Trash Info]\nPath=" + origin + "\nDeletionDate=2026-12-26T10:00:00\n");
    }
    std::vector<std::string> env(const realwindow::Xvfb& x) const {
        return {x.env(), "QT_QPA_PLATFORM=xcb", "XDG_DATA_HOME=" + (dir / "data").string(),
                "XDG_CONFIG_HOME=" + (dir / "config").string(), "BRINDLEX_HOME=" + (dir / "base").string(),
                "LANGUAGE=zh_CN"};
    }
    // Runs the demo, screenshots its dialog, answers with the keys; the
    // demo's exit status and its output in `out`.
    int drive(const realwindow::Xvfb& x, const std::vector<std::string>& args, const std::string& shotName,
              const std::string& keys, std::string& out) {
        const fs::path log = dir / (shotName + ".out");
        std::vector<std::string> argv{TRASH_DEMO};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t demo = realwindow::spawn(argv, env(x), log.string());
        std::string window = x.windowOf(demo);
        EXPECT_FALSE(window.empty()) << "no window of the demo appeared for " << shotName;
        if (!window.empty()) {
            ::usleep(700000);  // let it paint
            const fs::path shot = fs::path(SCREENSHOT_DIR) / (shotName + ".png");
            x.screenshot(shot);
            EXPECT_TRUE(fs::exists(shot));
            x.keys(window, keys);
        }
        int code = realwindow::waitFor(demo, 15);
        out = slurp(log);
        return code;
    }
    fs::path dir, files, info;
};

TEST_F(TrashWindow, EmptyingAndPuttingBackUnderXvfb) {
    if (!realwindow::toolsPresent()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    realwindow::Xvfb x;
    if (!x.up()) GTEST_SKIP() << "Xvfb did not start";
    trashed("a.txt", (dir / "a.txt").string());
    trashed("b.txt", (dir / "b.txt").string());
    std::string out;

    // Return answers with the default button, Cancel: nothing is removed.
    EXPECT_EQ(drive(x, {"empty"}, "empty-trash-question", "Return", out), 0);
    EXPECT_NE(out.find("status 已取消清空废纸篓"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(files / "a.txt"));

    // The other button empties the trash.
    EXPECT_EQ(drive(x, {"empty"}, "empty-trash-again", "Tab Return", out), 0);
    EXPECT_NE(out.find("status 已清空废纸篓"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(files));
    EXPECT_TRUE(fs::is_empty(info));

    // An item with no record of its origin: the alert, whose default
    // button asks to show it.
    put(files / "stray.txt", "s");
    const std::string stray = (files / "stray.txt").string();
    EXPECT_EQ(drive(x, {"putback", stray}, "put-back-alert", "Return", out), 0);
    EXPECT_NE(out.find("reveal " + stray), std::string::npos) << out;
    EXPECT_EQ(slurp(files / "stray.txt"), "s");
}

}  // namespace
