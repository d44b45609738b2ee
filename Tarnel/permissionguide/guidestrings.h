// SPDX-License-Identifier: GPL-3.0-or-later
// PermissionGuideStrings: the texts of the guide panel, with the display
// names of the kinds, and the panel's fixed layout as pure data.
//
// The built-in texts are the Chinese ones; localized() passes each through
// L (of the names only Full Disk Access's). "{product}", "{permission}" and
// "{reason}" are filled in, in that order, at every occurrence.
//
// The dragged icon stands for the installed program: its desktop entry.
// The path given (else the entry beside this program's prefix) loses its
// trailing "/"; one ending in ".desktop" (any case) is used, anything else
// gives <prefix>/share/applications/brindlex.desktop.
#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include "permissionguide/permissionchecks.h"

namespace brindlex {

struct PermissionGuideStrings {
    QString title, reasonFormat, step1Drag, step1Find, step2, step3, noteStale, noteRestart, statusWaiting,
        statusGranted, statusDropped, statusDropMissed, buttonReveal, buttonSkip, buttonReopen, dragTooltip;
    std::map<PermissionKind, QString> permissionNames;

    static PermissionGuideStrings defaults();
    static PermissionGuideStrings localized();
    // What new panels use; the defaults until a presenter installs others.
    static PermissionGuideStrings& current();

    // `text` with the placeholders filled for a kind (and the reason, which
    // only the reason line shows).
    QString filled(const QString& text, PermissionKind kind, const QString& reason = {}) const;
};

// The desktop entry the panel's icon drags.
QByteArray guideBundlePath(const std::optional<QByteArray>& given);

// Kinds whose first step drags the icon into a list.
bool guideKindDragsIcon(PermissionKind kind);

// Every frame of the panel's content, top-left origin.
struct GuideLayout {
    QSize size;
    QRect title, reason;  // reason empty when none is shown
    QRect badge1, icon, step1, badge2, step2, badge3, step3, status;
    QList<QRect> notes;
    QRect reveal, skip, reopen;
};
GuideLayout guideLayout(PermissionKind kind, bool hasReason);

}  // namespace brindlex
