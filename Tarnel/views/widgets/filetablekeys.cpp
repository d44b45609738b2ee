// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the file table: Return, F2, Home, End, Space, Tab, Escape, type-select and
// the table's own shortcuts (Ctrl+C, Ctrl+Alt+C, Ctrl+R, Ctrl+A). While an
// inline editor has the focus, keys go to it and none of these act.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>

#include "browserstate/panetable.h"
#include "common/habits.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "views/previewhook.h"
#include "views/widgets/filetableview.h"
#include "views/widgets/tablesurface.h"
#include "views/windowops.h"

namespace brindlex {

namespace {
// Modifiers that count, without the keypad flag a key itself carries.
Qt::KeyboardModifiers significant(const QKeyEvent* e) {
    return e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}
// Qt numbers its keys without a character from Key_Escape (0x01000000) up, above the last Unicode
// code point (0x10FFFF), so one range test tells Escape, Tab, the arrows and the F keys from
// letters and digits.
bool isFunctionKey(int key) { return key >= Qt::Key_Escape && key < Qt::Key_unknown; }
bool movesThroughRows(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}
}  // namespace

// Event timestamps are milliseconds: 1500 gives 1.5. An event without one (0) falls back to the
// clock started in the constructor, so type-select still sees time pass between keys.
double FileTableView::eventSeconds(const QKeyEvent* event) const {
    return event->timestamp() ? event->timestamp() / 1000.0 : clock_.elapsed() / 1000.0;
}

bool FileTableView::event(QEvent* event) {
    // Tab moves between the window's panes, not along the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event would spend such a Tab on the focus chain before keyPressEvent saw it,
        // hence the direct call. Shift+Tab usually arrives as Key_Backtab, so both codes are
        // tested.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    // The table's shortcuts win over window shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = significant(key);
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent passes to handleKeyEquivalent. The keys listed here have to match the ones
        // handled there.
        if ((mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_R || key->key() == Qt::Key_A)) ||
            (mods == (Qt::ControlModifier | Qt::AltModifier) && key->key() == Qt::Key_C)) {
            event->accept();
            return true;
        }
        // The keys that move through the rows are the table's own, bare or
        // with Shift: no window shortcut is looked for (matching one asks
        // the keyboard map for every binding). Not while a name is edited.
        if ((mods == Qt::NoModifier || mods == Qt::ShiftModifier) && movesThroughRows(key->key()) &&
            !isEditingName() && !coordinator_->isEditingInTable()) {
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

// True means the key is used up; false lets keyPressEvent go on with it. Without focus, a state or
// a pane, or during an inline edit, nothing is taken.
bool FileTableView::handleKeyEquivalent(QKeyEvent* e) {
    if (!hasFocus() || coordinator_->isEditingInTable()) return false;
    const auto mods = significant(e);
    BrowserState* state = coordinator_->state();
    PaneState* pane = coordinator_->pane();
    if (!state || !pane) return false;
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_C) {
        // copySelection is given the window's state and not a pane, so this table's pane is made
        // the active one first.
        coordinator_->activatePane();
        // The key counts as handled even without actions_; otherwise it would fall through to Qt's
        // item view, whose own copy puts the current cell's text on the clipboard.
        if (actions_) actions_->copySelection(*state);
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::AltModifier) && e->key() == Qt::Key_C) {
        coordinator_->activatePane();
        copySelectedPaths();
        return true;
    }
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_R) {
        coordinator_->activatePane();
        pane->load(true);
        return true;
    }
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_A) {
        coordinator_->activatePane();
        selectAll();
        return true;
    }
    return false;
}

// Paths are held as bytes and decoded to text here, one per line without a final line break. An
// empty selection leaves both the clipboard and the status line as they were.
void FileTableView::copySelectedPaths() {
    const QList<QByteArray> urls = coordinator_->selectedURLs();
    if (urls.isEmpty()) return;
    QStringList lines;
    for (const QByteArray& u : urls) lines << QFile::decodeName(u);
    QApplication::clipboard()->setText(lines.join('\n'));
    if (BrowserState* state = coordinator_->state()) state->setStatus(Lq("已拷贝路径"));
}

