// SPDX-License-Identifier: GPL-3.0-or-later
// The menu commands as a table over a window state: titles, enablement and
// what each action does, with the file actions recorded.
#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include "browser/pathutil.h"
#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "platform/defaults.h"
#include "platform/xdgpaths.h"
#include "recordingfileactions.h"
#include "recordingsuggestions.h"
#include "search/panesearch.h"
#include "shell/commands.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

// Describes an entry without touching the disk. The name is the last component of the path, so
// "/tmp/a.txt" is named "a.txt".
FileItem item(const QByteArray& url, bool dir = false) {
    FileItem i;
    i.url = url;
    i.name = QString::fromUtf8(lastComponent(url));
    i.isDir = dir;
    return i;
}

struct MenuFixture : ::testing::Test {
    BrowserState s;
    testing_support::RecordingFileActions fa;
    MenuPorts ports;
    QStringList portCalls;

    // Only these three operations are filled in. Tests that need others, such as cycling tabs, set
    // them on ports themselves.
    MenuFixture() {
        ports.closeWindow = [this] { portCalls << "closeWindow"; };
        ports.closeCurrentTab = [this](BrowserState&) {
            portCalls << "closeTab";
            return true;
        };
        ports.newTab = [this](BrowserState&) { portCalls << "newTab"; };
    }

    // The table is built anew on every call, so a change to the state or the ports shows in the
    // next lookup. A Command already fetched keeps the title and enablement it had.
    Commands commands() { return Commands(s, fa, ports); }
    // An unknown id fails the test but still yields an empty command, so the caller can go on
    // without reading an empty optional.
    Command command(const QString& id) {
        std::optional<Command> c = commands().find(id);
        EXPECT_TRUE(c) << id.toStdString();
        return c.value_or(Command{});
    }
    // Running a disabled command counts as a failure here. The assertion leaves only this helper,
    // so the calling test carries on with its next line.
    void run(const QString& id) {
        Command c = command(id);
        ASSERT_TRUE(c.enabled) << id.toStdString();
        c.run();
    }
    // Slots of the given tab counts, every pane at the folder.
    PaneState* shape(QList<int> tabsPerSlot, const QByteArray& folder = "/tmp") {
        // For example {3, 1} makes two slots, the first with three tabs.
        QList<PaneSlot> all;
        for (int n : tabsPerSlot) {
            PaneSlot slot;
            for (int i = 0; i < n; ++i) slot.tabs.append(s.makePane(folder));
            all.append(slot);
        }
        s.setPaneSlots(all);
        // The first slot is made active every time, so a case need not care which slot an earlier
        // one had left active.
        s.setActiveIndex(0);
        return s.activePane();
    }
    // Sets the items directly on the pane, so the listed files need not exist in the folder.
    PaneState* withItems(const QList<FileItem>& items, const QByteArray& folder = "/tmp") {
        PaneState* p = shape({1}, folder);
        p->setItems(items);
        return p;
    }
};

}  // namespace

// The title depends on the active slot first. Several tabs there close a tab, a single tab beside
// other slots closes the pane, and a single tab on its own closes the window. In {1, 3} the active
// slot has one tab, so the three in the other slot do not matter.
TEST_F(MenuFixture, CloseTitleAndWhatItCloses) {
    struct Case {
        QList<int> shape;
        const char* title;
        const char* call;
    };
    for (const Case& c : {Case{{1}, "关闭窗口", "closeWindow"}, Case{{3}, "关闭标签页", "closeTab"},
                          Case{{1, 1}, "关闭窗格", "closeTab"}, Case{{3, 1}, "关闭标签页", "closeTab"}, Case{{1, 3}, "关闭窗格", "closeTab"}}) {
        shape(c.shape);
        portCalls.clear();
        EXPECT_EQ(command("file.close").title, QString::fromUtf8(c.title));
        run("file.close");
        EXPECT_EQ(portCalls, QStringList{c.call}) << c.title;
    }
    // Nothing closed inside the window: the window closes.
    ports.closeCurrentTab = [this](BrowserState&) {
        portCalls << "closeTab";
        return false;
    };
    shape({2});
    portCalls.clear();
    run("file.close");
    EXPECT_EQ(portCalls, (QStringList{"closeTab", "closeWindow"}));
    // Without the tab operations nothing offers to close a tab (and the
    // whole window never closes in its place); a single tab still closes
    // the window.
    ports.closeCurrentTab = nullptr;
    // The shape is still {2}, so closing would mean closing a tab, which this window can no longer
    // do.
    EXPECT_FALSE(commands().find("file.close"));
    shape({1});
    EXPECT_TRUE(command("file.close").enabled);
}

