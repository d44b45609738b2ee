// SPDX-License-Identifier: GPL-3.0-or-later
// The context menus of the file table: a row's menu for the selection, the
// empty area's menu, and while searching their search forms.
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "browser/pathutil.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/filemenus.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

namespace {
// Draws a 10 pixel dot with a 1 pixel margin. Only state -1 changes the picture; the other states
// are told apart by the action's check mark. The 6 by 2 bar is centred: 3 + 6 + 3 across, 5 + 2 +
// 5 down.
QIcon tagIcon(const QString& tag, int state) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorOf(tagColor(tag)));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    if (state == -1) {  // mixed: a bar across the dot
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 5, 6, 2));
    }
    return QIcon(pm);
}

}  // namespace

// The braces fill the fields by position, so their order has to follow the declaration of
// FileMenuContext. An empty item list stands for the folder's empty area.
FileMenuContext FileTableView::menuContext(const QList<FileItem>& items) {
    FileMenuContext ctx{coordinator_->state(), coordinator_->pane(), items, actions_, this, share, organize};
    return ctx;
}

namespace {

// The handlers capture ctx by value because they run after fillFileMenu has returned and the
// caller's context is gone. The top menu is their receiver, so the connections end with it.
void addSubmenu(QMenu* menu, FileMenuAction action, const FileMenuContext& ctx) {
    QMenu* sub = menu->addMenu(title(action));
    switch (action) {
    case FileMenuAction::openWith: {
        // Without actions no applications can be listed, and just the entry for choosing another
        // one remains.
        if (ctx.actions) {
            const OpenWithList list = openWithApplications(ctx.items, *ctx.actions);
            for (int i = 0; i < list.apps.size(); ++i) {
                const AppEntry& app = list.apps[i];
                const bool isDefault = list.defaultApp && *list.defaultApp == app.id;
                QAction* a = sub->addAction(QIcon::fromTheme(app.iconName), openWithTitle(app, isDefault));
                // app refers into a list that ends with this block, so the handler gets a copy of
                // the id.
                const QString id = app.id;
                QObject::connect(a, &QAction::triggered, menu, [ctx, id] { ctx.openItemsWith(id); });
                // The default gets a line below it if it comes first and another application
                // follows. A default A and then B give A, line, B, line, chooser; with A alone the
                // line added after the loop is enough.
                if (isDefault && i == 0 && list.apps.size() >= 2) sub->addSeparator();
            }
            if (!list.apps.isEmpty()) sub->addSeparator();
        }
        QObject::connect(sub->addAction(Lq("其他…")), &QAction::triggered, menu, [ctx] { ctx.chooseApplicationAndOpen(); });
        break;
    }
    case FileMenuAction::tags:
        for (const QString& tag : standardTagNames()) {
            const int state = tagState(tag, ctx.items);
            QAction* a = sub->addAction(tagIcon(tag, state), localizedTagName(tag));
            a->setCheckable(true);
            // A mixed tag (-1) is shown checked too. The check mark holds two values, so the bar
            // in the icon and the property below keep the third.
            a->setChecked(state != 0);
            a->setProperty("tagState", state);
            QObject::connect(a, &QAction::triggered, menu, [ctx, tag] { ctx.toggleTag(tag); });
        }
        break;
    case FileMenuAction::copyPath:
        for (PathCopyStyle s : {PathCopyStyle::full, PathCopyStyle::tilde, PathCopyStyle::quoted, PathCopyStyle::name}) {
            QAction* a = sub->addAction(title(s));
            if (s == PathCopyStyle::full) a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+C")));
            QObject::connect(a, &QAction::triggered, menu, [ctx, s] { ctx.copyPaths(s); });
        }
        break;
    case FileMenuAction::sort:
        for (const auto& [key, text] : sortMenuOptions()) {
            QAction* a = sub->addAction(Lq(text.toStdString()));
            a->setCheckable(true);
            a->setChecked(ctx.pane && ctx.pane->sortKey() == key);
            // The handler captures this plain copy: before C++20 a lambda cannot capture a
            // structured binding such as key.
            const SortKey k = key;
            QObject::connect(a, &QAction::triggered, menu, [ctx, k] { ctx.sortBy(k); });
        }
        break;
    case FileMenuAction::newFile:
        for (NewFileKind k : {NewFileKind::text, NewFileKind::markdown, NewFileKind::rtf, NewFileKind::word, NewFileKind::blank})
            QObject::connect(sub->addAction(title(k)), &QAction::triggered, menu, [ctx, k] { ctx.newFile(k); });
        break;
    default: break;
    }
}

}  // namespace

