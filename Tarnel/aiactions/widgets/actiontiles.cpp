// SPDX-License-Identifier: GPL-3.0-or-later
// The action pane's grids of everyday actions under "下一步" (one for a
// file, one for a folder), its open-with menu, and the batch section for
// several selected items. Every action goes through the window's
// FileActions; those that work on the selection make the item the whole
// selection first.
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "aiactions/widgets/actionbutton.h"
#include "aiactions/widgets/actionpane.h"
#include "aiactions/widgets/panelabels.h"
#include "ai/readiness.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "platform/share.h"
#include "windowactions/fileactions.h"

namespace brindlex {

using pane::plainLabel;
using pane::secondary;
using pane::setInk;
using pane::symbolLabel;

namespace {

// Builds the tiles and connects their clicks in two ways. A single item's tiles are kept in tiles_
// and read item_ when pressed, so one grid can serve one item after another; updateItemTiles then
// sets whether they are enabled and turns the compress tile into an extract tile. The batch page
// is a snapshot: its counts, its size and the state of its tiles are fixed when it is built, while
// its clicks read the selection afresh. Both kinds of grid share shareAnchor_, which points at the
// share tile built last.
QColor primaryInk(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// Two columns of tiles, 10 points apart, in reading order.
QWidget* grid(const QList<ActionButton*>& tiles, QWidget* parent, const char* name) {
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* cells = new QGridLayout(box);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(10);
    for (int i = 0; i < tiles.size(); ++i) {
        tiles[i]->setParent(box);
        cells->addWidget(tiles[i], i / 2, i % 2);
    }
    return box;
}

// The button has no parent yet, so the caller must pass it to grid() or it has no owner.
ActionButton* tile(std::string_view icon, const QString& label, const QColor& tint, const char* name) {
    auto* b = new ActionButton(icon, label, tint, false);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Enabled when the command can run here, else disabled with the reason.
void enableTile(ActionButton* b, FileActions* actions, std::optional<FileCommand> command) {
    // No command means that the action needs nothing but a FileActions.
    const bool can = actions && (!command || actions->available(*command));
    // The reason is asked for when actions is set and can is false. That happens only with a
    // command, because an empty one makes can true, so *command never reads an empty optional.
    // Without actions the reason stays empty.
    b->setAvailable(can, can || !actions ? QString() : actions->unavailableReason(*command));
}

// Enabled with its action when the command can run here, else disabled
// with the reason.
void bindTile(ActionButton* b, FileActions* actions, std::optional<FileCommand> command, std::function<void()> action) {
    // The state must be set first, because the next line reads it back. A tile disabled here gets
    // no click handler, so enabling it later would not give it an action; tiles that change state
    // later go through follow in itemTiles instead.
    enableTile(b, actions, command);
    if (b->isEnabled()) QObject::connect(b, &ActionButton::clicked, b, std::move(action));
}

}  // namespace

// Does nothing when the anchor tile is gone or hidden, or when there is nothing to share. The cast
// gives null for an empty view, so one test covers both a missing and a wrong kind of anchor.
void ActionPane::share(const QList<QByteArray>& urls) {
    QWidget* anchor = qobject_cast<QWidget*>(shareAnchor_.view.data());
    if (!anchor || urls.isEmpty() || !anchor->window() || !anchor->isVisible()) return;
    shareAnchor_.present(urls);
}

ActionButton* ActionPane::makeShareTile(std::function<QList<QByteArray>()> urls, const char* name) {
    ActionButton* b = tile("square.and.arrow.up", Lq("分享"), paneBlue(), name);
    // Returns before the anchor is touched and before a click is connected, so the tile stays as a
    // disabled one with its reason.
    if (!platform::ShareService::available()) {
        b->setEnabled(false);
        b->setToolTip(Lq("这台电脑没有系统分享面板"));
        return b;
    }
    // The newest share tile replaces the earlier one as anchor, so present() is tied to the grid
    // built last.
    shareAnchor_.view = b;
    // urls() runs at the click, not now, so the list matches the item or selection of that moment.
    connect(b, &ActionButton::clicked, this, [this, urls = std::move(urls)] { share(urls()); });
    return b;
}

// The tiles act on the item shown when they are pressed (item_).
QList<ActionButton*> ActionPane::itemTiles(bool isDir) {
    // The state is held by a QPointer, and the handlers that use it test it first. fa is a plain
    // pointer without such a test, so the FileActions must live as long as these connections.
    QPointer<BrowserState> state = &state_;
    FileActions* fa = actions_;
    ActionPaneState* model = &model_;
    // Forgets the tiles of the previous grid: from here on updateItemTiles handles those of the
    // new one.
    tiles_.clear();
    // Records the tile with its command but does not set whether it is enabled; updateItemTiles
    // does that when called with recheck. The click is connected only when fa is set, which is why
    // the actions below use fa unchecked.
    const auto follow = [&](ActionButton* b, std::optional<FileCommand> command, std::function<void()> action) {
        if (fa) connect(b, &ActionButton::clicked, this, std::move(action));
        tiles_.append({b, command, false});
    };

    ActionButton* open = isDir ? tile("folder", Lq("打开"), paneBlue(), "actionPane.tile.open")
                               : tile("arrow.up.right.square", Lq("打开"), paneBlue(), "actionPane.tile.open");
    follow(open, std::nullopt, [this, state, fa] {
        if (!state || state->paneSlots().isEmpty()) return;
        // A folder opens in the active pane, which is why an empty slot list was ruled out above.
        // If it has a link target, the pane goes to that target, else to the folder's own url.
        if (item_.isDir)
            state->activePane()->navigate(item_.linkTarget().value_or(item_.url), {.pushHistory = true});
        else
            fa->open(item_.url);
    });

    ActionButton* second = nullptr;
    if (isDir) {
        second = tile("terminal", Lq("在终端打开"), primaryInk(this), "actionPane.tile.terminal");
        follow(second, FileCommand::openInTerminal, [this, fa] { fa->openInTerminal(item_.url); });
    } else {
        // This tile is not put in tiles_, so updateItemTiles leaves it alone: whether it works is
        // settled here by canQuickLook. It needs the model but no FileActions.
        second = tile("eye", Lq("快速查看"), paneBlue(), "actionPane.tile.quickLook");
        if (model_.canQuickLook())
            connect(second, &ActionButton::clicked, this, [this, model] { model->quickLook(item_.url); });
        else
            second->setEnabled(false);
    }

    ActionButton* shareTile = makeShareTile([this] { return QList<QByteArray>{item_.url}; }, "actionPane.tile.share");

    ActionButton* rename = tile("pencil", Lq("重命名"), paneBlue(), "actionPane.tile.rename");
    // Renames nothing itself; it puts the state into editing. The text is set before the url, so
    // whatever reacts to the url finds the name already there.
    follow(rename, FileCommand::rename, [this, state] {
        if (!state) return;
        state->setRenameText(item_.name);
        state->setEditingRename(item_.url);
    });

    ActionButton* copy = tile("doc.on.doc", Lq("拷贝"), paneBlue(), "actionPane.tile.copy");
    // copySelection gets the state and no url, so the item has to be selected before the call.
    follow(copy, FileCommand::copy, [this, state, fa, model] {
        if (!state) return;
        model->selectFirst(item_.url);
        fa->copySelection(*state);
    });

    ActionButton* archive = tile("archivebox", Lq("压缩"), paneOrange(), "actionPane.tile.compress");
    // One handler serves both faces of the tile: extracts_ decides at the press. The url is copied
    // first, so the calls use the same item even if selecting changes item_. Extracting takes the
    // url directly and leaves the selection as it is.
    follow(archive, FileCommand::compress, [this, state, fa, model] {
        if (!state) return;
        const QByteArray url = item_.url;
        if (extracts_) {
            fa->extract(*state, url);
            return;
        }
        model->selectFirst(url);
        fa->compress(*state, {url});
    });
    // Marks the entry follow has just appended, so this must stay right after the archive tile's
    // follow call.
    tiles_.back().archive = true;

    ActionButton* reveal = tile("arrow.up.forward.app", Lq("在文件管理器中显示"), primaryInk(this), "actionPane.tile.reveal");
    follow(reveal, std::nullopt, [this, fa] { fa->reveal({item_.url}); });

    ActionButton* trash = tile("trash", Lq("移到废纸篓"), paneRed(), "actionPane.tile.trash");
    // The list is read back from the active pane after selectFirst, not built from item_, so the
    // two steps cannot be swapped.
    follow(trash, FileCommand::trash, [this, state, fa, model] {
        if (!state || state->paneSlots().isEmpty()) return;
        model->selectFirst(item_.url);
        const QSet<QByteArray> selection = state->activePane()->selection();
        fa->moveToTrash(*state, QList<QByteArray>(selection.begin(), selection.end()));
    });

    // Positions 4 and 5 form the third row: a folder shows compress before copy, a file copy
    // before compress.
    if (isDir) return {open, second, shareTile, rename, archive, copy, reveal, trash};
    return {open, second, shareTile, rename, copy, archive, reveal, trash};
}

void ActionPane::updateItemTiles(const FileItem& item, bool recheck) {
    // False for a folder, without a FileActions, and for a file that archiveKind does not
    // recognise.
    const bool extracts = !item.isDir && actions_ && actions_->archiveKind(item);
    for (const Tile& t : tiles_) {
        // True for the archive tile alone, and only when the item differs from the last one in
        // this respect. Going from a plain file to an archive, extracts is true and extracts_
        // false, so icon, label and object name change.
        const bool turned = t.archive && extracts != extracts_;
        if (turned) {
            t.button->setIcon(paneSymbol(extracts ? "archivebox.fill" : "archivebox"));
            t.button->setLabel(extracts ? Lq("解压") : Lq("压缩"));
            t.button->setObjectName(extracts ? QStringLiteral("actionPane.tile.extract")
                                             : QStringLiteral("actionPane.tile.compress"));
        }
        // A tile that turned now stands for another command, so it is checked again even without
        // recheck; the others then keep their state.
        if (recheck || turned)
            enableTile(t.button, actions_,
                   t.archive ? std::optional(extracts ? FileCommand::extract : FileCommand::compress) : t.command);
    }
    // Stored after the loop, which compares against the old value. The archive tile's click reads
    // it too.
    extracts_ = extracts;
}

QWidget* ActionPane::makeItemGrid(bool isDir, QWidget* parent) {
    // New tiles start with the compress face, so the flag must match. If true were left over, an
    // archive would count as unchanged and the tile would still say compress while its click
    // extracted.
    extracts_ = false;
    return grid(itemTiles(isDir), parent, isDir ? "actionPane.folderTiles" : "actionPane.fileTiles");
}

QPushButton* ActionPane::makeOpenWith(QWidget* parent) {
    auto* face = new QPushButton(parent);
    face->setObjectName(QStringLiteral("actionPane.openWith"));
    face->setFlat(true);
    face->setCursor(Qt::PointingHandCursor);
    QColor back = secondary(this);
    back.setAlphaF(0.08);
    // The backslash escapes the dot in the object name; without it the style sheet would read
    // ".openWith" as a class selector.
    face->setStyleSheet(QStringLiteral("QPushButton#actionPane\\.openWith { background: rgba(%1,%2,%3,%4); "
                                       "border: none; border-radius: 11px; }")
                            .arg(back.red())
                            .arg(back.green())
                            .arg(back.blue())
                            .arg(back.alphaF(), 0, 'f', 3));
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(8);
    row->addWidget(symbolLabel("square.and.arrow.up.on.square", 14, face));
    auto* text = plainLabel(Lq("用其他 App 打开"), face);
    text->setWordWrap(false);
    // Lets a click on the words through to the button beneath, which opens the menu.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    row->addWidget(symbolLabel("chevron.down", 10, face));
    const QFontMetrics fm(font());
    // The button has no text or icon of its own and takes no size hint from the layout inside it,
    // so room is made here: 22 is the top and bottom margin of 11. A font 17 high gives 39.
    face->setMinimumHeight(fm.height() + 22);

    auto* menu = new QMenu(face);
    menu->setObjectName(QStringLiteral("actionPane.openWith.menu"));
    face->setMenu(menu);
    if (!actions_) face->setEnabled(false);
    return face;
}

// The page has no parent, so the caller has to take it over.
QWidget* ActionPane::makeBatch() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("actionPane.batch"));
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(14);
    // Null without slots; count, size and files then all come out as zero.
    PaneState* pane = state_.paneSlots().isEmpty() ? nullptr : state_.activePane();
    // The tiles list the selection when pressed, not at every change of it.
    auto urls = [state = QPointer<BrowserState>(&state_)] {
        if (!state || state->paneSlots().isEmpty()) return QList<QByteArray>();
        const QSet<QByteArray> selection = state->activePane()->selection();
        return QList<QByteArray>(selection.begin(), selection.end());
    };
    qint64 total = 0;
    for (const FileItem& item : pane ? pane->selectedItems() : QList<FileItem>()) total += item.size;
    const qsizetype files = pane ? pane->selectedFileCount() : 0;

