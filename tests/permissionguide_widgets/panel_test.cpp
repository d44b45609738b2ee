// SPDX-License-Identifier: GPL-3.0-or-later
// The guide panel: a frameless, always-on-top tool window shown without
// activation, its frames as laid out, the status texts, Return reopening
// and a microphone panel without an icon.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "permissionguide/widgets/guidewindow.h"

using namespace brindlex;

// Builds real guide windows and compares their child widgets with guideLayout() for the same kind
// and reason, so the window is held to the layout and not to a second set of numbers. Children are
// found by object name, which makes those names part of what the window has to keep. One panel is
// taken through its statuses and callbacks in order; the other shows which children are left out.
TEST(GuidePanel, AFloatingToolWindowLaidOutAsPlanned) {
    PermissionGuideWindow panel(PermissionKind::fullDiskAccess, QStringLiteral("读取文件内容来起名"),
                                PermissionGuideStrings::defaults());
    const Qt::WindowFlags f = panel.windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    // Qt's window types share bits: a splash screen has all those of Qt::Tool, so testFlag() would
    // accept it too. The whole type field is compared instead.
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.size(), QSize(360, 280));
    panel.orderFront();
    const GuideLayout l = guideLayout(PermissionKind::fullDiskAccess, true);
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("guideIcon"))->geometry(), l.icon);
    EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("guideReopen"))->geometry(), l.reopen);
    EXPECT_EQ(panel.statusLabel()->geometry(), l.status);
    // No status has been set yet: a new panel starts out waiting.
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("等待授权中…"));
    panel.grab().save(QStringLiteral(SCREENSHOT_DIR "/guide-fda.png"));

    panel.setStatus(GuideStatus::dropMissed);
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("列表没接住 · 点列表下方的 +，或用「在访达中显示」从访达拖"));
    panel.setStatus(GuideStatus::granted);
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("✓ 已授权"));

    int reopened = 0, skipped = 0;
    panel.onReopen = [&] { ++reopened; };
    panel.onSkip = [&] { ++skipped; };
    // Sent to the panel itself, not to a button, so the window has to turn Return into onReopen.
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_EQ(reopened, 1);
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("guideSkip")), Qt::LeftButton);
    EXPECT_EQ(skipped, 1);
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

TEST(GuidePanel, AMicrophonePanelHasNoIconAndOneNote) {
    PermissionGuideWindow panel(PermissionKind::microphone, QString(), PermissionGuideStrings::defaults());
    EXPECT_EQ(panel.size(), QSize(360, 232));
    // Left out, not hidden: findChild() would still return a hidden widget.
    EXPECT_FALSE(panel.findChild<QWidget*>(QStringLiteral("guideIcon")));
    EXPECT_FALSE(panel.findChild<QLabel*>(QStringLiteral("guideReason")));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("guideStep1"))->text(), QStringLiteral("在列表里找到 Brindlex"));
    EXPECT_EQ(panel.findChildren<QLabel*>(QStringLiteral("guideNote")).size(), 1);
    panel.grab().save(QStringLiteral(SCREENSHOT_DIR "/guide-microphone.png"));
}
