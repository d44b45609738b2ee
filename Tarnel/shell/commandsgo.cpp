// SPDX-License-Identifier: GPL-3.0-or-later
// The Go menu (history, places and favourites), the pane's history menus,
// and the Organise and Search menus.
#include <QTimer>

#include "ai/readiness.h"
#include "aiactions/suggestionactions.h"
#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "platform/pathtext.h"
#include "platform/xdgpaths.h"
#include "search/panesearch.h"
#include "shell/commands.h"
#include "views/windowops.h"

namespace brindlex {

// The histories keep the nearest folder last, so the walk goes from the end: a back list of A, B,
// C gives C, B, A. With 20 folders it takes the indices 19 down to 5 and stops at the limit.
QList<QByteArray> historyMenuEntries(const PaneState& pane, bool backwards) {
    const QList<QByteArray>& history = backwards ? pane.back() : pane.forward();
    QList<QByteArray> out;
    // The index is signed on purpose of the test i >= 0: an empty history starts at -1 and the
    // loop does not run.
    for (qsizetype i = history.size() - 1; i >= 0 && out.size() < historyMenuLimit; --i) out.append(history[i]);
    return out;
}

// k counts from 1 in the order of historyMenuEntries(), so the entry at index 2 is reached with k
// = 3. The two functions must keep the same order, or a menu item would lead to another folder. k
// is passed on as it is, without a range check here.
void jumpHistory(PaneState& pane, bool backwards, int k) {
    if (backwards)
        pane.goBack(k);
    else
        pane.goForward(k);
}

// The ids are those of the table in goMenu(), without the go.place. prefix; a place added there
// needs a branch here. An unknown id gives an empty path.
QByteArray placeFolder(const QString& id) {
    // The native form is the path's raw bytes, so a folder name that is not UTF-8 survives the
    // conversion.
    const auto bytes = [](const std::filesystem::path& p) { return QByteArray::fromStdString(p.native()); };
    if (id == "home") return bytes(platform::homeFolder());
    if (id == "desktop") return bytes(platform::userFolder("DESKTOP"));
    if (id == "documents") return bytes(platform::userFolder("DOCUMENTS"));
    if (id == "downloads") return bytes(platform::userFolder("DOWNLOAD"));
    if (id == "applications") return QByteArrayLiteral("/usr/share/applications");
    return {};
}

// Enablement comes from pane(), which may be the placeholder, while the actions go to activePane()
// when they run. Several actions only set state on the window, such as setShowGoTo(true), and open
// nothing themselves.
MenuContent Commands::goMenu() const {
    BrowserState* s = &s_;
    FileActions* fa = &fa_;
    PaneState& p = pane();

    Command back{.id = "go.back",
                 .title = Lq("后退"),
                 .keys = keys({Qt::CTRL | Qt::Key_BracketLeft, Qt::ALT | Qt::Key_Left, Qt::Key_Backspace}),
                 .enabled = !p.back().isEmpty()};
    back.run = [s] { s->activePane()->goBack(); };
    Command forward{.id = "go.forward",
                    .title = Lq("前进"),
                    .keys = keys({Qt::CTRL | Qt::Key_BracketRight, Qt::ALT | Qt::Key_Right}),
                    .enabled = !p.forward().isEmpty()};
    forward.run = [s] { s->activePane()->goForward(); };
    // Disabled at the root. The comparison uses the standardized path, not the bytes the pane
    // holds.
    Command up{.id = "go.up",
               .title = Lq("上层文件夹"),
               .keys = keys({Qt::CTRL | Qt::Key_Up, Qt::ALT | Qt::Key_Up}),
               .enabled = platform::standardizedPath(p.current().toStdString()) != "/"};
    up.run = [s] { s->activePane()->goUp(); };
    // The same action as file.open under a second id and shortcut. The ids have to differ, since
    // find() looks a command up by id.
    Command open{.id = "go.open",
                 .title = Lq("打开"),
                 .keys = keys({Qt::CTRL | Qt::Key_Down}),
                 .enabled = p.hasSelection()};
    open.run = [s, fa] { openSelectedItems(*s, *fa); };

    Command path{.id = "go.editPath", .title = Lq("编辑路径"), .keys = keys({Qt::CTRL | Qt::Key_L})};
    // Names the pane whose address is to be edited by its id, so the request stays tied to that
    // pane if another one becomes active.
    path.run = [s] { s->setAddressEditPane(s->activePane()->id()); };
    Command goTo{.id = "go.goTo", .title = Lq("前往文件夹…"), .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_G})};
    goTo.run = [s] { s->setShowGoTo(true); };
    Command server{.id = "go.connectServer", .title = Lq("连接服务器…"), .keys = keys({Qt::CTRL | Qt::Key_K})};
    server.run = [s] { s->setShowConnectServer(true); };

    // Ctrl+Alt+L locks the screen on most desktops: Downloads takes
    // Ctrl+Shift+L.
    struct Place {
        // The id serves twice: as the end of the command's id and as the argument of
        // placeFolder().
        const char* id;
        const char* title;
        QKeyCombination key;
    };
    QList<MenuEntry> places;
    for (const Place& place : {Place{"home", "个人", Qt::CTRL | Qt::SHIFT | Qt::Key_H},
                               Place{"desktop", "桌面", Qt::CTRL | Qt::SHIFT | Qt::Key_D},
                               Place{"documents", "文稿", Qt::CTRL | Qt::SHIFT | Qt::Key_O},
                               Place{"downloads", "下载", Qt::CTRL | Qt::SHIFT | Qt::Key_L},
                               Place{"applications", "应用程序", Qt::CTRL | Qt::SHIFT | Qt::Key_A}}) {
        Command c{.id = QStringLiteral("go.place.") + place.id, .title = Lq(place.title), .keys = keys({place.key})};
        // The action outlives the loop and its list, so it holds its own copy of the id. The
        // folder is looked up when the command runs, not while the menu is built.
        const QString id = QString::fromLatin1(place.id);
        c.run = [s, id] { s->activePane()->navigate(placeFolder(id), {.pushHistory = true}); };
        places << entry(c);
    }
    // This entry is disabled in every evaluation and has no action: run stays empty, and calling
    // an empty std::function throws. It may only be called after checking enabled.
    Command utilities{.id = "go.place.utilities",
                      .title = Lq("实用工具"),
                      .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_U}),
                      .enabled = false,
                      .reason = Lq("这个系统没有“实用工具”文件夹")};
    places << entry(utilities);

    // The favourites hold paths in their lossless text form, so a folder
    // whose name is not UTF-8 is kept as it is.
    Command favorite{.id = "go.addFavorite", .title = Lq("将当前文件夹加入收藏")};
    favorite.run = [s] { Store::shared().addFavorite(s->activePane()->current()); };

    QList<MenuEntry> entries{entry(back), entry(forward), entry(up), entry(open), separator(),
                             entry(path), entry(goTo),    entry(server), separator()};
    // Appending one QList to another adds its elements, so the places become direct entries of the
    // menu and not a submenu.
    entries << places << separator() << entry(favorite);
    return {QStringLiteral("go"), Lq("前往"), entries};
}