// In the switch, return means the key is used up, while break passes it on to type-select and, if
// that declines it, to QTableView.
void FileTableView::keyPressEvent(QKeyEvent* e) {
    if (handleKeyEquivalent(e)) return;
    const auto mods = significant(e);
    const bool plain = mods == Qt::NoModifier;
    const bool burst = coordinator_->typeBuffer().inBurst(eventSeconds(e));
    const QList<int> rows = coordinator_->selectedRows();
    BrowserState* state = coordinator_->state();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!plain) break;
        // Depending on the habit, Return opens the selection or renames. Renaming needs exactly
        // one selected row; with none or several the key is still used up and nothing happens.
        if (returnKeyOpens()) {
            coordinator_->activatePane();
            if (state && actions_) openSelectedItems(*state, *actions_);
        } else if (rows.size() == 1) {
            coordinator_->beginEditing(rows.first());
        }
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Ctrl is let through but changes nothing, so Ctrl+End acts as End. Alt or Meta leaves the
        // switch.
        if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) break;
        selectEdgeRow(e->key() == Qt::Key_End, mods & Qt::ShiftModifier);
        return;
    case Qt::Key_F2:
        if (!plain) break;
        if (rows.size() == 1) coordinator_->beginEditing(rows.first());
        return;
    case Qt::Key_Space:
        if (!plain) break;
        // Within a burst of typing a space belongs to the name, so "my f" can be typed as one
        // search. Outside a burst it toggles the preview; where that is unavailable and not
        // showing, the reason goes to the status line.
        if (burst) coordinator_->typeSelect(QStringLiteral(" "), eventSeconds(e));
        else if (!PreviewHook::shared().isAvailable() && !PreviewHook::shared().isVisible()) {
            if (state) state->setStatus(PreviewHook::unavailableReason());
        } else PreviewHook::shared().toggle(coordinator_->selectedURLs(), this);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (plain || mods == Qt::ShiftModifier) {
            focusAdjacentPane(e->key() == Qt::Key_Backtab || mods == Qt::ShiftModifier);
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape is taken here just to leave an active search; otherwise it goes on to the view.
        if (plain && coordinator_->pane() && coordinator_->pane()->search().isActive()) {
            coordinator_->activatePane();
            coordinator_->pane()->search().exit();
            return;
        }
        break;
    default: break;
    }
    // Keys such as Escape and Backspace carry a control character as their text, so typeSelectText
    // is told whether the key is a function key.
    if (auto text = typeSelectText(e->text(), e->modifiers(), burst, isFunctionKey(e->key()))) {
        coordinator_->typeSelect(*text, eventSeconds(e));
        return;
    }
    QTableView::keyPressEvent(e);
}

// With 10 rows and row 3 current, End selects row 9 alone and Shift+End adds rows 3 to 9. An empty
// table is left alone.
void FileTableView::selectEdgeRow(bool last, bool extend) {
    const int count = model()->rowCount();
    if (count == 0) return;
    const int row = last ? count - 1 : 0;
    const QModelIndex target = model()->index(row, int(FileColumn::name));
    const QModelIndex current = selectionModel()->currentIndex();
    if (extend && current.isValid()) {
        const QItemSelection range(model()->index(std::min(current.row(), row), 0),
                                   model()->index(std::max(current.row(), row), model()->columnCount() - 1));
        selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without touching the selection just made. The next
        // extension starts from there and adds to it: Shift+Home after that Shift+End selects rows
        // 0 to 9.
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    scrollTo(target);
}

void FileTableView::focusAdjacentPane(bool backward) {
    BrowserState* state = coordinator_->state();
    if (!state) return;
    const QList<PaneState*> panes = state->panes();
    const int count = int(panes.size());
    if (count < 2) return;
    // Both directions wrap around. Adding count keeps the left side of % from going negative: with
    // 3 panes and pane 0 active, backward gives (0 + 3 - 1) % 3 = 2.
    const int next = backward ? (state->activeIndex() + count - 1) % count : (state->activeIndex() + 1) % count;
    state->activatePane(next);
    // The pane's shown view: its table or its icon grid.
    auto table = PaneTableRegistry::shared().table(panes[next]->id());
    auto* surface = dynamic_cast<FileTableSurface*>(table.get());
    auto* view = surface ? qobject_cast<QAbstractItemView*>(surface->viewObject()) : nullptr;
    // The pane stays activated even when it has no view to focus; just the focus is not moved.
    if (!view) return;
    view->setFocus(Qt::TabFocusReason);
    QItemSelectionModel* selection = view->selectionModel();
    QAbstractItemModel* model = view->model();
    // A pane that already has a selection keeps it. Otherwise the first row is selected across its
    // columns and made current, so the arrow keys have a place to start; an empty model has no
    // such row.
    if (selection && !selection->hasSelection() && model->rowCount() > 0) {
        selection->select(QItemSelection(model->index(0, 0), model->index(0, model->columnCount() - 1)),
                          QItemSelectionModel::ClearAndSelect);
        selection->setCurrentIndex(model->index(0, 0), QItemSelectionModel::NoUpdate);
        view->scrollTo(model->index(0, 0));
    }
}

}  // namespace brindlex
