// SPDX-License-Identifier: GPL-3.0-or-later
// The icon grid's drags out, drops in and its inline rename field.
//
// The rename field is one NameEditor over the tile's label. Return commits
// once (while an input method composes, it only confirms the composition);
// leaving the field commits too, except when the window merely loses the
// focus (Alt-Tab) or a popup takes it; Escape cancels, and nothing after it
// commits. The commit goes through the coordinator's finishEdit, which
// compares the text with the name as shown.
#include <QDrag>
#include <QDragEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "fileops/promises.h"
#include "platform/mimedata.h"
#include "views/columns.h"
#include "views/namekeys.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/iconcell.h"
#include "windowactions/folderdrop.h"
#include "windowactions/itemactions.h"

namespace brindlex {

namespace {
bool dragging = false;

// Set while a drag out of a grid runs; cleared however it ends.
struct DragFlag {
    DragFlag() { dragging = true; }
    ~DragFlag() { dragging = false; }
    DragFlag(const DragFlag&) = delete;
    DragFlag& operator=(const DragFlag&) = delete;
};

constexpr int kMaxDragImages = 12;

QPixmap fannedIcons(const QList<FileItem>& items, double ratio) {
    const int shown = std::min<int>(int(items.size()), kMaxDragImages);
    const int side = 48 + 4 * (shown - 1);
    QPixmap pm(QSize(side, side) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int i = shown - 1; i >= 0; --i) {
        const FileItem& it = items[i];
        itemIcon(it.name, it.isDir || it.isPackage, it.isSymlink || it.isAlias).paint(&p, QRect(4 * i, 4 * i, 48, 48));
    }
    return pm;
}

bool fromAnotherProgram(const QDropEvent* e) { return e->source() == nullptr; }
}  // namespace

bool FileIconView::isDragging() { return dragging; }

void FileIconView::startDrag(int row) {
    PaneState* pane = coordinator_->pane();
    const FileItem* item = coordinator_->model().item(row);
    if (dragging || !pane || !item) return;
    if (!pane->selection().contains(item->url)) controller_.applySelection({row}, row, row);
    // Every selected item goes on the drag, in the order shown.
    QList<FileItem> items;
    const QSet<QByteArray> selection = pane->selection();
    for (const FileItem& it : coordinator_->items())
        if (selection.contains(it.url)) items << it;
    if (items.isEmpty()) return;
    std::vector<QByteArray> paths;
    for (const FileItem& it : items) paths.push_back(it.url);
    QMimeData* data = platform::filesMimeData(paths, false);
    const QPixmap image = fannedIcons(items, devicePixelRatioF());
    DragFlag flag;
    if (runDrag) {
        runDrag(data, image);
        return;
    }
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(24, 24));
    // The source deletes nothing, whatever the target answers.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    if (drag) drag->deleteLater();
}

// Drops

std::pair<QByteArray, int> FileIconView::dropTarget(const QPoint& pos) const {
    PaneState* pane = coordinator_->pane();
    const QByteArray shown = pane ? pane->current() : QByteArray();
    const QModelIndex index = indexAt(pos);
    const FileItem* item = coordinator_->model().item(index.row());
    if (!item || !item->isDir) return {shown, -1};
    return {item->linkTarget().value_or(item->url), index.row()};
}

void FileIconView::setDropRow(int row) {
    if (row == dropRow_) return;
    dropRow_ = row;
    viewport()->update();
}

