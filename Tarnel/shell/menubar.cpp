// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar widget over the command table.
#include "shell/menubar.h"

#include <QSet>

#include <algorithm>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QSet>
#include <QShortcut>
#include <QTextEdit>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "search/panesearch.h"

namespace brindlex {

namespace {
// Returns the editor that edit commands act on, or null when the widget is neither a text input
// nor the viewport of one. For a press inside a text edit the widget is the viewport, so the
// parent is returned.
QWidget* textInput(QWidget* w) {
    if (!w) return nullptr;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w))
        return w;
    // The viewport of a text edit holds the focus for its editor.
    if (QWidget* parent = w->parentWidget())
        if (qobject_cast<QTextEdit*>(parent) || qobject_cast<QPlainTextEdit*>(parent)) return parent;
    return nullptr;
}

// Deletes the selection, else back to the start of the line.
void deleteBackward(QLineEdit* e) {
    if (!e->hasSelectedText()) e->cursorBackward(true, e->cursorPosition());
    e->del();
}

template <class Edit>
void deleteBackward(Edit* e) {
    // textCursor() returns a copy, so the edit only moves the visible cursor once setTextCursor
    // hands it back. StartOfBlock is the start of the paragraph, not of the wrapped line. At the
    // start of a block nothing gets selected and nothing is removed.
    QTextCursor c = e->textCursor();
    if (!c.hasSelection()) c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    e->setTextCursor(c);
}

// A template because the three editor classes share these slot names but no base class that
// declares them. The overloads of deleteBackward pick the right deletion for each.
template <class Edit>
void editCommand(Edit* e, TextCommand command) {
    switch (command) {
    case TextCommand::undo: e->undo(); break;
    case TextCommand::copy: e->copy(); break;
    case TextCommand::cut: e->cut(); break;
    case TextCommand::paste: e->paste(); break;
    case TextCommand::selectAll: e->selectAll(); break;
    case TextCommand::deleteBackward: deleteBackward(e); break;
    case TextCommand::none: break;
    }
}

// Keys that the text inputs handle themselves once the shortcut is kept
// from the menu bar.
bool standardTextKey(QKeyEvent* e) {
    // True makes eventFilter leave the key press to the field, so the edit is not done twice.
    for (auto k : {QKeySequence::Undo, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                   QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::DeleteStartOfWord})
        if (e->matches(k)) return true;
    return e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace;
}
}  // namespace

// True means a text input was found, not that its text changed: copying with no selection still
// returns true. trigger relies on this to keep the command from also acting on files.
bool performTextCommand(QWidget* widget, TextCommand command) {
    QWidget* w = textInput(widget);
    if (!w || command == TextCommand::none) return false;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        editCommand(line, command);
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        editCommand(text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        editCommand(plain, command);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        // A spin box has no public cut, copy or paste of its own, so the command goes to the line
        // edit inside it.
        if (auto* inner = spin->findChild<QLineEdit*>()) editCommand(inner, command);
    }
    return true;
}

namespace {
// Gathers command ids through all submenu levels and leaves out submenu ids, so the set can be
// compared with the keys of actions_ in refresh.
void collectIds(const QList<MenuEntry>& entries, QSet<QString>& ids) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::command) ids.insert(e.command.id);
        if (e.kind == MenuEntry::Kind::submenu) collectIds(e.children, ids);
    }
}
}  // namespace

void addCloseKey(QWidget& window) {
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    // The key works whichever child of the window has the focus.
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, &window, [w = &window] { w->close(); });
}

MenuBarController* installMenuBar(QMainWindow& window, BrowserState& state, FileActions& actions, MenuPorts ports) {
    // The old controller goes at once, not later: its application-wide filter would otherwise
    // still answer keys beside the new one.
    for (auto* old : window.findChildren<MenuBarController*>(Qt::FindDirectChildrenOnly)) delete old;
    return new MenuBarController(window, state, actions, std::move(ports));
}

