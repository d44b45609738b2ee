// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QKeyEvent>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "search/widgets/searchviews.h"
#include "windowparts/icons.h"

namespace brindlex {

// Keeps a line edit in step with the filter text of the window's active pane. Typing reaches the
// pane through textChanged, and the pane's own changes come back through refresh(); each direction
// compares the texts first, so the two do not chase each other. bind() follows the active pane,
// swaps the connections to it and ends in refresh(). Return and Escape go to the pane's search and
// table instead of the line edit.
PaneSearchField::PaneSearchField(BrowserState& state, QWidget* parent) : QLineEdit(parent), state_(&state) {
    setObjectName(QStringLiteral("search.field"));
    setClearButtonEnabled(true);
    setMinimumWidth(140);
    setMaximumWidth(210);
    icon_ = addAction(themedIcon("edit-find", QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    icon_->setText(Lq("搜索"));  // the name a screen reader gives the icon
    connect(&state, &BrowserState::filterFocusTickChanged, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&state, signal, this, [this] { bind(); });
    // The clear button empties the text as an edit does.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        // When refresh() calls setText() this handler runs too, but the pane already holds that
        // text, so nothing is written back.
        if (PaneState* p = pane(); p && p->filterText() != text) p->setFilterText(text);
    });
    bind();
}

QSize PaneSearchField::sizeHint() const { return {210, QLineEdit::sizeHint().height()}; }

PaneState* PaneSearchField::pane() const { return pane_.data(); }

void PaneSearchField::bind() {
    // The list is checked first because activePane() is asked only while there is at least one
    // pane.
    PaneState* p = state_ && !state_->panes().isEmpty() ? state_->activePane() : nullptr;
    if (p != pane_.data()) {
        // The old pane's connections must go before the new ones are made, or it would keep
        // refreshing this field and returning to it would connect it twice.
        for (const auto& l : std::as_const(links_)) disconnect(l);
        links_.clear();
        pane_ = p;
        if (p) {
            links_ << connect(p, &PaneState::filterTextChanged, this, [this] { refresh(); });
            links_ << connect(&p->search(), &PaneSearch::scopeChanged, this, [this] { refresh(); });
        }
    }
    refresh();
}

void PaneSearchField::refresh() {
    PaneState* p = pane();
    // Without a pane the field shows the folder prompt and an empty text.
    const SearchScope scope = p ? p->search().scope() : SearchScope::folder;
    setPlaceholderText(searchScopePrompt(scope));
    setAccessibleName(searchScopePrompt(scope));
    icon_->setIcon(scope == SearchScope::content ? themedIcon("system-search", QStyle::SP_FileDialogDetailedView)
                                                 : themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
    const QString text = p ? p->filterText() : QString();
    // Typing comes back here through filterTextChanged; setting an equal text again would move the
    // cursor to the end and drop the undo history.
    if (this->text() != text) setText(text);
}

void PaneSearchField::keyPressEvent(QKeyEvent* event) {
    PaneState* p = pane();
    if (p && event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (state_ && state_->focusPaneTable) state_->focusPaneTable(p, true);
        return;
    }
    if (p && event->key() == Qt::Key_Escape) {
        p->search().exit();
        if (state_ && state_->focusPaneTable) state_->focusPaneTable(p, false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PaneSearchField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (PaneState* p = pane(); p && !p->search().barVisible()) p->search().setBarVisible(true);
}

}  // namespace brindlex