void FileIconView::dragEnterEvent(QDragEnterEvent* event) {
    if (platform::filePaths(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileIconView::dragMoveEvent(QDragMoveEvent* event) {
    const std::vector<QByteArray> paths = platform::filePaths(event->mimeData());
    if (paths.empty()) {
        event->ignore();
        return;
    }
    const auto [folder, row] = dropTarget(event->position().toPoint());
    setDropRow(row);
    std::optional<DropMode> op;
    if (actions_)
        op = dropOperation(keyboardModifiers(), QList<QByteArray>(paths.begin(), paths.end()), folder, *actions_);
    event->setDropAction(fromAnotherProgram(event) || !op || *op == DropMode::copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void FileIconView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropRow(-1);
    event->accept();
}

void FileIconView::dropEvent(QDropEvent* event) {
    setDropRow(-1);
    BrowserState* state = coordinator_->state();
    const auto [folder, row] = dropTarget(event->position().toPoint());
    (void)row;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!state || folder.isEmpty()) return;
    // Promised files first; the URLs are used only when there are none.
    if (receivePromises) {
        if (receivePromises(event->mimeData(), folder)) return;
    } else if (auto sources = readPromiseReceivers(event->mimeData()); !sources.empty()) {
        ItemActions::receivePromisedFiles(*state, sources, folder);
        return;
    }
    const std::vector<QByteArray> paths = platform::filePaths(event->mimeData());
    if (paths.empty() || !actions_) return;
    const DropMode mode = forcedDropChoice(keyboardModifiers());
    actions_->drop(*state, QList<QByteArray>(paths.begin(), paths.end()), folder, mode);
    // Another program is told "copy", so it never deletes its originals;
    // our own moves are made here.
    if (!fromAnotherProgram(event) && mode == DropMode::move) event->setDropAction(Qt::MoveAction);
}

// The inline rename

void FileIconView::openRenameField(int row) {
    const FileItem* item = coordinator_->model().item(row);
    BrowserState* state = coordinator_->state();
    if (!item || !state) return;
    if (renameField_ && renameRow_ == row) return;
    if (renameField_) closeRenameField();
    renameRow_ = row;
    renameFinished_ = false;
    auto* field = new NameEditor(viewport());
    renameField_ = field;
    const QString text = state->renameText().isEmpty() ? item->name : state->renameText();
    field->setText(text);
    field->setAlignment(Qt::AlignHCenter);
    QFont font = field->font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    field->setFont(font);
    placeRenameField();
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (BrowserState* s = coordinator_->state()) s->setRenameText(t);
        placeRenameField();
    });
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // Selected from the end back to the start, so that the start stays in view.
    const int base = baseNameLength(text, item->isDir);
    field->setSelection(base, -base);
    viewport()->update();
}

void FileIconView::placeRenameField() {
    if (!renameField_ || renameRow_ < 0) return;
    // As wide as the name needs (the label's width at least), centred under
    // the icon and kept inside the view.
    const QRect label = IconCellDelegate::labelRect(visualRect(model()->index(renameRow_, 0)), layout_.iconSize);
    const int room = std::max(label.width(), viewport()->width() - 4);
    const int needed = renameField_->fontMetrics().horizontalAdvance(renameField_->text()) + 16;
    const int width = std::clamp(needed, label.width(), room);
    QRect r(label.center().x() - width / 2, label.top(), width, label.height());
    if (r.right() > viewport()->width() - 2) r.moveRight(viewport()->width() - 2);
    if (r.left() < 2) r.moveLeft(2);
    renameField_->setGeometry(r);
}

bool FileIconView::eventFilter(QObject* object, QEvent* event) {
    if (object != renameField_ || !renameField_) return QAbstractItemView::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (renameField_->composing()) renameField_->confirmComposition();
            else commitRename();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            cancelRename();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Alt-Tab and popups leave the edit open.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) commitRename();
    }
    return QAbstractItemView::eventFilter(object, event);
}

void FileIconView::commitRename() {
    if (!renameField_ || renameFinished_) return;
    renameFinished_ = true;
    const QString text = renameField_->text();
    const int row = renameRow_;
    if (BrowserState* s = coordinator_->state()) s->setRenameText(text);
    const FileItem* found = coordinator_->model().item(row);
    const std::optional<FileItem> item = found ? std::optional<FileItem>(*found) : std::nullopt;
    const EditOutcome outcome = coordinator_->finishEdit(row, FileColumn::name, text, false);
    closeRenameField();
    if (outcome.kind != EditOutcome::Kind::confirmExtension || !item) return;
    QPointer<FileIconView> self(this);
    const QString newName = outcome.newName;
    auto answer = [self, item, newName](bool yes) {
        if (!self) return;
        if (yes) self->coordinator_->commitRename(*item, newName);
        else self->coordinator_->endEditing();
    };
    if (confirm) {
        confirm(outcome.message, answer);
        return;
    }
    answer(QMessageBox::question(this, QString(), outcome.message) == QMessageBox::Yes);
}

void FileIconView::cancelRename() {
    if (!renameField_ || renameFinished_) return;
    renameFinished_ = true;
    coordinator_->finishEdit(renameRow_, FileColumn::name, QString(), true);
    closeRenameField();
}

void FileIconView::closeRenameField() {
    if (!renameField_) return;
    NameEditor* field = renameField_;
    renameField_ = nullptr;
    renameRow_ = -1;
    field->removeEventFilter(this);
    field->hide();
    field->deleteLater();
    viewport()->update();
}

void FileIconView::editingRenameChanged() {
    BrowserState* state = coordinator_->state();
    if (!state) return;
    if (state->editingRename()) return;  // the coordinator opens the field for this pane
    // The rename ended (here or elsewhere): the field goes without a commit,
    // and the grid of the active pane takes the keys again.
    if (renameField_) {
        renameFinished_ = true;
        closeRenameField();
    }
    if (!controller_.isActivePane()) return;
    clearFocus();
    QPointer<FileIconView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace brindlex
