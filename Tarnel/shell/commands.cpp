// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar's structure, the application menu and the File menu's tab,
// layout, close and new-folder group.
#include "shell/commands.h"

#include <algorithm>
#include <array>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"

namespace brindlex {

// Builds the menu bar as plain data: nested entries whose commands carry an id, title, keys,
// enabled state and an action to run. menus() computes it afresh from the browser state on each
// call, and all() and find() flatten that result, so titles and enabled states are snapshots while
// the actions work on the live state. Actions hold pointers to the state and the file actions,
// which must outlive them. What the host can't do is left out, by way of empty ports, or shown
// disabled with a reason.
QList<QKeySequence> keys(std::initializer_list<QKeyCombination> combos) {
    QList<QKeySequence> out;
    for (QKeyCombination c : combos) out.append(QKeySequence(c));
    return out;
}

MenuEntry entry(Command c) {
    MenuEntry e;
    e.command = std::move(c);
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::separator;
    return e;
}

// The submenu's own command only labels it; no action is set, and flatten() passes over it to
// reach the children.
MenuEntry submenu(const QString& id, const QString& title, QList<MenuEntry> children, bool enabled,
                  const QString& reason) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::submenu;
    e.command.id = id;
    e.command.title = title;
    e.command.enabled = enabled;
    e.command.reason = reason;
    e.children = std::move(children);
    return e;
}

Commands::Commands(BrowserState& state, FileActions& actions, const MenuPorts& ports)
    : s_(state), fa_(actions), ports_(ports) {}

PaneState* shownActivePane(const BrowserState& state) {
    const QList<PaneSlot>& all = state.paneSlots();
    // The clamp needs a non-empty list, since its upper bound would otherwise be -1, below the
    // lower one.
    if (all.isEmpty()) return nullptr;
    return all[std::clamp(state.activeIndex(), 0, int(all.size()) - 1)].shown();
}

PaneState& Commands::pane() const {
    if (PaneState* p = shownActivePane(s_)) return *p;
    if (!placeholder_) placeholder_ = std::make_shared<PaneState>(QByteArrayLiteral("/"), nullptr);
    return *placeholder_;
}

// Overwrites whatever `enabled` the command came with, so a condition has to be passed as
// enabledBySelection. An unavailable facility wins over the selection and supplies the reason.
Command Commands::fileCommand(FileCommand facility, Command c, bool enabledBySelection) const {
    if (!fa_.available(facility)) {
        c.enabled = false;
        c.reason = fa_.unavailableReason(facility);
    } else {
        c.enabled = enabledBySelection;
    }
    return c;
}

// Returns a list of no or one entry, so callers can join the results without testing each port.
QList<MenuEntry> Commands::portEntry(bool present, Command c) const {
    if (!present) return {};
    return {entry(std::move(c))};
}

QList<MenuContent> Commands::menus() const {
    return {appMenu(), fileMenu(), editMenu(), viewMenu(), goMenu(), organizeMenu(), searchMenu()};
}

namespace {
// Walks depth first in menu order; separators and submenu headings are dropped, leaving only
// commands.
void flatten(const QList<MenuEntry>& entries, QList<Command>& out) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::command) out.append(e.command);
        if (e.kind == MenuEntry::Kind::submenu) flatten(e.children, out);
    }
}

// Clamps the index just as shownActivePane() does, so both speak of the same slot. Without slots
// the count is 0, which makes Close address the window.
int activeSlotTabCount(const BrowserState& s) {
    const QList<PaneSlot>& all = s.paneSlots();
    if (all.isEmpty()) return 0;
    return int(all[std::clamp(s.activeIndex(), 0, int(all.size()) - 1)].tabs.size());
}
}  // namespace

QList<Command> Commands::all() const {
    QList<Command> out;
    for (const MenuContent& m : menus()) flatten(m.entries, out);
    return out;
}

std::optional<Command> Commands::find(const QString& id) const {
    // Rebuilds every menu for each lookup and takes the first match. Moving out is fine because
    // the list is a temporary that lives until the loop ends.
    for (Command& c : all())
        if (c.id == id) return std::move(c);
    return std::nullopt;
}

