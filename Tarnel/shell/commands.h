// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar's commands as data: for one window's BrowserState and its
// FileActions, the menus in order, each command with its title, key
// sequences, enablement (and the reason when a facility is missing), check
// mark and action. Nothing here holds state: every evaluation reads the
// window afresh, and the menu bar evaluates again whenever the state it
// shows changes. No widgets, so the whole table tests headless.
//
// What another part of the application provides comes through MenuPorts.
// A port left empty leaves its command out of the menus (and out of find()):
// nothing is offered that cannot act, and nothing is a silent no-op.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>

#include "windowactions/fileactions.h"

namespace brindlex {

class BrowserState;
class PaneState;

// Operations the menus call that live elsewhere (the application delegate,
// the tab operations, the desktop). The actions on rename suggestions are
// the installed SuggestionActions (aiactions/suggestionactions.h).
struct MenuPorts {
    std::function<void()> about;
    std::function<void()> settings;
    std::function<void()> checkForUpdates;
    std::function<void()> quit;  // the quit flow
    std::function<void()> newWindow;
    // Closes the window (as its close button would).
    std::function<void()> closeWindow;
    // Tabs of the window's slots.
    std::function<void(BrowserState&)> newTab;
    // Closes the active slot's current tab, or the slot; false when nothing
    // was closed.
    std::function<bool(BrowserState&)> closeCurrentTab;
    std::function<void(BrowserState&)> reopenClosedTab;
    std::function<void(BrowserState&, int step)> cycleTab;
};

// What a command does to a focused text field instead of its file action.
enum class TextCommand { none, undo, copy, cut, paste, selectAll, deleteBackward };

struct Command {
    QString id{};  // stable: "edit.copy"
    QString title{};
    QList<QKeySequence> keys{};  // the first is shown in the menu
    bool enabled = true;
    QString reason{};              // tooltip of a command disabled by a missing facility
    std::optional<bool> checked{}; // check items only
    TextCommand text = TextCommand::none;
    std::function<void()> run{};   // the file action; runs only when enabled
};

struct MenuEntry {
    enum class Kind { command, separator, submenu };
    Kind kind = Kind::command;
    Command command{};  // kind command; for a submenu: its id, title, enabled, reason
    QList<MenuEntry> children{};
};

struct MenuContent {
    QString id{};
    QString title{};
    QList<MenuEntry> entries{};
};

// The key sequences of one shortcut, in the form QKeySequence takes.
QList<QKeySequence> keys(std::initializer_list<QKeyCombination> combos);

// The commands of one window.
class Commands {
public:
    Commands(BrowserState& state, FileActions& actions, const MenuPorts& ports);

    // The whole menu bar, in order: Brindlex, 文件, 编辑, 显示, 前往, 整理, 搜索.
    QList<MenuContent> menus() const;
    // One command by id, freshly evaluated.
    std::optional<Command> find(const QString& id) const;
    // Every command of every menu, submenus flattened.
    QList<Command> all() const;

    // The title of the close command for the window as it is now.
    QString closeTitle() const;

    MenuContent appMenu() const;
    MenuContent fileMenu() const;
    MenuContent editMenu() const;
    MenuContent viewMenu() const;
    MenuContent goMenu() const;
    MenuContent organizeMenu() const;
    MenuContent searchMenu() const;

private:
    QList<MenuEntry> tabAndFolderGroup() const;
    QList<MenuEntry> fileOpsGroup() const;
    QList<MenuEntry> selectionGroup() const;
    PaneState& pane() const;
    // A command that needs a file-operations facility: disabled with its
    // reason when FileActions reports it unavailable.
    Command fileCommand(FileCommand facility, Command c, bool enabledBySelection = true) const;
    // A command that needs a port: its entry, none while the port is empty.
    QList<MenuEntry> portEntry(bool present, Command c) const;

    BrowserState& s_;
    FileActions& fa_;
    // Stands in for the active pane while the window has none yet.
    mutable std::shared_ptr<PaneState> placeholder_;
    const MenuPorts& ports_;
};

MenuEntry entry(Command c);
MenuEntry separator();
MenuEntry submenu(const QString& id, const QString& title, QList<MenuEntry> children, bool enabled = true,
                  const QString& reason = {});

// The shown tab of the active slot, without creating one; null while the
// window has no slot.
PaneState* shownActivePane(const BrowserState& state);

// History menus of a pane's back and forward buttons: at most 15 folders,
// the nearest first; choosing the k-th (from 1) goes k steps.
inline constexpr int historyMenuLimit = 15;
QList<QByteArray> historyMenuEntries(const PaneState& pane, bool backwards);
void jumpHistory(PaneState& pane, bool backwards, int k);

// The places of the go menu: the XDG user folders and the system's
// applications folder.
QByteArray placeFolder(const QString& id);

}  // namespace brindlex
