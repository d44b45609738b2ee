// SPDX-License-Identifier: GPL-3.0-or-later
// Drag and drop of the file table. Rows leave as text/uri-list with the
// paths percent-encoded from their bytes; drops are decoded back to bytes,
// so names that are not UTF-8 survive. A drop onto a folder row's name goes
// into that folder, anything else into the pane's folder (refused on the
// empty area of search results). A drop that comes from another program is
// answered with the copy action whatever we do with it: the files are ours
// to move, so a source that deletes on "move" never loses a file our task
// has not moved yet.
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>

#include "browser/pathutil.h"
#include "windowactions/folderdrop.h"
#include "browserstate/panestate.h"
#include "views/columns.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

namespace {
QList<QByteArray> draggedPaths(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QStringLiteral("text/uri-list"))) return {};
    return decodeUriList(mime->data(QStringLiteral("text/uri-list")));
}
bool fromUs(const QDropEvent* e) { return qobject_cast<FileTableView*>(e->source()) != nullptr; }
}  // namespace

void FileTableView::startDrag(Qt::DropActions) {
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return;
    QMimeData* mime = model()->mimeData(rows);
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const FileItem* first = coordinator_->model().item(rows.first().row());
    if (first) drag->setPixmap(QIcon::fromTheme(first->isDir ? "folder" : "text-x-generic").pixmap(32, 32));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

std::optional<std::pair<QByteArray, int>> FileTableView::dropTarget(const QPoint& pos,
                                                                    const QList<QByteArray>& dragged) const {
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && index.column() == int(FileColumn::name)) {
        const QRect cell = visualRect(index);
        const bool onRow = pos.y() > cell.top() + 2 && pos.y() < cell.bottom() - 2;  // not between rows
        const FileItem* item = coordinator_->model().item(index.row());
        if (onRow && item && item->isDir) {
            bool self = false;
            for (const QByteArray& d : dragged) self = self || standardizedPath(d) == standardizedPath(item->url);
            if (!self) return std::pair{item->linkTarget().value_or(item->url), index.row()};
        }
    }
    if (coordinator_->searching() || !coordinator_->pane()) return std::nullopt;
    return std::pair{coordinator_->pane()->current(), -1};
}

void FileTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (draggedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileTableView::dragMoveEvent(QDragMoveEvent* event) {
    const QList<QByteArray> paths = draggedPaths(event->mimeData());
    const QPoint pos = event->position().toPoint();
    const auto target = paths.isEmpty() ? std::nullopt : dropTarget(pos, paths);
    if (!target) {
        setDropHighlight(-1, false);
        event->ignore();
        return;
    }
    setDropHighlight(target->second, target->second < 0);
    coordinator_->updateSpringTarget(target->second >= 0 ? std::optional<QByteArray>(target->first) : std::nullopt);
    const auto op = actions_ ? dropOperation(event->modifiers(), paths, target->first, *actions_) : std::nullopt;
    if (!op) {
        event->ignore(visualRect(indexAt(pos)));
        return;
    }
    event->setDropAction(!fromUs(event) || *op == DropMode::copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void FileTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    coordinator_->cancelSpring();
    setDropHighlight(-1, false);
    QTableView::dragLeaveEvent(event);
}

void FileTableView::dropEvent(QDropEvent* event) {
    coordinator_->cancelSpring();
    setDropHighlight(-1, false);
    const QList<QByteArray> paths = draggedPaths(event->mimeData());
    BrowserState* state = coordinator_->state();
    if (paths.isEmpty() || !state || !actions_) {
        event->ignore();
        return;
    }
    coordinator_->activatePane();
    const auto target = dropTarget(event->position().toPoint(), paths);
    if (!target) {
        event->ignore();
        return;
    }
    const auto mods = event->modifiers();
    const DropMode mode = forcedDropChoice(mods);
    actions_->drop(*state, paths, target->first, mode);
    event->setDropAction(fromUs(event) && mode == DropMode::move ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

}  // namespace brindlex