    rows->addWidget(symbolLabel("square.stack.3d.up.fill", 44, page), 0, Qt::AlignHCenter);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(4);
    auto* count = plainLabel(Lq("%lld 个项目", static_cast<long long>(pane ? pane->selectedCount() : 0)), page, 1.1, true);
    count->setObjectName(QStringLiteral("actionPane.batch.count"));
    count->setAlignment(Qt::AlignCenter);
    summary->addWidget(count);
    auto* size = plainLabel(Lq("共 %@", formatSize(total)), page, 0.85);
    size->setObjectName(QStringLiteral("actionPane.batch.size"));
    size->setAlignment(Qt::AlignCenter);
    setInk(size, secondary(page));
    summary->addWidget(size);
    rows->addLayout(summary);

    pane::addSection(rows, Lq("批量动作"), page);

    QPointer<BrowserState> state = &state_;
    // A selection of folders alone gets no naming button, since there are no files to name.
    if (files >= 1) {
        auto* organize = new ActionButton("wand.and.stars", Lq("AI 批量起名（%lld 个文件）", static_cast<long long>(files)),
                                          palette().color(QPalette::Highlight), true, page);
        organize->setObjectName(QStringLiteral("actionPane.batch.organize"));
        if (state_.organize) {
            connect(organize, &ActionButton::clicked, this, [state] {
                // organize is tested again because it may have been cleared since the page was
                // built, and a running scan blocks a new start. The files are then read afresh and
                // may differ from the number on the button.
                if (!state || state->paneSlots().isEmpty() || !state->organize || state->scanning()) return;
                const QList<QByteArray> now = state->activePane()->selectedFileURLs();
                if (!now.isEmpty()) state->organize(*state, now, false, [] {});
            });
        } else {
            organize->setEnabled(false);
            organize->setToolTip(contentNamingUnavailableReason());
        }
        rows->addWidget(organize);
    }

