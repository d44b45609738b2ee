// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/previewhook.h"

#include <QMetaMethod>

#include "common/loctext.h"

namespace brindlex {

PreviewHook& PreviewHook::shared() {
    // Never deleted, so the hook stays valid for tables that end their control while statics are
    // being destroyed.
    static PreviewHook* hook = new PreviewHook;
    return *hook;
}

bool PreviewHook::isAvailable() const {
    return isSignalConnected(QMetaMethod::fromSignal(&PreviewHook::toggleRequested));
}

QString PreviewHook::unavailableReason() { return Lq("要查看内容，请打开文件（双击或按 Ctrl+O）"); }

void PreviewHook::toggle(const QList<QByteArray>& urls, QObject* table) {
    if (!visible_ && !isAvailable()) return;
    if (visible_) {
        // Cleared before the signal, so a directly connected slot already sees the preview as
        // hidden; the claim and urls_ stay.
        visible_ = false;
        emit closeRequested();
        return;
    }
    if (urls.isEmpty()) return;
    urls_ = urls;
    table_ = table;
    visible_ = true;
    emit toggleRequested(urls, table);
}

void PreviewHook::refresh(QObject* table, const QList<QByteArray>& urls) {
    if (!follows(table) || urls.isEmpty()) return;
    urls_ = urls;
    emit refreshRequested(table, urls);
}

void PreviewHook::beginControl(QObject* table, const QList<QByteArray>& urls) {
    // Claims even while nothing is shown, replacing an earlier table's claim; unlike refresh, it
    // stores an empty list too and emits nothing.
    table_ = table;
    urls_ = urls;
}

void PreviewHook::endControl(QObject* table) {
    if (table_.data() == table) table_ = nullptr;
}

}  // namespace brindlex
