// SPDX-License-Identifier: GPL-3.0-or-later
// The right pane's views follow the window's active pane: its selection and
// its listing. Main thread.
#pragma once

#include <functional>

#include <QList>
#include <QMetaObject>
#include <QPointer>

namespace brindlex {

class BrowserState;
class PaneState;

// Makes `pane` the window's active pane (null while it has none) and, when
// that changes, connects `changed` (in `receiver`'s context) to the new
// pane's selection and listing changes in place of the old pane's.
void followActivePane(BrowserState& state, QPointer<PaneState>& pane, QList<QMetaObject::Connection>& links,
                      QObject* receiver, const std::function<void()>& changed);

}  // namespace brindlex