// A command whose operation this window lacks is not offered at all: not
// in the menus, not to a shortcut, and never with a reason that only says
// the feature is missing.
TEST_F(MenuFixture, CommandsWithoutTheirOperationAreNotOffered) {
    // Two tabs make file.close depend on closeCurrentTab. With a single tab it would need
    // closeWindow instead.
    shape({2});
    struct Case {
        const char* id;
        std::function<void(MenuPorts&)> fill;
    };
    const Case cases[] = {
        {"app.about", [](MenuPorts& p) { p.about = [] {}; }},
        {"app.updates", [](MenuPorts& p) { p.checkForUpdates = [] {}; }},
        {"app.settings", [](MenuPorts& p) { p.settings = [] {}; }},
        {"app.quit", [](MenuPorts& p) { p.quit = [] {}; }},
        {"file.newWindow", [](MenuPorts& p) { p.newWindow = [] {}; }},
        {"file.newTab", [](MenuPorts& p) { p.newTab = [](BrowserState&) {}; }},
        {"file.reopenTab", [](MenuPorts& p) { p.reopenClosedTab = [](BrowserState&) {}; }},
        {"file.nextTab", [](MenuPorts& p) { p.cycleTab = [](BrowserState&, int) {}; }},
        {"file.previousTab", [](MenuPorts& p) { p.cycleTab = [](BrowserState&, int) {}; }},
        {"file.close", [](MenuPorts& p) { p.closeCurrentTab = [](BrowserState&) { return true; }; }},
    };
    for (const Case& c : cases) {
        // Each case starts with no operations at all, so the command's appearance can be due only
        // to the one that fill sets. The next and previous tab commands share a single operation.
        ports = MenuPorts{};
        EXPECT_FALSE(commands().find(c.id)) << c.id;
        c.fill(ports);
        EXPECT_TRUE(commands().find(c.id)) << c.id;
    }
    ports = MenuPorts{};
    for (const Command& c : commands().all())
        EXPECT_FALSE(c.reason.contains(QStringLiteral("尚未接入"))) << c.id.toStdString();
}

// The tab commands count only the tabs of the active slot, and reopening needs at least one closed
// tab.
TEST_F(MenuFixture, TabItemsFollowTheSlots) {
    ports.reopenClosedTab = [](BrowserState&) {};
    ports.cycleTab = [](BrowserState&, int) {};
    shape({1, 3});
    EXPECT_FALSE(command("file.reopenTab").enabled);
    EXPECT_FALSE(command("file.nextTab").enabled) << "the other slot's tabs do not count";
    s.setActiveIndex(1);
    EXPECT_TRUE(command("file.nextTab").enabled);
    EXPECT_TRUE(command("file.previousTab").enabled);
    // An empty record is enough, since the enablement is checked but the command is not run.
    s.setClosedTabs({ClosedTab{}});
    EXPECT_TRUE(command("file.reopenTab").enabled);
}

// Four steps must visit four different layouts and end at the starting one. Checking only the end
// would also pass if the toggle did nothing.
TEST_F(MenuFixture, LayoutToggleFourTimesReturns) {
    shape({1});
    for (PaneLayout start : {PaneLayout::single, PaneLayout::triPin}) {
        s.setLayout(start);
        QList<PaneLayout> seen;
        for (int i = 0; i < 4; ++i) {
            run("file.toggleLayout");
            seen << s.layout();
        }
        EXPECT_EQ(s.layout(), start);
        EXPECT_EQ(QSet<PaneLayout>(seen.begin(), seen.end()).size(), 4);
    }
}

