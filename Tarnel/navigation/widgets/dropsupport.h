// SPDX-License-Identifier: GPL-3.0-or-later
// What the navigation chrome's drop sites share: the forced choice from the
// keys held at the drop (Ctrl copies, Shift moves, both copy) and the action
// a drag is shown with (a foreign drag always gets the copy action).
#pragma once

#include <functional>

#include <QList>
#include <QByteArray>

#include "windowactions/fileactions.h"

class QDropEvent;
class QMimeData;
class QWidget;

namespace brindlex {

DropMode forcedDropMode(Qt::KeyboardModifiers modifiers);
// The file paths a drag carries (text/uri-list as path bytes).
QList<QByteArray> droppedPaths(const QMimeData* data);
// Accepts the drag over a folder when it carries files, with the action to show.
bool acceptFileDrag(QDropEvent* event);
// Starts a drag of the data from the widget (the default runs a QDrag that
// moves); a test seam for the tab strip and the sidebar.
std::function<void(QWidget* source, QMimeData* data)>& dragStarter();
// Hands a drop of files into `folder` to the actions; false when it carried none.
bool dropFilesInto(QDropEvent* event, BrowserState& state, FileActions& actions, const QByteArray& folder);

}  // namespace brindlex
