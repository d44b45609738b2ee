// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on files: the File menu's document, link and Trash group and
// its selection group, the Edit menu (undo and the pasteboard) and the View
// menu.
#include <filesystem>

#include <QFile>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "inspector/widgets/rightpane.h"
#include "platform/pathtext.h"
#include "platform/trash.h"
#include "shell/commands.h"
#include "views/filemenu.h"
#include "views/windowops.h"

namespace brindlex {

namespace {
// The selection is a hash set, so this list comes out in no fixed order. It suits callers to whom
// only the members matter; urlsOf() keeps the order of the items it is given.
QList<QByteArray> selectionList(PaneState& pane) {
    const QSet<QByteArray> sel = pane.selection();
    return QList<QByteArray>(sel.begin(), sel.end());
}

// One path per item, in the order given; an empty list gives an empty list.
QList<QByteArray> urlsOf(const QList<FileItem>& items) {
    QList<QByteArray> out;
    for (const FileItem& i : items) out.append(i.url);
    return out;
}
}  // namespace

// Enablement is worked out from the pane as it is during this call. The actions capture only the
// window state and the FileActions, not this object or the pane, and ask for activePane() when
// they run. A Command may therefore outlive this Commands but not the window, and it acts on
// whichever pane is active by then.
QList<MenuEntry> Commands::fileOpsGroup() const {
    BrowserState* s = &s_;
    FileActions* fa = &fa_;
    PaneState& p = pane();
    const QList<FileItem> selected = p.selectedItems();

    QList<MenuEntry> kinds;
    for (NewFileKind kind : {NewFileKind::text, NewFileKind::markdown, NewFileKind::rtf, NewFileKind::word,
                             NewFileKind::blank}) {
        // The id carries the enum's number, so reordering NewFileKind would change the ids that
        // find() looks up.
        Command c{.id = QStringLiteral("file.newFile.%1").arg(int(kind)), .title = title(kind)};
        if (kind == NewFileKind::text) c.keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_N});
        c.run = [s, fa, kind] { fa->newFile(*s, kind); };
        kinds << entry(fileCommand(FileCommand::newFile, c));
    }

    // Tested from left to right: without a slot there is no shown pane, and canMakeLinks() is not
    // asked at all. The one result enables both link commands.
    const bool links = shownActivePane(s_) && p.hasSelection() && fa_.canMakeLinks(s_);
    Command alias{.id = "file.makeAlias", .title = Lq("制作替身"), .keys = keys({Qt::CTRL | Qt::META | Qt::Key_A})};
    // The last argument tells the two link commands apart: false for the alias here, true for the
    // symbolic link below.
    alias.run = [s, fa] { fa->createLinks(*s, urlsOf(s->activePane()->selectedItems()), false); };
    Command symlink{.id = "file.makeSymlink", .title = Lq("创建符号链接")};
    symlink.run = [s, fa] { fa->createLinks(*s, urlsOf(s->activePane()->selectedItems()), true); };

    // The size is tested first, because front() on an empty list is undefined. Two selected links
    // leave the command disabled.
    const bool oneLink = selected.size() == 1 && (selected.front().isSymlink || selected.front().isAlias);
    Command original{.id = "file.showOriginal", .title = Lq("显示原身")};
    original.run = [s, fa] {
        // The selection may have changed since the menu was evaluated, so the test is made again.
        // If several items are selected by then, the first one decides.
        const QList<FileItem> items = s->activePane()->selectedItems();
        if (!items.isEmpty() && (items.front().isSymlink || items.front().isAlias))
            fa->revealOriginal(*s, items.front());
    };

    // Put back only makes sense while the pane shows a folder of a Trash.
    const std::string folder = platform::standardizedPath(p.current().toStdString());
    // A name below the folder lies inside a Trash exactly when the folder is
    // a Trash's files folder or lies inside one.
    const bool inTrash = platform::isInsideTrash(std::filesystem::path(folder) / "x");
    Command putBack{.id = "file.putBack", .title = Lq("放回原处")};
    putBack.run = [s, fa] { fa->putBack(*s, urlsOf(s->activePane()->selectedItems())); };

    // fileCommand() combines the condition passed here with the facility check, so a missing
    // facility disables the command whatever is selected. The submenu itself stays enabled and its
    // children carry their own state.
    return {
        submenu(QStringLiteral("file.newFile"), Lq("新建文件"), kinds),
        entry(fileCommand(FileCommand::makeAliases, alias, links)),
        entry(fileCommand(FileCommand::makeSymlinks, symlink, links)),
        entry(fileCommand(FileCommand::showOriginal, original, oneLink)),
        entry(fileCommand(FileCommand::putBack, putBack, inTrash && p.hasSelection())),
    };
}