// The back list runs from oldest to nearest, d0 to d19, and the menu reverses it and stops at
// fifteen entries, so it offers d19 down to d5.
TEST_F(MenuFixture, HistoryMenuOffersFifteenAndJumps) {
    const fs::path root = shelltest::freshFolder("history");
    QList<QByteArray> back;
    for (int i = 0; i < 20; ++i) {
        const fs::path d = root / ("d" + std::to_string(i));
        fs::create_directories(d);
        back << QByteArray::fromStdString(d.native());
    }
    PaneState* p = shape({1}, QByteArray::fromStdString(root.native()));
    p->setBack(back);
    const QList<QByteArray> entries = historyMenuEntries(*p, true);
    ASSERT_EQ(entries.size(), 15);
    EXPECT_EQ(entries.front(), back.last()) << "nearest first";
    EXPECT_EQ(entries[14], back[5]);
    EXPECT_TRUE(historyMenuEntries(*p, false).isEmpty());
    // The number counts steps, not a menu index: three steps back from the root pass d19 and d18
    // and stop at d17. That leaves d0 to d16 behind, and d18, d19 and the root ahead, with d18 the
    // nearest.
    jumpHistory(*p, true, 3);
    EXPECT_EQ(p->current(), back[17]);
    EXPECT_EQ(p->back().size(), 17);
    EXPECT_EQ(p->forward().size(), 3);
    EXPECT_EQ(historyMenuEntries(*p, false).front(), back[18]);
}

// Follows the organise commands through a missing handler, a selection, a running scan and finally
// suggestions. The commands are looked up again after each change, because a fetched one does not
// update.
TEST_F(MenuFixture, OrganiseEnablementAndCounts) {
    PaneState* p = withItems({item("/tmp/a.txt"), item("/tmp/b.txt"), item("/tmp/c.txt"), item("/tmp/d", true)});
    // Without the AI actions both organise items say why they are off.
    EXPECT_FALSE(command("organize.folder").enabled);
    EXPECT_FALSE(command("organize.folder").reason.isEmpty());
    QList<QList<QByteArray>> organised;
    s.organize = [&](BrowserState&, const QList<QByteArray>& urls, bool, std::function<void()>) { organised << urls; };
    // Four entries are selected, but the folder among them is left out, so the title counts three
    // and the handler receives three paths.
    p->setSelection({"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt", "/tmp/d"});
    Command sel = command("organize.selection");
    EXPECT_EQ(sel.title, QStringLiteral("整理选中（3）"));
    EXPECT_TRUE(sel.enabled);
    EXPECT_TRUE(command("organize.folder").enabled);
    EXPECT_FALSE(command("organize.cancel").enabled);
    sel.run();
    EXPECT_TRUE(organised.isEmpty()) << "the run starts from the event loop";
    // The handler is called from the event loop and not from within run, so the test has to wait
    // for it.
    ASSERT_TRUE(shelltest::waitUntil([&] { return !organised.isEmpty(); }));
    EXPECT_EQ(organised.front().size(), 3);

    // With only a folder selected the count is zero, and the command is disabled instead of
    // running on nothing.
    p->setSelection({"/tmp/d"});
    EXPECT_EQ(command("organize.selection").title, QStringLiteral("整理选中（0）"));
    EXPECT_FALSE(command("organize.selection").enabled);

    // While a scan runs the enablement is reversed: both organise commands go off and cancel comes
    // on.
    s.setScanning(true);
    p->setSelection({"/tmp/a.txt"});
    EXPECT_FALSE(command("organize.folder").enabled);
    EXPECT_FALSE(command("organize.selection").enabled);
    EXPECT_TRUE(command("organize.cancel").enabled);
    s.setScanning(false);

    // A ticked suggestion, but no actions on suggestions: both commands off,
    // each saying what to do instead.
    QList<FileItem> items = p->items();
    items[0].setSuggestion(QStringLiteral("新名.txt"));
    items[0].accept = true;
    // The list was changed outside the pane, so it takes effect only when it is set again. The
    // same holds for the second change below.
    p->setItems(items);
    EXPECT_FALSE(command("organize.apply").enabled);
    EXPECT_EQ(command("organize.apply").reason, SuggestionActions::applyUnavailableReason());
    EXPECT_FALSE(command("organize.clear").enabled);
    EXPECT_EQ(command("organize.clear").reason, SuggestionActions::clearUnavailableReason());

    // Nothing hands this object to the commands, yet its existence alone enables them, so it must
    // stay alive through the calls that follow.
    shelltest::RecordingSuggestions suggestions;
    EXPECT_EQ(command("organize.apply").title, QStringLiteral("应用改名（1）"));
    EXPECT_TRUE(command("organize.apply").enabled);
    EXPECT_TRUE(command("organize.apply").reason.isEmpty());
    command("organize.apply").run();
    command("organize.clear").run();
    EXPECT_EQ(suggestions.calls, (QStringList{"apply", "clear"}));
    // Suggestions without an accepted one: apply off, clear on.
    items[0].accept = false;
    p->setItems(items);
    EXPECT_EQ(command("organize.apply").title, QStringLiteral("应用改名（0）"));
    EXPECT_FALSE(command("organize.apply").enabled);
    EXPECT_TRUE(command("organize.clear").enabled);
}

