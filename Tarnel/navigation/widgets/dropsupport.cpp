// SPDX-License-Identifier: GPL-3.0-or-later
// Drops onto crumbs, sidebar rows and tabs.
#include "navigation/widgets/dropsupport.h"

#include <QDrag>
#include <QWidget>
#include <QDropEvent>
#include <QMimeData>

#include "platform/mimedata.h"

namespace brindlex {

// Turns a drag's keys and data into a drop mode, a list of paths and the action reported back.
// acceptFileDrag() answers while the drag hovers and dropFilesInto() when it is released; both use
// droppedPaths() and forcedDropMode(), so a drag without files is refused at either point.
DropMode forcedDropMode(Qt::KeyboardModifiers m) {
    if (m & Qt::ControlModifier) return DropMode::copy;
    if (m & Qt::ShiftModifier) return DropMode::move;
    return DropMode::automatic;
}

QList<QByteArray> droppedPaths(const QMimeData* data) {
    QList<QByteArray> out;
    if (!data) return out;
    for (const QByteArray& p : platform::filePaths(data)) out.append(p);
    return out;
}

bool acceptFileDrag(QDropEvent* event) {
    if (droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    // Qt gives a null source when the drag comes from another application.
    const bool ours = event->source() != nullptr;
    event->setDropAction(ours && forcedDropMode(event->modifiers()) == DropMode::move ? Qt::MoveAction
                                                                                       : Qt::CopyAction);
    event->accept();
    return true;
}

// Returns a reference to one shared function object, so assigning to it changes how drags start
// for each later caller.
std::function<void(QWidget*, QMimeData*)>& dragStarter() {
    static std::function<void(QWidget*, QMimeData*)> start = [](QWidget* source, QMimeData* data) {
        auto* drag = new QDrag(source);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    };
    return start;
}

bool dropFilesInto(QDropEvent* event, BrowserState& state, FileActions& actions, const QByteArray& folder) {
    const QList<QByteArray> paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return false;
    }
    const DropMode mode = forcedDropMode(event->modifiers());
    actions.drop(state, paths, folder, mode);
    // A source told "move" may delete its originals, so a foreign drag is answered with copy even
    // under Shift.
    event->setDropAction(event->source() && mode == DropMode::move ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace brindlex