MenuBarController::MenuBarController(QMainWindow& window, BrowserState& state, FileActions& actions,
                                     MenuPorts ports)
    : QObject(&window), window_(&window), state_(&state), actions_fa_(actions), ports_(std::move(ports)) {
    build();
    // The slot is looked up as a meta-method because the signals it is connected to are found at
    // run time, not named here.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("invalidate()"));
    const auto connectAll = [this, slot](QObject* source, QList<QMetaObject::Connection>* into) {
        const QMetaObject* mo = source->metaObject();
        // Starting after QObject's own methods skips destroyed and objectNameChanged. Of the rest,
        // only signals without parameters are connected, as invalidate takes none.
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() != QMetaMethod::Signal || m.parameterCount() != 0) continue;
            QMetaObject::Connection c = connect(source, m, this, slot);
            if (into) into->append(c);
        }
    };
    connectAll(&state, nullptr);
    connectAll(&state.viewPrefs(), nullptr);
    // The pane is bound anew when the window's panes change.
    connect(&state, &QObject::destroyed, this, [this] { paneConnections_.clear(); });
    // Must be set before the refresh below, which calls bindPane and through it this function.
    paneBinder_ = [connectAll](QObject* source, QList<QMetaObject::Connection>* into) { connectAll(source, into); };
    // A filter on the application sees a key before the focused widget does, whichever child that
    // is.
    qApp->installEventFilter(this);
    window.installEventFilter(this);
    refresh();
}

MenuBarController::~MenuBarController() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

void MenuBarController::build() {
    QMenuBar* bar = window_->menuBar();
    bar->clear();
    // The tables describe the bar just cleared, so they are emptied with it and filled again by
    // fill. Without a state the bar stays empty.
    actions_.clear();
    menus_.clear();
    textKeys_.clear();
    textCombinations_.clear();
    plainKeys_.clear();
    if (!state_) return;
    Commands commands(*state_, actions_fa_, ports_);
    for (const MenuContent& content : commands.menus()) {
        QMenu* menu = bar->addMenu(content.title);
        menu->setObjectName(content.id);
        menus_.insert(content.id, menu);
        fill(menu, content.entries);
    }
}

void MenuBarController::fill(QMenu* menu, const QList<MenuEntry>& entries) {
    menu->setToolTipsVisible(true);
    // Connected for submenus too, since fill calls itself for them; opening a menu refreshes even
    // when nothing was marked stale.
    connect(menu, &QMenu::aboutToShow, this, &MenuBarController::refresh);
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::separator: menu->addSeparator(); break;
        case MenuEntry::Kind::submenu: {
            QMenu* sub = menu->addMenu(e.command.title);
            sub->setObjectName(e.command.id);
            menus_.insert(e.command.id, sub);
            fill(sub, e.children);
            break;
        }
        case MenuEntry::Kind::command: {
            const Command& c = e.command;
            QAction* a = menu->addAction(c.title);
            a->setObjectName(c.id);
            a->setShortcuts(c.keys);
            a->setShortcutContext(Qt::WindowShortcut);
            if (c.checked) a->setCheckable(true);
            if (c.text != TextCommand::none)
                for (const QKeySequence& k : c.keys) {
                    // Portable text is the same in every interface language, and eventFilter
                    // builds its lookup text the same way.
                    textKeys_.insert(k.toString(QKeySequence::PortableText), c.text);
                    // Ctrl+X counts as one combination and is added; a sequence such as Ctrl+K,
                    // Ctrl+C counts as two and is not.
                    if (k.count() == 1) textCombinations_.insert(k[0].toCombined());
                }
            // Shift is not a command modifier: F2 and Shift+F2 both add F2, while Ctrl+C adds
            // nothing because mayBeShortcut already accepts any key with Ctrl.
            for (const QKeySequence& k : c.keys)
                if (!k.isEmpty() && !(k[0].keyboardModifiers() & kCommandModifiers)) plainKeys_.insert(k[0].key());
            // Only the id is captured. The entries are temporary, and trigger evaluates the
            // command again when it is clicked.
            const QString id = c.id;
            connect(a, &QAction::triggered, this, [this, id] { trigger(id); });
            actions_.insert(c.id, a);
            break;
        }
        }
    }
}

void MenuBarController::update(const QList<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::separator) continue;
        const Command& c = e.command;
        QAction* a = nullptr;
        if (e.kind == MenuEntry::Kind::submenu) {
            // The title and enablement of a submenu belong to the action that opens it.
            if (QMenu* sub = menus_.value(c.id)) a = sub->menuAction();
            update(e.children);
        } else {
            a = actions_.value(c.id);
        }
        if (!a) continue;
        // Each property is written only when it differs, so an unchanged action sends no change
        // signals.
        if (a->text() != c.title) a->setText(c.title);
        if (a->isEnabled() != c.enabled) a->setEnabled(c.enabled);
        const QString tip = c.enabled ? QString() : c.reason;
        if (tip.isEmpty()) {
            // An action with no tooltip of its own reports its text instead, so equality with
            // iconText means there is nothing to clear.
            if (a->toolTip() != a->iconText()) a->setToolTip(QString());
        } else if (a->toolTip() != tip) {
            a->setToolTip(tip);
        }
        if (c.checked && a->isChecked() != *c.checked) a->setChecked(*c.checked);
    }
}

