// SPDX-License-Identifier: GPL-3.0-or-later
// Deferred focus for a pane's table.
#include "navigation/widgets/panefocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace brindlex {

// Gives a pane's table the focus by polling until it is visible. focusPaneTableWhenReady() queues
// the first try; attempt() then finishes or queues itself again with one try fewer.
// isEditingText() makes it give up when an editable field in the same window has the focus.
bool isEditingText(const QWidget* w) {
    if (!w) return false;
    if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

namespace {
void attempt(const QUuid& pane, const PaneTableLookup& find, int left, int intervalMs) {
    QWidget* table = find ? find(pane) : nullptr;
    if (table && table->window() && table->isVisible()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() == table->window() && isEditingText(focus)) return;
        table->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The count includes the current try: 20 tries at 25 ms have 19 waits, about 475 ms in all.
    if (left <= 1) return;
    QTimer::singleShot(intervalMs, qApp, [pane, find, left, intervalMs] { attempt(pane, find, left - 1, intervalMs); });
}
}  // namespace

void focusPaneTableWhenReady(const QUuid& pane, PaneTableLookup find, int attempts, int intervalMs) {
    // A zero timer puts even the first try after the event now being handled, so changes under way
    // can finish.
    QTimer::singleShot(0, qApp, [pane, find = std::move(find), attempts, intervalMs] {
        attempt(pane, find, attempts, intervalMs);
    });
}

}  // namespace brindlex