    FileActions* fa = actions_;
    ActionButton* compress = tile("archivebox", Lq("压缩为 ZIP"), paneOrange(), "actionPane.batch.compress");
    // bindTile connects this only when fa is set, so fa needs no test; the selection does, as it
    // may have become empty since.
    bindTile(compress, fa, FileCommand::compress, [state, fa, urls] {
        if (!state) return;
        if (const QList<QByteArray> now = urls(); !now.isEmpty()) fa->compress(*state, now);
    });
    ActionButton* folder = tile("folder.badge.plus", Lq("归入新文件夹"), paneBlue(), "actionPane.batch.newFolder");
    bindTile(folder, fa, FileCommand::newFolderWithSelection, [state, fa] {
        if (state) fa->newFolderWithSelection(*state);
    });
    ActionButton* copy = tile("doc.on.doc", Lq("拷贝"), paneBlue(), "actionPane.batch.copy");
    bindTile(copy, fa, FileCommand::copy, [state, fa] {
        if (state) fa->copySelection(*state);
    });
    ActionButton* shareTile = makeShareTile(urls, "actionPane.batch.share");
    ActionButton* reveal =
        tile("arrow.up.forward.app", Lq("在文件管理器中显示"), primaryInk(this), "actionPane.batch.reveal");
    // Without a command this tile is enabled whenever there is a FileActions.
    bindTile(reveal, fa, std::nullopt, [fa, urls] {
        if (const QList<QByteArray> now = urls(); !now.isEmpty()) fa->reveal(now);
    });
    ActionButton* trash = tile("trash", Lq("移到废纸篓"), paneRed(), "actionPane.batch.trash");
    bindTile(trash, fa, FileCommand::trash, [state, fa] {
        if (!state || state->paneSlots().isEmpty()) return;
        const QSet<QByteArray> now = state->activePane()->selection();
        if (!now.isEmpty()) fa->moveToTrash(*state, QList<QByteArray>(now.begin(), now.end()));
    });
    rows->addWidget(grid({compress, folder, copy, shareTile, reveal, trash}, page, "actionPane.batchTiles"));
    rows->addStretch(1);
    return page;
}

}  // namespace brindlex