void MenuBarController::bindPane() {
    PaneState* pane = state_ ? shownActivePane(*state_) : nullptr;
    // pane_ becomes null when its pane is destroyed, so a new pane at the same address is still
    // bound.
    if (pane == pane_.data()) return;
    // Otherwise changes in a pane no longer active would go on marking the menus stale.
    for (auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    pane_ = pane;
    if (pane) {
        paneBinder_(pane, &paneConnections_);
        paneBinder_(&pane->search(), &paneConnections_);
    }
}

// Many signals between two uses cost one flag and lead to a single evaluation.
void MenuBarController::invalidate() { stale_ = true; }

void MenuBarController::refreshIfStale() const {
    if (stale_) const_cast<MenuBarController*>(this)->refresh();
}

bool MenuBarController::mayBeShortcut(const QKeyEvent& key) const {
    return (key.modifiers() & kCommandModifiers) || plainKeys_.contains(key.key());
}

void MenuBarController::refresh() {
    if (!state_ || !window_) return;
    // Cleared before the evaluation, so a change signalled during it marks the menus stale again
    // and is not lost.
    stale_ = false;
    // A call made while refreshing only asks the running loop for another turn, so build and
    // update never run nested.
    if (refreshing_) {
        again_ = true;
        return;
    }
    refreshing_ = true;
    do {
        again_ = false;
        bindPane();
        Commands commands(*state_, actions_fa_, ports_);
        const QList<MenuContent> menus = commands.menus();
        // A command offered only in some states (closing a tab needs the
        // tab operations) comes and goes with its menu entry.
        QSet<QString> ids;
        for (const MenuContent& content : menus) collectIds(content.entries, ids);
        // Sets ignore order and titles: only a command that appears or disappears rebuilds the
        // bar. Changed titles are left to update.
        if (ids != QSet<QString>(actions_.keyBegin(), actions_.keyEnd())) build();
        for (const MenuContent& content : menus) update(content.entries);
    } while (again_);
    refreshing_ = false;
}

QWidget* MenuBarController::focusedText() const {
    if (!window_) return nullptr;
    // This is the window's own focus widget, which is still the field while an open menu takes the
    // keyboard.
    return textInput(window_->focusWidget());
}

void MenuBarController::trigger(const QString& id) {
    if (!state_) return;
    Commands commands(*state_, actions_fa_, ports_);
    const std::optional<Command> c = commands.find(id);
    if (!c) return;
    // Text first: a focused field takes the edit commands.
    if (c->text != TextCommand::none && performTextCommand(focusedText(), c->text)) return;
    // Enablement is checked on the fresh evaluation, as callers can reach trigger without going
    // through an enabled action.
    if (c->enabled && c->run) c->run();
    refresh();
}

bool MenuBarController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == window_ && (type == QEvent::WindowActivate || type == QEvent::FocusIn)) {
        refresh();
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    // Before the shortcuts are matched: a key of a menu command finds the
    // actions enabled as the state is now.
    if (type == QEvent::ShortcutOverride && stale_ && mayBeShortcut(*static_cast<QKeyEvent*>(event))) refresh();
    // Only the keys of the text commands concern a text input: the others
    // (every arrow and page key in a list) go on without a look at the widget.
    if (!textCombinations_.contains(static_cast<QKeyEvent*>(event)->keyCombination().toCombined())) return false;
    // Key events also pass through objects that are not widgets, and through fields in dialogs,
    // whose window is a different one; both are left alone.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !window_ || widget->window() != window_.data()) return false;
    QWidget* text = textInput(widget);
    if (!text) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString sequence = QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText);
    const auto it = textKeys_.constFind(sequence);
    if (it == textKeys_.constEnd()) return false;
    if (type == QEvent::ShortcutOverride) {
        // The field keeps the key: the menu bar's shortcut does not fire.
        event->accept();
        return false;
    }
    // A key the field does not know itself (paste as move) still edits the text.
    if (standardTextKey(key)) return false;
    performTextCommand(text, it.value());
    // The press is consumed, so the field does not also handle it.
    return true;
}

}  // namespace brindlex