MenuContent Commands::appMenu() const {
    const MenuPorts& p = ports_;
    return {QStringLiteral("app"),
            QStringLiteral("Brindlex"),
            portEntry(bool(p.about), {.id = "app.about", .title = Lq("关于 Brindlex"), .run = p.about}) +
                portEntry(bool(p.checkForUpdates), {.id = "app.updates", .title = Lq("检查更新…"), .run = p.checkForUpdates}) +
                portEntry(bool(p.settings), {.id = "app.settings",
                                             .title = Lq("设置…"),
                                             .keys = keys({Qt::CTRL | Qt::Key_Comma}),
                                             .run = p.settings}) +
                QList<MenuEntry>{separator()} +
                portEntry(bool(p.quit), {.id = "app.quit",
                                         .title = Lq("退出 Brindlex"),
                                         .keys = keys({Qt::CTRL | Qt::Key_Q}),
                                         .run = p.quit})};
}

MenuContent Commands::fileMenu() const {
    QList<MenuEntry> entries;
    entries << portEntry(bool(ports_.newWindow), {.id = "file.newWindow",
                                                  .title = Lq("新建窗口"),
                                                  .keys = keys({Qt::CTRL | Qt::Key_N}),
                                                  .run = ports_.newWindow});
    // The separators are added whatever the groups contain; only entries that depend on a port can
    // drop out.
    entries << tabAndFolderGroup() << separator() << fileOpsGroup() << separator() << selectionGroup();
    return {QStringLiteral("file"), Lq("文件"), entries};
}

// Must use the same limits as closesInside in tabAndFolderGroup(), or the title would name
// something other than what the command closes. Two tabs in one pane give the tab title; one tab
// in each of two panes gives the pane title.
QString Commands::closeTitle() const {
    if (activeSlotTabCount(s_) > 1) return Lq("关闭标签页");
    if (s_.paneSlots().size() >= 2) return Lq("关闭窗格");
    return Lq("关闭窗口");
}