// The title takes in the name of the next step to undo, and with no such name the command is plain
// and disabled.
TEST_F(MenuFixture, UndoItemFollowsTheJournal) {
    withItems({});
    Command undo = command("edit.undo");
    EXPECT_FALSE(undo.enabled) << "empty journal, or an undo running";
    EXPECT_EQ(undo.title, QStringLiteral("撤销"));
    fa.nextUndoName = QStringLiteral("移到废纸篓");
    // Fetched again because the first command still holds the title and enablement from before
    // there was anything to undo.
    undo = command("edit.undo");
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.title, QStringLiteral("撤销 移到废纸篓"));
    undo.run();
    EXPECT_EQ(fa.calls, QStringList{"undo"});
    fa.unavailable = {FileCommand::undo};
    EXPECT_FALSE(command("edit.undo").enabled);
}

// The size commands work in icon view only. From 84 a bigger step adds 16 and gives 100; from 180
// it would give 196 and is held at 192. Going down, 52 stops at 48. At either limit the command
// stays enabled and changes nothing.
TEST_F(MenuFixture, IconSizeStepsAndStops) {
    withItems({});
    EXPECT_FALSE(command("view.biggerIcons").enabled) << "list view";
    EXPECT_FALSE(command("view.smallerIcons").enabled);
    s.setViewMode(ViewMode::icon);
    struct Case {
        double from;
        const char* id;
        double to;
    };
    for (const Case& c : {Case{84, "view.biggerIcons", 100}, Case{180, "view.biggerIcons", 192},
                          Case{192, "view.biggerIcons", 192}, Case{52, "view.smallerIcons", 48},
                          Case{48, "view.smallerIcons", 48}}) {
        s.viewPrefs().setIconSize(c.from);
        run(QString::fromLatin1(c.id));
        EXPECT_EQ(s.viewPrefs().iconSize(), c.to) << c.from << " " << c.id;
    }
}

// Starts from a descending sort by another key, so the first run shows that a new key sets the
// order to ascending rather than keeping the old one. Choosing the same key again reverses it.
TEST_F(MenuFixture, NameTwiceSortsAscendingThenDescending) {
    PaneState* p = withItems({item("/tmp/b"), item("/tmp/a")});
    p->setSortKey(SortKey::modified);
    p->setSortAsc(false);
    // The id carries the numeric value of the sort key, so it follows the enum if its order
    // changes.
    const QString nameId = QStringLiteral("view.sort.%1").arg(int(SortKey::name));
    EXPECT_FALSE(*command(nameId).checked);
    run(nameId);
    EXPECT_EQ(p->sortKey(), SortKey::name);
    EXPECT_TRUE(p->sortAsc());
    EXPECT_TRUE(*command(nameId).checked);
    run(nameId);
    EXPECT_FALSE(p->sortAsc());
    // Sorting by location is missing from the table in an ordinary folder, not merely disabled.
    EXPECT_FALSE(commands().find(QStringLiteral("view.sort.%1").arg(int(SortKey::location))));
}

// Switching back stores an explicit false instead of removing the key. Two runs also return the
// window to where it began.
TEST_F(MenuFixture, HiddenFilesStoreTheChoice) {
    withItems({});
    EXPECT_FALSE(*command("view.hiddenFiles").checked);
    run("view.hiddenFiles");
    EXPECT_TRUE(s.showHidden());
    EXPECT_EQ(platform::Defaults::standard().boolean("showHiddenFiles"), true);
    EXPECT_TRUE(*command("view.hiddenFiles").checked);
    run("view.hiddenFiles");
    EXPECT_EQ(platform::Defaults::standard().boolean("showHiddenFiles"), false);
}