// Two ways of enabling are mixed here: info and open set enabled themselves, as they depend on no
// facility, while the others hand their condition to fileCommand() in the list at the end.
QList<MenuEntry> Commands::selectionGroup() const {
    BrowserState* s = &s_;
    FileActions* fa = &fa_;
    PaneState& p = pane();
    const bool any = p.hasSelection();

    Command info{.id = "file.info", .title = Lq("显示简介"), .keys = keys({Qt::CTRL | Qt::Key_I}), .enabled = any};
    info.run = [s] { showRightPane(*s, RightPaneMode::info); };
    Command compress{.id = "file.compress", .title = Lq("压缩")};
    compress.run = [s, fa] { fa->compress(*s, selectionList(*s->activePane())); };
    Command open{.id = "file.open", .title = Lq("打开"), .keys = keys({Qt::CTRL | Qt::Key_O}), .enabled = any};
    open.run = [s, fa] { openSelectedItems(*s, *fa); };
    // F2 renames in place, as in the other file managers of the desktop.
    const QList<FileItem> selected = p.selectedItems();
    Command rename{.id = "file.rename", .title = Lq("重命名"), .keys = keys({Qt::Key_F2})};
    rename.run = [s] {
        const QList<FileItem> items = s->activePane()->selectedItems();
        // Checked again at the time of the call, since starting a second rename would replace the
        // text being typed in the first.
        if (items.size() != 1 || s->editingRename()) return;
        // The text goes in first, so it is already in place when setEditingRename() marks the item
        // as being edited. It is a decoded name for display; the item itself is identified by its
        // raw path bytes, which need not be valid text.
        s->setRenameText(QFile::decodeName(lastComponent(items.front().url)));
        s->setEditingRename(items.front().url);
    };
    // Inside a Trash the same keys delete for good, after the question.
    const bool inTrash =
        platform::isInsideTrash(std::filesystem::path(platform::standardizedPath(p.current().toStdString())) / "x");
    // Only the title depends on the Trash here; the action makes the same moveToTrash() call in
    // both cases.
    Command trash{.id = "file.trash",
                  .title = inTrash ? Lq("立即删除…") : Lq("移到废纸篓"),
                  .keys = keys({Qt::Key_Delete, Qt::CTRL | Qt::Key_Backspace}),
                  .text = TextCommand::deleteBackward};
    trash.run = [s, fa] {
        // Never while a name is being edited in place.
        if (s->editingRename()) return;
        fa->moveToTrash(*s, selectionList(*s->activePane()));
    };
    // Shift+Delete deletes for good in the other file managers; emptying the
    // Trash takes Ctrl+Shift with the delete keys instead.
    Command empty{.id = "file.emptyTrash",
                  .title = Lq("清空废纸篓…"),
                  .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Delete, Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace})};
    // Needs neither a selection nor a Trash in view, so only a missing facility disables it.
    empty.run = [s, fa] { fa->emptyTrash(*s); };

    return {
        entry(info),
        entry(fileCommand(FileCommand::compress, compress, any)),
        entry(open),
        entry(fileCommand(FileCommand::rename, rename, selected.size() == 1 && !s_.editingRename())),
        separator(),
        entry(fileCommand(FileCommand::trash, trash, any)),
        entry(fileCommand(FileCommand::emptyTrash, empty)),
    };
}