// Two separate facilities are involved: the organize hook on the window for the first two
// commands, and the installed SuggestionActions for apply and clear. Cancel depends on neither,
// only on a running scan.
MenuContent Commands::organizeMenu() const {
    BrowserState* s = &s_;
    PaneState& p = pane();
    const long long n = p.selectedFileCount();
    // Counted over the shown pane: evaluating the menus never creates one.
    const OrganizeCounts counts = s_.organizeCountsOf(p);
    const long long m = counts.accepted;
    const bool scanning = s_.scanning();
    const bool organizer = bool(s_.organize);
    // Organising needs the AI engine; without it the reason says what the
    // user can do instead.
    auto organizeCommand = [](bool present, Command c) {
        // A missing engine overrides the enablement set before; a present one leaves it alone, so
        // a running scan still disables the command.
        if (!present) {
            c.enabled = false;
            c.reason = contentNamingUnavailableReason();
        }
        return c;
    };

    Command folder{.id = "organize.folder",
                   .title = Lq("整理本夹"),
                   .keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_O}),
                   .enabled = !scanning};
    // The organise run starts from the event loop, not inside the menu's
    // own action, and reads the window again when it starts.
    folder.run = [s] {
        // Passing s as the context object drops the call if the window state is destroyed before
        // the event loop gets to it.
        QTimer::singleShot(0, s, [s] { s->organizeShownFolder(); });
    };
    Command selection{.id = "organize.selection",
                      .title = Lq("整理选中（%lld）", n),
                      .keys = keys({Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_O}),
                      .enabled = n > 0 && !scanning};
    selection.run = [s] {
        QTimer::singleShot(0, s, [s] {
            // The selection is read when the timer fires, so it can differ from the count in the
            // title. That is why the hook and the list are both tested again: without the test, an
            // empty hook would throw.
            const QList<QByteArray> urls = s->activePane()->selectedFileURLs();
            if (s->organize && !urls.isEmpty()) s->organize(*s, urls, false, [] {});
        });
    };
    Command cancel{.id = "organize.cancel", .title = Lq("取消整理"), .enabled = scanning};
    cancel.run = [s] {
        // The task can be gone by the time the command runs, so the pointer is tested first.
        if (s->organizeTask) s->organizeTask->cancel();
    };
    Command apply{.id = "organize.apply",
                  .title = Lq("应用改名（%lld）", m),
                  .keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_Return}),
                  .enabled = m > 0 && !s_.applying()};
    // Clear looks at the suggestions and apply at the accepted ones: with 5 suggested and 0
    // accepted, clear is enabled and apply is not.
    Command clear{.id = "organize.clear", .title = Lq("清除建议"), .enabled = counts.suggested > 0};
    apply.run = [s] {
        // Asked for again at the time of the call; without installed actions the command does
        // nothing.
        if (SuggestionActions* a = SuggestionActions::installed()) a->applyAcceptedRenames(*s);
    };
    clear.run = [s] {
        if (SuggestionActions* a = SuggestionActions::installed()) a->clearSuggestions(*s);
    };
    // This has to follow the enablement by counts, which it overrides, and to precede the list
    // below, which takes the commands as they are then.
    if (!SuggestionActions::installed()) {
        apply.enabled = clear.enabled = false;
        apply.reason = SuggestionActions::applyUnavailableReason();
        clear.reason = SuggestionActions::clearUnavailableReason();
    }

    return {QStringLiteral("organize"),
            Lq("整理"),
            {
                entry(organizeCommand(organizer, folder)),
                entry(organizeCommand(organizer, selection)),
                entry(cancel),
                separator(),
                entry(apply),
                entry(clear),
            }};
}

