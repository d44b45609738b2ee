// SPDX-License-Identifier: GPL-3.0-or-later
// Gives a pane's file table the keyboard focus once it exists: up to 20
// tries, 25 ms apart, on the main thread. A text field being edited in the
// table's window keeps the focus. The window installs this behind its
// `focusPaneTable` hook with its own way of finding a pane's table widget.
#pragma once

#include <functional>

#include <QUuid>

class QWidget;

namespace brindlex {

// Whether the widget is a text field the user is typing in.
bool isEditingText(const QWidget* widget);

// Finds the table widget of a pane; null while there is none.
using PaneTableLookup = std::function<QWidget*(const QUuid& pane)>;
void focusPaneTableWhenReady(const QUuid& pane, PaneTableLookup find, int attempts = 20, int intervalMs = 25);

}  // namespace brindlex