// Copy, cut and paste stay enabled without a selection, whereas the path styles and duplicate
// require one. The commands with a TextCommand are the ones a focused text field takes over.
MenuContent Commands::editMenu() const {
    BrowserState* s = &s_;
    FileActions* fa = &fa_;
    PaneState& p = pane();
    const bool any = p.hasSelection();

    // Nothing to undo (an empty journal, or an undo running): disabled.
    const QString undoName = fa_.undoableName();
    // An empty name gives the bare title, and the same emptiness disables the entry below.
    Command undo{.id = "edit.undo",
                 .title = undoName.isEmpty() ? Lq("撤销") : Lq("撤销 %@", undoName),
                 .keys = keys({Qt::CTRL | Qt::Key_Z}),
                 .text = TextCommand::undo};
    undo.run = [s, fa] {
        // Asked again because the journal can change between the evaluation and the key press.
        // Returning here also keeps the telemetry event from being sent when there is nothing to
        // undo.
        if (fa->undoableName().isEmpty()) return;
        Telemetry::send(Telemetry::Event::undo("file"));
        fa->undo(*s);
    };
    Command copy{.id = "edit.copy", .title = Lq("拷贝"), .keys = keys({Qt::CTRL | Qt::Key_C}), .text = TextCommand::copy};
    copy.run = [s, fa] { fa->copySelection(*s); };
    Command cut{.id = "edit.cut", .title = Lq("剪切"), .keys = keys({Qt::CTRL | Qt::Key_X}), .text = TextCommand::cut};
    cut.run = [s, fa] { fa->cutSelection(*s); };
    Command paste{.id = "edit.paste", .title = Lq("粘贴"), .keys = keys({Qt::CTRL | Qt::Key_V}), .text = TextCommand::paste};
    // When requireFolderContext() returns false, FileActions is not called at all. The flag given
    // to paste() is the only difference from the move variant below: false here, true there.
    paste.run = [s, fa] {
        if (s->requireFolderContext()) fa->paste(*s, false);
    };
    Command move{.id = "edit.pasteAsMove",
                 .title = Lq("粘贴为移动"),
                 .keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_V}),
                 .text = TextCommand::paste};
    move.run = [s, fa] {
        if (s->requireFolderContext()) fa->paste(*s, true);
    };

    QList<MenuEntry> styles;
    // Each style is disabled on its own when nothing is selected, in addition to the submenu, so a
    // style looked up by its id gives the same answer as the menu.
    for (PathCopyStyle style : {PathCopyStyle::full, PathCopyStyle::tilde, PathCopyStyle::quoted, PathCopyStyle::name}) {
        Command c{.id = QStringLiteral("edit.copyPath.%1").arg(int(style)), .title = title(style)};
        if (style == PathCopyStyle::full) c.keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_C});
        c.run = [s, fa, style] { fa->copyPaths(*s, style); };
        styles << entry(fileCommand(FileCommand::copyPaths, c, any));
    }
    Command duplicate{.id = "edit.duplicate", .title = Lq("重复"), .keys = keys({Qt::CTRL | Qt::Key_D})};
    duplicate.run = [s, fa] { fa->duplicateSelection(*s); };
    Command all{.id = "edit.selectAll",
                .title = Lq("全选"),
                .keys = keys({Qt::CTRL | Qt::Key_A}),
                .text = TextCommand::selectAll};
    all.run = [s] {
        // Select all covers the items shown, not the whole folder: with 200 items of which a
        // filter shows 12, the set built below holds 12 paths.
        PaneState* pane = s->activePane();
        const QList<FileItem>& shown = pane->displayedItems();
        // Unfiltered, the shown items are the pane's own list.
        if (shown.constData() == pane->selectionSource().constData() && shown.size() == pane->selectionSource().size()) {
            // The same buffer and the same length mean that both lists share their storage, so no
            // set has to be built here. The test compares no items, and its cost does not grow
            // with the folder.
            pane->selectEveryItem();
            return;
        }
        QSet<QByteArray> urls;
        // Reserving room for every shown item avoids rehashing while the set fills.
        urls.reserve(shown.size());
        for (const FileItem& item : shown) urls.insert(item.url);
        pane->setSelection(urls);
    };
    Command invert{.id = "edit.invertSelection", .title = Lq("反向选择")};
    invert.run = [s] { s->activePane()->invertSelection(); };

    // Paste and paste as move share one facility, so they become unavailable together.
    return {QStringLiteral("edit"),
            Lq("编辑"),
            {
                entry(fileCommand(FileCommand::undo, undo, !undoName.isEmpty())),
                separator(),
                entry(fileCommand(FileCommand::copy, copy)),
                entry(fileCommand(FileCommand::cut, cut)),
                entry(fileCommand(FileCommand::paste, paste)),
                entry(fileCommand(FileCommand::paste, move)),
                submenu(QStringLiteral("edit.copyPath"), Lq("拷贝路径"), styles, any),
                separator(),
                entry(fileCommand(FileCommand::duplicate, duplicate, any)),
                separator(),
                entry(all),
                entry(invert),
            }};
}

