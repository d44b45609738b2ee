// SPDX-License-Identifier: GPL-3.0-or-later
// The typed-location field.
#include "navigation/widgets/pathentryview.h"

#include <algorithm>

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "navigation/pathentry.h"

namespace brindlex {

namespace {

// The window's tab shortcuts, which the field must not swallow.
bool isWindowTabShortcut(const QKeyEvent* k) {
    const auto m = k->modifiers() & ~Qt::KeypadModifier;
    // Shift and Alt may accompany Control, since Control alone is tested. Ctrl+Shift+Tab usually
    // arrives as Key_Backtab rather than Key_Tab, which is why both are listed.
    if (!(m & Qt::ControlModifier)) return false;
    switch (k->key()) {
    case Qt::Key_T:
    case Qt::Key_W:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_L:
        return true;
    default:
        return false;
    }
}

// A press on a row goes there before the list could take any focus.
class CompletionList : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void(int)> onPress;

protected:
    // A left press on a row reports the row number and skips the base class, so the list neither
    // selects the row nor starts a drag. Other presses are ignored and pass on to the parent
    // widget.
    void mousePressEvent(QMouseEvent* e) override {
        const QModelIndex index = indexAt(e->position().toPoint());
        if (index.isValid() && e->button() == Qt::LeftButton && onPress) {
            onPress(index.row());
            return;
        }
        e->ignore();
    }
};

}  // namespace

// Qt offers a key to the focused widget as a ShortcutOverride before it looks for shortcuts;
// accepting it would claim the key for the field. Ignoring it here lets Ctrl+W or Ctrl+L still
// work as a window shortcut.
bool AddressLineEdit::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (isWindowTabShortcut(k)) {
            e->ignore();
            return false;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab has to be caught in event(), because QWidget::event uses it to move the focus before
        // keyPressEvent would see it. Tab with a modifier goes on to the base class.
        if (k->key() == Qt::Key_Tab && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            emit tabPressed();
            return true;
        }
    }
    return QLineEdit::event(e);
}

// The keys reported here do not reach QLineEdit, so for Return listen to submitted(), not to
// returnPressed().
void AddressLineEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Up:
        emit moveRequested(-1);
        return;
    case Qt::Key_Down:
        emit moveRequested(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit submitted();
        return;
    case Qt::Key_Escape:
        emit escaped();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

void AddressLineEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Works once per showing: later focus changes leave the user's own selection and cursor alone.
    if (selectOnFocus_) {
        selectOnFocus_ = false;
        selectAll();
    }
}

void AddressLineEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Switching windows or opening a popup is no end of the typing.
    if (cancelOnBlur && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        emit blurred();
}

void AddressLineEdit::showEvent(QShowEvent* e) {
    QLineEdit::showEvent(e);
    // didFocus_ limits this to the first showing, so hiding and showing the field again takes the
    // focus from nobody.
    if (!autoFocus || didFocus_) return;
    didFocus_ = true;
    selectOnFocus_ = true;
    QPointer<AddressLineEdit> self(this);
    // Runs from the event loop, after the show has been dealt with. In an inactive window the
    // focus event comes only on activation; selectOnFocus_ stays set until then and repeats the
    // selection.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->window()) return;
        self->setFocus(Qt::OtherFocusReason);
        self->selectAll();
    });
}