MenuContent Commands::searchMenu() const {
    BrowserState* s = &s_;
    // Used for this evaluation only. The actions do not capture it, because another pane may be
    // active when they run.
    PaneSearch& search = pane().search();
    Command find{.id = "search.find", .title = Lq("搜索"), .keys = keys({Qt::CTRL | Qt::Key_F})};
    find.run = [s] { s->showSearch(); };
    Command content{.id = "search.content",
                    .title = Lq("搜索文件内容…"),
                    .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_F})};
    content.run = [s] { s->searchContents(); };
    QList<MenuEntry> scopes;
    const std::array<std::pair<SearchScope, const char*>, 4> scopeTitles{{{SearchScope::folder, "当前文件夹"},
                                                                          {SearchScope::subfolders, "含子文件夹"},
                                                                          {SearchScope::thisMac, "这台电脑"},
                                                                          {SearchScope::content, "文件内容"}}};
    for (const auto& [scope, scopeTitle] : scopeTitles) {
        // The id uses the enum's number, not the position in the table, so the rows can be
        // reordered without changing ids.
        Command c{.id = QStringLiteral("search.scope.%1").arg(int(scope)),
                  .title = Lq(scopeTitle),
                  .checked = search.scope() == scope};
        c.run = [s, scope] { s->beginSearch(scope); };
        scopes << entry(c);
    }
    Command leave{.id = "search.exit", .title = Lq("退出搜索"), .enabled = search.isActive()};
    leave.run = [s] { s->activePane()->search().exit(); };

    return {QStringLiteral("search"),
            Lq("搜索"),
            {entry(find), entry(content), submenu(QStringLiteral("search.scope"), Lq("搜索范围"), scopes), entry(leave)}};
}

}  // namespace brindlex