// No command here needs a file-operations facility, so the entries skip fileCommand(). Titles and
// check marks show the state at evaluation, but the toggles read it again when they run: they flip
// the current value, not the one that was shown.
MenuContent Commands::viewMenu() const {
    BrowserState* s = &s_;
    PaneState& p = pane();
    ViewPrefsModel& prefs = s_.viewPrefs();

    Command list{.id = "view.list", .title = Lq("以列表显示"), .keys = keys({Qt::CTRL | Qt::Key_1})};
    list.run = [s] { s->setViewMode(ViewMode::list); };
    Command icons{.id = "view.icons", .title = Lq("以图标显示"), .keys = keys({Qt::CTRL | Qt::Key_2})};
    icons.run = [s] { s->setViewMode(ViewMode::icon); };

    QList<MenuEntry> right;
    // The position in this table gives both the id and the shortcut: index 1 is info, with the id
    // view.rightPane.2 and Ctrl+Alt+2. Moving a row changes both.
    const std::array<std::pair<RightPaneMode, const char*>, 3> modes{
        {{RightPaneMode::actions, "动作"}, {RightPaneMode::info, "简介"}, {RightPaneMode::preview, "预览"}}};
    for (int i = 0; i < 3; ++i) {
        const RightPaneMode mode = modes[i].first;
        // The digit keys have consecutive codes in Qt, so Key_1 + i is the key for the digit i +
        // 1.
        Command c{.id = QStringLiteral("view.rightPane.%1").arg(i + 1),
                  .title = Lq(modes[i].second),
                  .keys = keys({Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_1 + i)})};
        c.run = [s, mode] { showRightPane(*s, mode); };
        // A mode that is not available keeps its place, disabled and with a reason, so the numbers
        // of the other modes do not shift.
        if (!rightPaneModeAvailable(mode)) {
            c.enabled = false;
            c.reason = Lq("这个版本的右栏还没有这一项");
        }
        right << entry(c);
    }
    Command toggle{.id = "view.rightPane.toggle",
                   .title = prefs.rightPaneVisible() ? Lq("隐藏右栏") : Lq("显示右栏"),
                   .keys = keys({Qt::CTRL | Qt::ALT | Qt::Key_0})};
    toggle.run = [s] { s->viewPrefs().setRightPaneVisible(!s->viewPrefs().rightPaneVisible()); };
    right << separator() << entry(toggle);

    // Icon sizes go in steps of 16; the window keeps them within 48 to 192.
    const auto step = [s](double d) { s->setIconSize(s->iconSize() + d); };
    const bool iconView = s_.viewMode() == ViewMode::icon;
    // Where plus is typed as Shift with the equals key, the second sequence makes the command work
    // without Shift.
    Command bigger{.id = "view.biggerIcons",
                   .title = Lq("放大图标"),
                   .keys = keys({Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal}),
                   .enabled = iconView};
    // The step is captured by value, so the action still works after this function has returned.
    // It adds 16 without looking at the limits: 64 becomes 80, and at 192 it asks for 208 and
    // leaves the bounds to setIconSize().
    bigger.run = [step] { step(16); };
    Command smaller{.id = "view.smallerIcons",
                    .title = Lq("缩小图标"),
                    .keys = keys({Qt::CTRL | Qt::Key_Minus}),
                    .enabled = iconView};
    smaller.run = [step] { step(-16); };
    // Setting checked, even to false, makes this a check item; an unset optional would give a
    // plain command.
    Command sizes{.id = "view.allSizes", .title = Lq("计算所有大小"), .checked = prefs.showAllSizes()};
    sizes.run = [s] { s->viewPrefs().setShowAllSizes(!s->viewPrefs().showAllSizes()); };

    Command refresh{.id = "view.refresh", .title = Lq("刷新"), .keys = keys({Qt::CTRL | Qt::Key_R, Qt::Key_F5})};
    refresh.run = [s] { s->activePane()->load(true); };
    Command hidden{.id = "view.hiddenFiles",
                   .title = Lq("显示隐藏文件"),
                   .keys = keys({Qt::CTRL | Qt::SHIFT | Qt::Key_Period, Qt::CTRL | Qt::Key_H}),
                   .checked = s_.showHidden()};
    hidden.run = [s] { setShowHiddenFiles(*s, !s->showHidden()); };

    QList<MenuEntry> sorts;
    // Keys, titles and order come from sortMenuOptions(). The item whose key equals the pane's
    // present sort key is checked.
    for (const auto& [key, sortTitle] : sortMenuOptions()) {
        Command c{.id = QStringLiteral("view.sort.%1").arg(int(key)), .title = sortTitle, .checked = p.sortKey() == key};
        c.run = [s, key] { s->activePane()->sort(key); };
        sorts << entry(c);
    }

    return {QStringLiteral("view"),
            Lq("显示"),
            {
                entry(list),
                entry(icons),
                separator(),
                submenu(QStringLiteral("view.rightPane"), Lq("右栏"), right),
                entry(bigger),
                entry(smaller),
                entry(sizes),
                separator(),
                entry(refresh),
                entry(hidden),
                separator(),
                submenu(QStringLiteral("view.sort"), Lq("排序方式"), sorts),
            }};
}

}  // namespace brindlex