// Putting back needs both a selection and a folder inside a trash. The three cases meet both, then
// lack the selection, then lack the trash.
TEST_F(MenuFixture, PutBackOnlyInsideATrash) {
    const fs::path files = platform::xdgDataHome() / "Trash" / "files";
    fs::create_directories(files);
    std::ofstream(files / "x.txt") << "x";
    const QByteArray folder = QByteArray::fromStdString(files.native());
    struct Case {
        QByteArray folder;
        bool select;
        bool enabled;
    };
    const QByteArray plain = QByteArray::fromStdString(shelltest::freshFolder("plain").native());
    for (const Case& c : {Case{folder, true, true}, Case{folder, false, false}, Case{plain, true, false}}) {
        PaneState* p = withItems({item(c.folder + "/x.txt")}, c.folder);
        if (c.select) p->setSelection({c.folder + "/x.txt"});
        EXPECT_EQ(command("file.putBack").enabled, c.enabled) << c.folder.constData() << c.select;
    }
    // Sets the trash folder up again, because the last case left the pane in the plain one.
    PaneState* p = withItems({item(folder + "/x.txt")}, folder);
    p->setSelection({folder + "/x.txt"});
    run("file.putBack");
    EXPECT_EQ(fa.calls, QStringList{"putBack " + folder + "/x.txt"});
}

// The root is recognised by where a path leads and not by its spelling: "/." and "/tmp/.." both
// come to "/", so going up is off for them too.
TEST_F(MenuFixture, UpIsDisabledAtTheRoot) {
    for (const auto& [folder, enabled] : std::initializer_list<std::pair<QByteArray, bool>>{
             {"/", false}, {"/.", false}, {"/tmp", true}, {"/tmp/..", false}}) {
        shape({1}, folder);
        EXPECT_EQ(command("go.up").enabled, enabled) << folder.constData();
    }
}

// Goes from no selection to a selected file, then to a rename in progress, and ends with
// facilities the system lacks.
TEST_F(MenuFixture, SelectionItemsAndUnavailableFacilities) {
    PaneState* p = withItems({item("/tmp/a"), item("/tmp/l")});
    for (const char* id : {"file.info", "file.compress", "file.open", "file.trash", "edit.duplicate", "edit.copyPath.0"})
        EXPECT_FALSE(command(id).enabled) << id;
    // Emptying the trash does not act on the selection, so it stays enabled with nothing selected,
    // as copying does too.
    EXPECT_TRUE(command("file.emptyTrash").enabled);
    EXPECT_TRUE(command("edit.copy").enabled);
    p->setSelection({"/tmp/a"});
    run("file.trash");
    EXPECT_EQ(fa.calls, QStringList{"trash /tmp/a"});
    // Never while a name is edited in place.
    fa.calls.clear();
    s.setEditingRename(QByteArray("/tmp/a"));
    // Called directly and not through the run helper, which would insist that the command is
    // enabled. What counts is that the action itself does nothing while the name is being edited.
    command("file.trash").run();
    EXPECT_TRUE(fa.calls.isEmpty());
    s.setEditingRename(std::nullopt);
    // A facility the system lacks: disabled, with its reason.
    fa.unavailable = {FileCommand::emptyTrash, FileCommand::makeAliases};
    for (const char* id : {"file.emptyTrash", "file.makeAlias"}) {
        const Command c = command(id);
        EXPECT_FALSE(c.enabled) << id;
        EXPECT_EQ(c.reason, QStringLiteral("unavailable")) << id;
    }
    EXPECT_TRUE(command("file.makeSymlink").enabled);
}

// The link alone passes, the link with a plain file fails on the count, and the plain file alone
// fails on its kind.
TEST_F(MenuFixture, ShowOriginalNeedsExactlyOneLink) {
    FileItem link = item("/tmp/l");
    link.isSymlink = true;
    PaneState* p = withItems({item("/tmp/a"), link});
    p->setSelection({"/tmp/l"});
    EXPECT_TRUE(command("file.showOriginal").enabled);
    p->setSelection({"/tmp/l", "/tmp/a"});
    EXPECT_FALSE(command("file.showOriginal").enabled);
    p->setSelection({"/tmp/a"});
    EXPECT_FALSE(command("file.showOriginal").enabled);
}

