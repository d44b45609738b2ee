// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/guidestrings.h"

#include "common/loctext.h"
#include "platform/xdgpaths.h"

namespace brindlex {

// Supplies what the guide panel shows and where: its texts, the desktop entry its icon drags and
// the frames of its parts. A text starts in defaults(), may be translated by localized(), and
// carries its placeholders until filled() replaces them for one kind. guideKindDragsIcon splits
// the kinds into two shapes, and guideLayout turns that choice into coordinates without creating a
// widget.
PermissionGuideStrings PermissionGuideStrings::defaults() {
    PermissionGuideStrings s;
    s.title = QStringLiteral("把 {product} 加进「{permission}」");
    s.reasonFormat = QStringLiteral("用于：{reason}");
    s.step1Drag = QStringLiteral("把左边的图标拖进右边的列表，或点列表下方的 +，选择 {product}");
    s.step1Find = QStringLiteral("在列表里找到 {product}");
    s.step2 = QStringLiteral("打开 {product} 右边的开关");
    s.step3 = QStringLiteral("回到这里，授权后自动继续");
    s.noteStale = QStringLiteral("列表里已有 {product} 但开关没反应：先按 − 删掉再重新加");
    s.noteRestart = QStringLiteral("开了开关仍没反应：退出 {product} 再打开");
    s.statusWaiting = QStringLiteral("等待授权中…");
    s.statusGranted = QStringLiteral("✓ 已授权");
    s.statusDropped = QStringLiteral("已拖进列表 · 现在打开右边的开关");
    s.statusDropMissed = QStringLiteral("列表没接住 · 点列表下方的 +，或用「在访达中显示」从访达拖");
    s.buttonReveal = QStringLiteral("在访达中显示");
    s.buttonSkip = QStringLiteral("这次先不用");
    s.buttonReopen = QStringLiteral("重新打开设置");
    s.dragTooltip = QStringLiteral("拖到系统设置的列表里");
    s.permissionNames = {{PermissionKind::accessibility, QStringLiteral("辅助功能")},
                         {PermissionKind::screenRecording, QStringLiteral("屏幕录制")},
                         {PermissionKind::inputMonitoring, QStringLiteral("输入监控")},
                         {PermissionKind::microphone, QStringLiteral("麦克风")},
                         {PermissionKind::fullDiskAccess, QStringLiteral("完全磁盘访问权限")},
                         {PermissionKind::systemAudioCapture, QStringLiteral("仅系统音频录制")}};
    return s;
}

PermissionGuideStrings PermissionGuideStrings::localized() {
    // The built-in texts are the lookup keys.
    static QString PermissionGuideStrings::* const texts[] = {
        &PermissionGuideStrings::title,         &PermissionGuideStrings::reasonFormat,
        &PermissionGuideStrings::step1Drag,     &PermissionGuideStrings::step1Find,
        &PermissionGuideStrings::step2,         &PermissionGuideStrings::step3,
        &PermissionGuideStrings::noteStale,     &PermissionGuideStrings::noteRestart,
        &PermissionGuideStrings::statusWaiting, &PermissionGuideStrings::statusGranted,
        &PermissionGuideStrings::statusDropped, &PermissionGuideStrings::statusDropMissed,
        &PermissionGuideStrings::buttonReveal,  &PermissionGuideStrings::buttonSkip,
        &PermissionGuideStrings::buttonReopen,  &PermissionGuideStrings::dragTooltip};
    PermissionGuideStrings s = defaults();
    // Each text is replaced by the translation of itself, so a field left out of `texts` stays
    // Chinese, and rewording a default also changes its lookup key.
    for (QString PermissionGuideStrings::* text : texts) s.*text = Lq((s.*text).toStdString());
    s.permissionNames[PermissionKind::fullDiskAccess] = Lq("完全磁盘访问权限");
    return s;
}

PermissionGuideStrings& PermissionGuideStrings::current() {
    static PermissionGuideStrings strings = defaults();
    return strings;
}

// Works on a copy, so one template can be filled again for another kind. The reason goes in last:
// a reason that itself contains "{product}" is shown as written, not expanded.
QString PermissionGuideStrings::filled(const QString& text, PermissionKind kind, const QString& reason) const {
    QString out = text;
    out.replace(QStringLiteral("{product}"), QString::fromStdString(PermissionGuideSettings::shared().productName));
    auto name = permissionNames.find(kind);
    // A kind absent from the map shows its raw name; that name is a string view, hence the
    // explicit length.
    out.replace(QStringLiteral("{permission}"), name != permissionNames.end()
                                                    ? name->second
                                                    : QString::fromLatin1(permissionKindName(kind).data(),
                                                                          qsizetype(permissionKindName(kind).size())));
    out.replace(QStringLiteral("{reason}"), reason);
    return out;
}

QByteArray guideBundlePath(const std::optional<QByteArray>& given) {
    const QByteArray installed =
        QByteArray::fromStdString((platform::installedShareFolder().parent_path() / "applications" / "brindlex.desktop").string());
    // The loop below stops at one character, so "/" alone is kept and then fails the suffix test.
    // "/a/b.desktop//" becomes "/a/b.desktop".
    QByteArray path = given.value_or(installed);
    while (path.size() >= 2 && path.endsWith('/')) path.chop(1);
    // Only the comparison is lower-cased; the path goes back in its own case. Whether the file
    // exists is not checked.
    if (path.toLower().endsWith(".desktop")) return path;
    return installed;
}

// The window asks this too when it adds the icon and the notes, so its choice and guideLayout's
// must stay the same.
bool guideKindDragsIcon(PermissionKind kind) {
    return kind == PermissionKind::accessibility || kind == PermissionKind::screenRecording ||
           kind == PermissionKind::inputMonitoring || kind == PermissionKind::fullDiskAccess;
}

GuideLayout guideLayout(PermissionKind kind, bool hasReason) {
    const bool drags = guideKindDragsIcon(kind);
    const int w = 360, h = drags ? 280 : 232;
    GuideLayout l;
    l.size = {w, h};
    l.title = {18, 14, w - 36, 20};
    // The steps, status and notes all hang on y0, so leaving out the reason moves them up by 17.
    // The buttons are measured from h and stay put.
    const int y0 = hasReason ? 59 : 42;
    if (hasReason) l.reason = {18, 34, w - 36, 15};
    int y1;
    if (drags) {
        l.badge1 = {18, y0 + 4, 18, 18};
        l.icon = {42, y0, 48, 48};
        l.step1 = {100, y0, w - 118, 48};
        y1 = y0 + 56;
    } else {
        l.badge1 = {18, y0, 18, 18};
        l.step1 = {44, y0, w - 62, 18};
        y1 = y0 + 24;
    }
    // For a dragging kind with a reason, y0 = 59 and y1 = 115: the status runs from 163 to 195,
    // the notes start at 199 and 215, and the buttons at 238.
    l.badge2 = {18, y1, 18, 18};
    l.step2 = {44, y1, w - 62, 18};
    l.badge3 = {18, y1 + 24, 18, 18};
    l.step3 = {44, y1 + 24, w - 62, 18};
    l.status = {44, y1 + 48, w - 62, 32};
    const int notes = drags ? 2 : 1;
    for (int i = 0; i < notes; ++i) l.notes.append(QRect(18, y1 + 84 + 16 * i, w - 36, 15));
    l.reveal = {14, h - 42, 112, 30};
    l.skip = {130, h - 42, 100, 30};
    // Takes the width that remains: 360 - 248 = 112, ending 14 from the right edge just as the
    // first button starts 14 from the left.
    l.reopen = {234, h - 42, w - 248, 30};
    return l;
}

}  // namespace brindlex