// Appends to whatever the menu already holds, after ctx.offered has filtered the list. Submenu
// entries go to addSubmenu and skip the checks further down.
void fillFileMenu(QMenu* menu, const FileMenuEntries& all, const FileMenuContext& ctx) {
    // QMenu shows no tooltips of its actions by default, and the reason for a disabled entry is
    // given in one.
    menu->setToolTipsVisible(true);
    const FileMenuEntries entries = ctx.offered(all);
    // Starting as if a line had just been added also drops a leading one: line, open, line, line,
    // copy becomes open, line, copy.
    bool lastWasLine = true;
    for (const FileMenuEntry& e : entries) {
        // Leaving an entry out may leave two lines in a row.
        if (e.separator && lastWasLine) continue;
        lastWasLine = e.separator;
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        if (isSubmenu(e.action)) {
            addSubmenu(menu, e.action, ctx);
            continue;
        }
        QAction* a = menu->addAction(title(e.action));
        if (const QString keys = shortcutText(e.action); !keys.isEmpty()) a->setShortcut(QKeySequence(keys));
        // setShortcuts replaces a shortcut set just above. The menu shows the first of the two
        // keys, Delete.
        if (e.action == FileMenuAction::trash || e.action == FileMenuAction::deleteImmediately)
            a->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Backspace)});
        if (e.action == FileMenuAction::paste) a->setEnabled(ctx.actions && ctx.actions->canPaste());
        if (e.action == FileMenuAction::makeAlias) a->setEnabled(false);  // no aliases here, only links
        if (e.action == FileMenuAction::toggleHidden) {
            a->setCheckable(true);
            a->setChecked(ctx.state && ctx.state->showHidden());
        }
        // This comes after the rules above and can only disable, so a reason wins over an entry
        // they had enabled.
        if (const QString reason = ctx.unavailableReason(e.action); !reason.isEmpty()) {
            a->setEnabled(false);
            a->setToolTip(reason);
            a->setStatusTip(reason);
        }
        const FileMenuAction action = e.action;
        QObject::connect(a, &QAction::triggered, menu, [ctx, action] { ctx.perform(action); });
    }
}

// Builds the menu without showing it; pos is in viewport coordinates. The result is null without a
// pane, and closing and deletion are left to the caller.
QMenu* FileTableView::buildContextMenu(const QPoint& pos) {
    PaneState* pane = coordinator_->pane();
    if (!pane) return nullptr;
    const int row = rowAt(pos.y());
    coordinator_->activatePane();
    menuRow_ = row;
    auto* menu = new QMenu(this);
    const bool searching = coordinator_->searching();
    if (const FileItem* clicked = coordinator_->model().item(row)) {
        // With rows 2, 3 and 5 selected, a click on 3 keeps all three for the menu, while a click
        // on 7 selects that row first.
        if (!coordinator_->selectedRows().contains(row)) selectRow(row);
        QList<FileItem> items;
        // The items are copied, since the menu stays open while the model's rows may change. The
        // clicked item stands in if no selected row is reported.
        for (int r : coordinator_->selectedRows()) items << coordinator_->items()[r];
        if (items.isEmpty()) items << *clicked;
        const FileMenuContext ctx = menuContext(items);
        FileMenuEntries entries = actions_ ? fileMenuEntries(items, standardFacts(*actions_)) : FileMenuEntries{};
        if (searching) {
            // Lines are kept even if this leaves two in a row; fillFileMenu folds them.
            entries.removeIf([](const FileMenuEntry& e) { return !e.separator && e.action == FileMenuAction::paste; });
            if (items.size() == 1) {
                const FileItem item = items.first();
                // The pane may be destroyed while the menu is open; the QPointer is then null and
                // the action does nothing.
                QPointer<PaneState> p(pane);
                connect(menu->addAction(Lq("显示所在位置")), &QAction::triggered, this, [p, item] {
                    if (p) p->navigateSelecting(parentPath(item.url), {item.url});
                });
                menu->addSeparator();
            }
        }
        fillFileMenu(menu, entries, ctx);
    } else {
        // The empty area's menu is about the folder, so no rows stay selected and its context has
        // no items.
        clearSelection();
        const FileMenuContext ctx = menuContext({});
        if (searching) {
            QPointer<PaneState> p(pane);
            connect(menu->addAction(Lq("退出搜索")), &QAction::triggered, this, [p] {
                if (p) p->search().exit();
            });
            menu->addSeparator();
            fillFileMenu(menu, searchBackgroundEntries(), ctx);
        } else {
            fillFileMenu(menu, backgroundMenuEntries(), ctx);
        }
    }
    return menu;
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu(event->pos());  // viewport coordinates
    if (!menu) return;
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace brindlex
