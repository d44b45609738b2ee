// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar of one main window over its own BrowserState. The menus are
// built once from the command table; a change of the state they show (the
// window, its active pane and that pane's search, the view preferences)
// marks them stale, and the table is evaluated again, updating titles,
// check marks, enablement and tooltips, only when they are next needed: a
// menu about to open, a key that may be a menu command's (before the
// shortcuts are matched, so a disabled command's key never fires and an
// enabled one always does), a command run, the window activated, or a
// caller reading an action. A key press in a large folder does not pay for
// evaluating every command.
// Edit keys serve a focused text field first: the field keeps them, and a
// menu click acts on the field's text.
#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "shell/commands.h"

class QAction;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QWidget;

namespace brindlex {

class BrowserState;
class PaneState;

class MenuBarController : public QObject {
    Q_OBJECT
public:
    MenuBarController(QMainWindow& window, BrowserState& state, FileActions& actions, MenuPorts ports);
    ~MenuBarController() override;

    // The action of a command by id (tests, the state dump), as the state
    // is now.
    QAction* action(const QString& id) const {
        refreshIfStale();
        return actions_.value(id);
    }
    QMenu* menu(const QString& id) const {
        refreshIfStale();
        return menus_.value(id);
    }
    // Runs a command as a click on its menu item would.
    void trigger(const QString& id);

public slots:
    void refresh();
    // The state shown changed: evaluated again when next needed.
    void invalidate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void fill(QMenu* menu, const QList<MenuEntry>& entries);
    void update(const QList<MenuEntry>& entries);
    void bindPane();
    void refreshIfStale() const;
    // Whether the key could be one of a menu command's: any key with Ctrl,
    // Alt or Meta, and those keys the commands use without them.
    bool mayBeShortcut(const QKeyEvent& key) const;
    static constexpr Qt::KeyboardModifiers kCommandModifiers{Qt::ControlModifier | Qt::AltModifier |
                                                              Qt::MetaModifier};
    // The focused text input of the window, if any.
    QWidget* focusedText() const;

    QPointer<QMainWindow> window_;
    QPointer<BrowserState> state_;
    FileActions& actions_fa_;
    MenuPorts ports_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QHash<QString, TextCommand> textKeys_;  // key sequence text -> text command
    QSet<int> textCombinations_;            // the one-key sequences of textKeys_, combined
    QSet<int> plainKeys_;                   // keys of commands used without Ctrl, Alt or Meta
    QPointer<PaneState> pane_;
    std::function<void(QObject*, QList<QMetaObject::Connection>*)> paneBinder_;
    QList<QMetaObject::Connection> paneConnections_;
    bool refreshing_ = false;
    bool stale_ = false;
    bool again_ = false;
};

// Gives the window its menu bar (replacing any it had). The controller is a
// child of the window.
MenuBarController* installMenuBar(QMainWindow& window, BrowserState& state, FileActions& actions, MenuPorts ports);

// Ctrl+W closes the window (the about and settings windows, which have no
// menu bar of their own).
void addCloseKey(QWidget& window);

// Performs an edit command on a text input widget (line edit, text edit,
// plain text edit or spin box); false when the widget is none of them.
bool performTextCommand(QWidget* widget, TextCommand command);

}  // namespace brindlex
