// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/previewhook.h"

namespace brindlex {

PreviewHook& PreviewHook::shared() {
    static PreviewHook* hook = new PreviewHook;
    return *hook;
}

void PreviewHook::toggle(const QList<QByteArray>& urls, QObject* table) {
    if (visible_) {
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
    if (!visible_ || !table || table_.data() != table || urls.isEmpty()) return;
    urls_ = urls;
    emit refreshRequested(table, urls);
}

void PreviewHook::beginControl(QObject* table, const QList<QByteArray>& urls) {
    table_ = table;
    urls_ = urls;
}

void PreviewHook::endControl(QObject* table) {
    if (table_.data() == table) table_ = nullptr;
}

}  // namespace brindlex