TEST_F(MenuFixture, PlacesFromTheUserFolders) {
    const fs::path home = platform::homeFolder();
    // The folder has to exist first, as opening an output stream creates a file but no
    // directories.
    fs::create_directories(platform::xdgConfigHome());
    std::ofstream(platform::xdgConfigHome() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
    shape({1});
    run("go.place.downloads");
    // The $HOME in the entry is expanded, and the localised name is used instead of a fixed
    // English one.
    EXPECT_EQ(s.activePane()->current(), QByteArray::fromStdString((home / "Téléchargements").native()));
    run("go.place.applications");
    EXPECT_EQ(s.activePane()->current(), QByteArray("/usr/share/applications"));
    EXPECT_FALSE(s.activePane()->back().isEmpty());
    const Command utilities = command("go.place.utilities");
    EXPECT_FALSE(utilities.enabled);
    EXPECT_FALSE(utilities.reason.isEmpty());
    // Removed so that the downloads folder named here does not reach later tests through the
    // configuration folder they share.
    fs::remove(platform::xdgConfigHome() / "user-dirs.dirs");
}

TEST_F(MenuFixture, FavouriteKeepsAFolderThatIsNotUtf8) {
    // A lone E9 byte is é in Latin-1 but starts an unfinished sequence in UTF-8, so a plain
    // conversion to text and back would lose it.
    const QByteArray folder = QByteArray::fromStdString(shelltest::freshFolder("fav").native()) + "/caf\xe9";
    shape({1}, folder);
    run("go.addFavorite");
    const QStringList favorites = Store::shared().favorites();
    ASSERT_FALSE(favorites.isEmpty());
    // The favourite is held as a QString, yet pathBytes recovers the exact bytes of the folder.
    EXPECT_EQ(pathBytes(favorites.last()), folder);
    const qsizetype count = favorites.size();
    // The second run is accepted but adds no duplicate, so even such a name is recognised as
    // already listed.
    run("go.addFavorite");
    EXPECT_EQ(Store::shared().favorites().size(), count) << "already a favourite";
}

// Searching opens the bar in the folder's scope, switching to content moves the tick away from
// that scope, and leaving puts the folder scope back and disables the exit command.
TEST_F(MenuFixture, SearchItems) {
    PaneState* p = withItems({});
    EXPECT_FALSE(command("search.exit").enabled);
    const long long tick = s.filterFocusTick();
    run("search.find");
    EXPECT_TRUE(p->search().barVisible());
    // The tick is a counter, so a repeated request for focus still shows as a change where a flag
    // already set would not.
    EXPECT_EQ(s.filterFocusTick(), tick + 1);
    EXPECT_TRUE(command("search.exit").enabled);
    const QString folderScope = QStringLiteral("search.scope.%1").arg(int(SearchScope::folder));
    EXPECT_TRUE(*command(folderScope).checked);
    run("search.content");
    EXPECT_EQ(p->search().scope(), SearchScope::content);
    EXPECT_FALSE(*command(folderScope).checked);
    run("search.exit");
    EXPECT_EQ(p->search().scope(), SearchScope::folder);
    EXPECT_FALSE(command("search.exit").enabled);
}

// First runs two commands in an ordinary folder, then widens the search so that the pane no longer
// shows a single folder to create or paste into.
TEST_F(MenuFixture, NewFolderAndPasteRespectTheFolderGuard) {
    PaneState* p = withItems({});
    run("file.newFolder");
    run("edit.pasteAsMove");
    EXPECT_EQ(fa.calls, (QStringList{"newFolder", "pasteAsMove"}));
    fa.calls.clear();
    p->search().setScope(SearchScope::thisMac);
    // The commands stay enabled under the wider scope, as the run helper requires. They refuse
    // when run, leaving a status message and making no file action.
    run("file.newFolder");
    run("file.newFolderWithSelection");
    run("edit.paste");
    EXPECT_TRUE(fa.calls.isEmpty());
    EXPECT_FALSE(s.status().isEmpty());
    p->search().exit();
}

// Select all takes the three listed items, and inverting a selection of one leaves the other two.
// Both change the selection alone, so no file action is recorded.
TEST_F(MenuFixture, AllAndInvertSelectOnlyWhatIsShown) {
    PaneState* p = withItems({item("/tmp/a"), item("/tmp/b"), item("/tmp/c")});
    run("edit.selectAll");
    EXPECT_EQ(p->selection().size(), 3);
    p->setSelection({"/tmp/a"});
    run("edit.invertSelection");
    EXPECT_EQ(p->selection(), (QSet<QByteArray>{"/tmp/b", "/tmp/c"}));
    EXPECT_TRUE(fa.calls.isEmpty());
}
