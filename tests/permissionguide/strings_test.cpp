// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's texts and layout as data: the worked layout of a Full Disk
// Access panel with a reason, the steps from 42 without one, a microphone
// panel (232 high, no icon, one note), the placeholders (a kind missing
// from the names shows its raw string) and the dragged entry's path.
#include <gtest/gtest.h>

#include "brindlex/loc.h"
#include "permissionguide/guidestrings.h"
#include "platform/xdgpaths.h"

using namespace brindlex;

// Holds the guide's layout, texts and dragged path to literal values, so a deliberate change to a
// checked value has to be made here too. No window is created: guideLayout() is asked for plain
// rectangles, filled() puts the product, permission and reason into a template, and
// guideBundlePath() picks the path. The tests share no objects, but the last one changes the
// shared language setting and has to put it back.
TEST(GuideLayout, TheWorkedLayoutAndItsVariants) {
    GuideLayout fda = guideLayout(PermissionKind::fullDiskAccess, true);
    EXPECT_EQ(fda.size, QSize(360, 280));
    EXPECT_EQ(fda.title.y(), 14);
    EXPECT_EQ(fda.reason.y(), 34);
    EXPECT_EQ(fda.icon, QRect(42, 59, 48, 48));
    EXPECT_EQ(fda.badge1.y(), 63);
    EXPECT_EQ(fda.step2.y(), 115);
    EXPECT_EQ(fda.step3.y(), 139);
    EXPECT_EQ(fda.status.y(), 163);
    ASSERT_EQ(fda.notes.size(), 2);
    EXPECT_EQ(fda.notes[0].y(), 199);
    EXPECT_EQ(fda.notes[1].y(), 215);
    // The three buttons share one row, 30 high, which leaves 280 - 268 = 12 below it. The bottom
    // edge is worked out as top() + height() because QRect::bottom() is one less, 267 here.
    for (const QRect& b : {fda.reveal, fda.skip, fda.reopen}) {
        EXPECT_EQ(b.top(), 238);
        EXPECT_EQ(b.top() + b.height(), 268);
    }
    EXPECT_EQ(fda.reopen, QRect(234, 238, 112, 30));

    GuideLayout bare = guideLayout(PermissionKind::fullDiskAccess, false);
    EXPECT_TRUE(bare.reason.isNull());
    // Without a reason the icon moves up by 17, from 59 to 42.
    EXPECT_EQ(bare.icon.y(), 42);
    EXPECT_EQ(bare.size.height(), 280) << "the reason's space stays, empty, at the bottom";

    GuideLayout mic = guideLayout(PermissionKind::microphone, true);
    EXPECT_EQ(mic.size, QSize(360, 232));
    EXPECT_TRUE(mic.icon.isNull());
    EXPECT_EQ(mic.step1, QRect(44, 59, 298, 18));
    EXPECT_EQ(mic.notes.size(), 1);
    // 48 less than the 238 above, the same amount by which this panel is shorter: 280 - 232.
    EXPECT_EQ(mic.reveal.y(), 190);
}

TEST(GuideStrings, PlaceholdersAndRawNames) {
    PermissionGuideStrings s = PermissionGuideStrings::defaults();
    EXPECT_EQ(s.filled(s.title, PermissionKind::fullDiskAccess), QStringLiteral("把 Brindlex 加进「完全磁盘访问权限」"));
    EXPECT_EQ(s.filled(s.step1Find, PermissionKind::microphone), QStringLiteral("在列表里找到 Brindlex"));
    EXPECT_EQ(s.filled(s.reasonFormat, PermissionKind::microphone, QStringLiteral("录音")), QStringLiteral("用于：录音"));
    EXPECT_EQ(s.filled(s.reasonFormat, PermissionKind::microphone), QStringLiteral("用于："));
    // Erased only now, because the title check above needs the name to be there.
    s.permissionNames.erase(PermissionKind::fullDiskAccess);
    EXPECT_EQ(s.filled(s.title, PermissionKind::fullDiskAccess), QStringLiteral("把 Brindlex 加进「fullDiskAccess」"));
    // Placeholders in the order product, permission, reason: a reason that
    // holds "{product}" stays as given.
    EXPECT_EQ(s.filled(QStringLiteral("{reason}"), PermissionKind::microphone, QStringLiteral("{product}")),
              QStringLiteral("{product}"));
}

TEST(GuideStrings, TheDraggedEntry) {
    const QByteArray installed = QByteArray::fromStdString(
        (platform::installedShareFolder().parent_path() / "applications" / "brindlex.desktop").string());
    struct Case {
        std::optional<QByteArray> given;
        QByteArray path;
    };
    // A path that ends in .desktop or .DESKTOP once trailing slashes are cut is kept in its own
    // spelling. No path, the root folder and a plain program path fall back to the installed
    // entry.
    const Case cases[] = {
        {std::nullopt, installed},
        {QByteArray("/usr/share/applications/brindlex.desktop"), "/usr/share/applications/brindlex.desktop"},
        {QByteArray("/opt/b/share/applications/brindlex.desktop//"), "/opt/b/share/applications/brindlex.desktop"},
        {QByteArray("/home/u/.local/share/applications/Brindlex.DESKTOP"),
         "/home/u/.local/share/applications/Brindlex.DESKTOP"},
        {QByteArray("/home/u/build/bin/brindlex"), installed},
        {QByteArray("/"), installed},
    };
    for (const Case& c : cases) EXPECT_EQ(guideBundlePath(c.given), c.path) << c.given.value_or("(none)").toStdString();
}

TEST(GuideStrings, LocalizedTextsComeFromTheTable) {
    Loc::shared().setOverride(std::string("en"));
    // Read while the override is on. The override is dropped right after, before the checks, so
    // later tests in this process do not run in English.
    PermissionGuideStrings en = PermissionGuideStrings::localized();
    Loc::shared().setOverride(std::nullopt);
    const PermissionGuideStrings zh = PermissionGuideStrings::defaults();
    EXPECT_EQ(en.buttonSkip, QStringLiteral("Not now"));
    EXPECT_EQ(en.statusGranted, QStringLiteral("✓ Granted"));
    EXPECT_EQ(en.permissionNames[PermissionKind::fullDiskAccess], QStringLiteral("Full Disk Access"));
    // The other kinds keep their built-in names.
    EXPECT_EQ(en.permissionNames[PermissionKind::microphone], zh.permissionNames.at(PermissionKind::microphone));
}
