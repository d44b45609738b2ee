// SPDX-License-Identifier: GPL-3.0-or-later
// The window's tag toggle: one file task flips a tag on the given items
// (the callers choose them so that the toggle adds or removes as the user
// asked), then re-lists the panes, records every changed item's tags before
// and after for undo, and reports the items it could not change (a volume
// without user attributes, a symbolic link, no permission). Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindlex {

class BrowserState;

namespace ItemActions {

void setTags(BrowserState& window, const QString& tag, const QList<QByteArray>& items);

}  // namespace ItemActions

}  // namespace brindlex