PathEntryView::PathEntryView(PathEntryModel* model, const QString& placeholder, bool autoFocus, bool cancelOnBlur,
                             Callbacks callbacks, QWidget* parent)
    : QWidget(parent), model_(model), callbacks_(std::move(callbacks)) {
    model_->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    field_ = new AddressLineEdit(model_->text(), this);
    field_->setPlaceholderText(placeholder);
    field_->setFixedHeight(22);
    field_->autoFocus = autoFocus;
    field_->cancelOnBlur = cancelOnBlur;
    column->addWidget(field_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #d70015; padding: 0 4px;"));
    error_->hide();
    column->addWidget(error_);
    auto* list = new CompletionList(this);
    list->setFocusPolicy(Qt::NoFocus);
    list->setUniformItemSizes(true);
    list->onPress = [this](int row) { submit(row); };
    list_ = list;
    list_->hide();
    column->addWidget(list_);
    column->addStretch(1);

    // textEdited comes from the user's edits and not from setText, so text the model puts into the
    // field below does not start another completion refresh.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_->setText(t);
        model_->refreshCompletions();
    });
    connect(field_, &AddressLineEdit::moveRequested, model_, &PathEntryModel::moveHighlight);
    connect(field_, &AddressLineEdit::tabPressed, model_, &PathEntryModel::acceptCompletion);
    connect(field_, &AddressLineEdit::submitted, this, [this] { submit(); });
    // ending_ is set before the callbacks run: closing the field takes its focus away, and the
    // blurred handler would otherwise cancel a second time.
    connect(field_, &AddressLineEdit::escaped, this, [this] {
        ending_ = true;
        model_->abandonCommit();
        if (callbacks_.onCancel) callbacks_.onCancel();
        if (callbacks_.onFinished) callbacks_.onFinished();
    });
    // Losing the focus cancels but, unlike Escape, does not call onFinished.
    connect(field_, &AddressLineEdit::blurred, this, [this] {
        if (ending_) return;
        model_->abandonCommit();
        if (callbacks_.onCancel) callbacks_.onCancel();
    });
    connect(model_, &PathEntryModel::textChanged, this, [this] {
        // Setting equal text would still throw the cursor to the end, even while the user types in
        // the middle; so only a differing text from the model is put in.
        if (field_->text() == model_->text()) return;
        field_->setText(model_->text());
        field_->setCursorPosition(int(field_->text().size()));
    });
    connect(model_, &PathEntryModel::candidatesChanged, this, &PathEntryView::showModel);
    connect(model_, &PathEntryModel::highlightChanged, this, &PathEntryView::showModel);
    connect(model_, &PathEntryModel::errorChanged, this, &PathEntryView::showModel);
}

void PathEntryView::showModel() {
    const bool isError = model_->error().has_value();
    field_->setStyleSheet(isError ? QStringLiteral("color: #d70015;") : QString());
    error_->setText(model_->error().value_or(QString()));
    error_->setVisible(isError);
    if (isError) {
        // At most two lines, and room for them.
        const int twoLines = 2 * error_->fontMetrics().lineSpacing() + 2;
        // With a line spacing of 16 the cap is 34 pixels; a shorter message gets just its own
        // height. The width counts as at least 100, since before the first layout it can be too
        // small to measure with.
        error_->setFixedHeight(std::min(twoLines, error_->heightForWidth(std::max(100, width()))));
    }
    const auto& candidates = model_->candidates();
    // The rows are rebuilt only when the names differ, not for a mere move of the highlight. The
    // count is compared first, which makes item(i) valid for each i in the loop.
    if (list_->count() != candidates.size() ||
        [&] {
            for (int i = 0; i < candidates.size(); ++i)
                if (list_->item(i)->text() != candidates[i].name) return true;
            return false;
        }()) {
        list_->clear();
        for (const PathCompletion& c : candidates) list_->addItem(new QListWidgetItem(QIcon::fromTheme("folder"), c.name));
    }
    const int h = model_->highlight().value_or(-1);
    list_->setCurrentRow(h);
    if (h < 0) list_->clearSelection();
    const int rowHeight = candidates.isEmpty() ? 0 : std::max(22, list_->sizeHintForRow(0));
    // Tall enough for all rows without scrolling: 3 candidates at 22 pixels and a frame of 1 give
    // 3 * 22 + 2 = 68.
    list_->setFixedHeight(int(candidates.size()) * rowHeight + 2 * list_->frameWidth());
    list_->setVisible(!candidates.isEmpty());
}

void PathEntryView::submit(std::optional<int> picked) {
    std::optional<PathCompletion> chosen;
    // An index outside the present candidates leaves `chosen` empty, and the typed text is
    // committed instead. The candidate is copied, so a later change of the list does not affect
    // it.
    if (picked && *picked >= 0 && *picked < model_->candidates().size()) chosen = model_->candidates().at(*picked);
    // The model drops its answer when this view goes (it owns the model).
    model_->commit(chosen, [this](const PathResolution& r) {
        // The view stays open for a correction; ending_ remains false, so leaving the field still
        // cancels.
        if (r.kind == PathResolution::Kind::notFound) return;
        // Set ahead of the callbacks, which may move the focus and so trigger the blurred handler.
        ending_ = true;
        if (r.kind == PathResolution::Kind::empty) {
            if (callbacks_.onCancel) callbacks_.onCancel();
            return;
        }
        if (callbacks_.onGo) callbacks_.onGo(r);
        if (callbacks_.onFinished) callbacks_.onFinished();
    });
}

}  // namespace brindlex