QList<MenuEntry> Commands::tabAndFolderGroup() const {
    // The actions outlive this call, so they capture these pointers and copies of the ports rather
    // than `this`.
    BrowserState* s = &s_;
    FileActions* fa = &fa_;
    const MenuPorts& p = ports_;
    const int tabs = activeSlotTabCount(s_);

    Command newTab{.id = "file.newTab", .title = Lq("新建标签页"), .keys = keys({Qt::CTRL | Qt::Key_T})};
    // Calls the port without a test: when the port is empty, portEntry() drops the entry below, so
    // this action never reaches the menu.
    newTab.run = [s, f = p.newTab] { f(*s); };
    Command reopen{.id = "file.reopenTab",
                   .title = Lq("重新打开关闭的标签页"),
                   .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_T}),
                   .enabled = !s_.closedTabs().isEmpty()};
    reopen.run = [s, f = p.reopenClosedTab] { f(*s); };
    Command next{.id = "file.nextTab",
                 .title = Lq("显示下一个标签页"),
                 .keys = keys({Qt::CTRL | Qt::Key_Tab}),
                 .enabled = tabs >= 2};
    // The port takes a direction, 1 for the next tab and -1 for the previous one. With fewer than
    // two tabs both commands stay visible but disabled.
    next.run = [s, f = p.cycleTab] { f(*s, 1); };
    Command previous{.id = "file.previousTab",
                     .title = Lq("显示上一个标签页"),
                     // The menu shows the keys as typed; X11 delivers Shift+Tab as Backtab.
                     .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab}),
                     .enabled = tabs >= 2};
    previous.run = [s, f = p.cycleTab] { f(*s, -1); };

    // The toggle cycles single, two, three and four panes. Ctrl+Alt+T opens
    // a terminal on most desktops, so the toggle takes Ctrl+Meta+T.
    Command toggle{.id = "file.toggleLayout",
                   .title = Lq("切换窗格布局"),
                   .keys = keys({Qt::CTRL | Qt::META | Qt::Key_T})};
    toggle.run = [s] {
        // This order defines the cycle. The layout is read when the command runs, so repeated use
        // of the same command keeps advancing.
        constexpr std::array order{PaneLayout::single, PaneLayout::dual, PaneLayout::triPin, PaneLayout::quad};
        const auto at = std::find(order.begin(), order.end(), s->layout());
        // A layout missing from the list counts as position 0, so the toggle goes to dual. From
        // quad, position 3, (3 + 1) % 4 gives 0 and wraps to single.
        const std::size_t pos = at == order.end() ? 0 : std::size_t(at - order.begin());
        s->setLayout(order[(pos + 1) % order.size()]);
    };
    QList<MenuEntry> layouts;
    const std::array<std::pair<PaneLayout, const char*>, 4> layoutTitles{{{PaneLayout::single, "单栏"},
                                                                          {PaneLayout::dual, "双栏"},
                                                                          {PaneLayout::triPin, "品字（三栏）"},
                                                                          {PaneLayout::quad, "田字（四宫格）"}}};
    // The position sets the id and the key as well as the title: i = 2 gives "file.layout.3" on
    // Ctrl+Meta+3. Reordering the table would therefore change what existing ids and shortcuts do.
    for (int i = 0; i < 4; ++i) {
        const PaneLayout layout = layoutTitles[i].first;
        Command c{.id = QStringLiteral("file.layout.%1").arg(i + 1),
                  .title = Lq(layoutTitles[i].second),
                  .keys = keys({Qt::CTRL | Qt::META | Qt::Key(Qt::Key_1 + i)})};
        c.run = [s, layout] { s->setLayout(layout); };
        layouts << entry(c);
    }

    // Close: the tab, else the pane, else the window.
    Command close{.id = "file.close", .title = closeTitle(), .keys = keys({Qt::CTRL | Qt::Key_W})};
    // Decided while the menu is built and captured by the action, so title, availability and
    // action rest on the same state. One tab in a single pane gives false, and then only the
    // closeWindow port matters.
    const bool closesInside = tabs > 1 || s_.paneSlots().size() >= 2;
    // Offered only where something can close what it names: never the
    // whole window in place of a tab.
    const bool canClose = closesInside ? bool(p.closeCurrentTab) : bool(p.closeWindow);
    close.run = [s, closesInside, closeTab = p.closeCurrentTab, closeWindow = p.closeWindow] {
        if (closesInside && closeTab && closeTab(*s)) return;
        if (closeWindow) closeWindow();
    };

    Command newFolder{.id = "file.newFolder", .title = Lq("新建文件夹"), .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_N})};
    newFolder.run = [s, fa] {
        // The folder check waits until the command runs, because the pane may show something else
        // by then than when the menu was built.
        if (s->requireFolderContext()) fa->newFolder(*s);
    };
    Command withSelection{.id = "file.newFolderWithSelection",
                          .title = Lq("以选中项新建文件夹"),
                          .keys = keys({Qt::CTRL | Qt::META | Qt::Key_N})};
    withSelection.run = [s, fa] {
        if (s->requireFolderContext()) fa->newFolderWithSelection(*s);
    };

    QList<MenuEntry> out;
    // The cycleTab port decides over both directions, so next and previous appear or vanish
    // together.
    out << portEntry(bool(p.newTab), newTab) << portEntry(bool(p.reopenClosedTab), reopen)
        << portEntry(bool(p.cycleTab), next) << portEntry(bool(p.cycleTab), previous);
    out << separator() << entry(toggle) << submenu(QStringLiteral("file.layout"), Lq("窗格布局"), layouts);
    out << portEntry(canClose, close);
    // These two go through fileCommand() instead of portEntry(), so without the facility they
    // remain in the menu, disabled and with a reason.
    out << separator() << entry(fileCommand(FileCommand::newFolder, newFolder))
        << entry(fileCommand(FileCommand::newFolderWithSelection, withSelection));
    return out;
}

}  // namespace brindlex
