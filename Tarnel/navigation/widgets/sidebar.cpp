// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar.
#include "navigation/widgets/sidebar.h"


#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/store.h"
#include "navigation/sidebardrop.h"
#include "navigation/tabtitles.h"
#include "navigation/workspacegrant.h"
#include "common/display.h"
#include "common/loctext.h"
#include "windowactions/fileactions.h"
#include "navigation/widgets/dropsupport.h"
#include "navigation/widgets/sheetlayout.h"
#include "platform/defaults.h"
#include "platform/mimedata.h"
#include "platform/text.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

QString sectionTitle(SidebarSection s) {
    switch (s) {
    case SidebarSection::favorites: return Lq("收藏");
    case SidebarSection::recents: return Lq("最近");
    case SidebarSection::collab: return Lq("协作工作区");
    case SidebarSection::cloud: return Lq("云盘");
    case SidebarSection::locations: return Lq("位置");
    case SidebarSection::tags: return Lq("标签");
    }
    return {};
}

// The favourites header, which takes folders dropped on it.
class FavoritesHeader : public QToolButton {
public:
    using QToolButton::QToolButton;
    std::function<void(QDropEvent*)> onDrop;

protected:
    // Rebuilding deletes this header, so rebuilds are held from the moment a drag enters until it
    // leaves or drops.
    void dragEnterEvent(QDragEnterEvent* e) override {
        holdRebuilds(true);
        accept(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override { accept(e); }
    void dragLeaveEvent(QDragLeaveEvent*) override { holdRebuilds(false); }
    // Qt sends no leave event after a drop, so the hold has to be released here too. It goes last:
    // the store changes made by onDrop then wait for the queued rebuild.
    void dropEvent(QDropEvent* e) override {
        if (onDrop) onDrop(e);
        holdRebuilds(false);
    }

private:
    void holdRebuilds(bool held) {
        if (auto* sidebar = qobject_cast<Sidebar*>(parentWidget())) sidebar->setDragInside(held);
    }
    void accept(QDropEvent* e) {
        // source() is null for a drag from another application, so only a favourite dragged within
        // this one counts. Any other drag must consist of folders.
        const bool favorite = e->source() && e->mimeData() && e->mimeData()->hasFormat(platform::sidebarFavoriteMimeType);
        if (favorite || allFolders(droppedPaths(e->mimeData())))
            e->acceptProposedAction();
        else
            e->ignore();
    }
};

}  // namespace

namespace {

// The theme's symbol, else the style's of the same meaning: a session
// without an icon theme still shows a symbol on every row.
QIcon sidebarIcon(const QString& name) {
    static const std::pair<const char*, QStyle::StandardPixmap> fallbacks[] = {
        {"user-trash", QStyle::SP_TrashIcon},     {"drive-", QStyle::SP_DriveHDIcon},
        {"network-", QStyle::SP_DriveNetIcon},    {"user-desktop", QStyle::SP_DesktopIcon},
        {"user-home", QStyle::SP_DirHomeIcon},    {"folder-publicshare", QStyle::SP_DirLinkIcon},
    };
    QStyle::StandardPixmap fallback = QStyle::SP_DirIcon;
    // The prefixes exclude each other, so the order of the table does not matter.
    // "drive-removable-media" matches "drive-" and gets the hard disk symbol; "tag" matches none
    // and keeps the folder symbol.
    for (const auto& [prefix, pixmap] : fallbacks)
        if (name.startsWith(QLatin1String(prefix))) fallback = pixmap;
    return themedIcon(name.toLatin1().constData(), fallback);
}

}  // namespace

namespace {

// The accessible side of a sidebar row (see SidebarRow).
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A row never holds the Qt focus itself; the Sidebar does and highlights one row. That
        // highlight is reported as the focus, so a screen reader can follow the keyboard.
        s.focusable = true;
        s.focused = row()->keyboardHighlight();
        s.disabled = row()->isDimmed();
        // Only a row that carries the check mark is announced as checkable, so ordinary folder
        // rows do not read as unchecked boxes.
        s.checkable = row()->isChecked();
        s.checked = row()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) row()->activate();
        else if (name == showMenuAction()) row()->showMenu();
        else if (name == setFocusAction()) {
            // Goes through the Sidebar, which moves its own focus and remembers the row's id;
            // setting the focus on the row would bypass both.
            if (auto* sidebar = qobject_cast<Sidebar*>(row()->parentWidget())) sidebar->focusRow(row()->id());
        }
    }
};

// Null for other objects lets Qt ask its remaining factories.
QAccessibleInterface* sidebarRowAccessible(const QString&, QObject* object) {
    if (auto* row = qobject_cast<SidebarRow*>(object)) return new SidebarRowAccessible(row);
    return nullptr;
}

}  // namespace

SidebarRow::SidebarRow(const QString& id, const QString& title, const QString& icon, QWidget* parent)
    : QWidget(parent), id_(id), title_(title) {
    // The static initialiser runs once, with the first row built, so the factory is not installed
    // again for each row.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&sidebarRowAccessible);
        return true;
    }();
    (void)factoryInstalled;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(6);
    auto* image = new QLabel(this);
    image->setPixmap(sidebarIcon(icon).pixmap(16, 16));
    image->setFixedSize(16, 16);
    image_ = image;
    text_ = new QLabel(title, this);
    check_ = new QLabel(QStringLiteral("✓"), this);
    check_->setVisible(false);
    row->addWidget(image);
    row->addWidget(text_, 1);
    row->addWidget(check_);
    setFixedHeight(24);
    setToolTip(title);
}

void SidebarRow::setSymbol(const QIcon& icon) { image_->setPixmap(icon.pixmap(16, 16)); }

// Only the two labels are disabled. The row itself stays enabled, so a dimmed row can still be
// clicked, dragged and opened with a right-click.
void SidebarRow::setDimmed(bool dimmed) {
    dimmed_ = dimmed;
    text_->setEnabled(!dimmed);
    image_->setEnabled(!dimmed);
}

void SidebarRow::setChecked(bool checked) {
    checked_ = checked;
    check_->setVisible(checked);
}

void SidebarRow::setKeyboardHighlight(bool on) {
    // Sidebar::updateHighlight calls this on all rows each time; the early return saves repaints
    // and keeps an unchanged row from being announced again.
    if (highlight_ == on) return;
    highlight_ = on;
    update();
    if (on && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void SidebarRow::activate() {
    if (onClick) onClick();
}

// Builds the event a keyboard request would make and hands it straight to the handler, so the
// accessible action and the right-click share one path.
void SidebarRow::showMenu() {
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, rect().center(), mapToGlobal(rect().center()));
    contextMenuEvent(&menu);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    if (!highlight_ && !hot_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 2 pixel pen is centred on the path, hence the inset of 1: in a row 24 high the path runs
    // from 1 to 23 and the stroke fills 0 to 24 without being cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    QColor accent = palette().color(QPalette::Highlight);
    if (hot_) {
        QColor fill = accent;
        fill.setAlphaF(0.25f);
        p.fillPath(path, fill);
    }
    if (highlight_) p.strokePath(path, QPen(accent, 2));
}

void SidebarRow::mousePressEvent(QMouseEvent* e) {
    // Control-click is a right-click.
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        // Returns before pressed_ is set, so the release that follows does not count as a click.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, e->position().toPoint(), e->globalPosition().toPoint());
        contextMenuEvent(&menu);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressAt_ = e->position().toPoint();
}

void SidebarRow::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !favoritePath) return;
    // A small tremble of the hand stays a click. With a drag distance of 10, a move of 6 right and
    // 4 down adds up to 10 and starts the drag.
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared first, so the release after a drag does not open the folder as well.
    pressed_ = false;
    // The drop handlers read the path from this shared slot, not from the MIME data, so it must be
    // filled before the drag starts. The MIME format only marks the drag as a favourite.
    draggedFavoritePath() = *favoritePath;
    auto* data = new QMimeData;
    data->setData(platform::sidebarFavoriteMimeType, *favoritePath);
    dragStarter()(this, data);
}

// The click fires on release, as a press may still become a drag. pressed_ is cleared before the
// call, since onClick can lead to a rebuild that replaces this row.
void SidebarRow::mouseReleaseEvent(QMouseEvent* e) {
    if (pressed_ && e->button() == Qt::LeftButton && onClick) {
        pressed_ = false;
        onClick();
    }
}

// The default presentMenu blocks until the menu closes, and a chosen action may rebuild the rows
// meanwhile. Afterwards only the local menu is touched, so nothing here relies on the row still
// being there.
void SidebarRow::contextMenuEvent(QContextMenuEvent*) {
    if (!fillMenu) return;
    auto* sidebar = qobject_cast<Sidebar*>(parentWidget());
    QMenu* menu = new QMenu;
    fillMenu(menu);
    if (sidebar && sidebar->presentMenu) sidebar->presentMenu(menu);
    menu->deleteLater();
}

// A row with onHover judges the drag itself; the others leave it to acceptFileDrag. The answer is
// kept in hot_, which paintEvent turns into the tinted fill.
void SidebarRow::hover(QDropEvent* e) {
    if (!onDrop) return e->ignore();
    hot_ = onHover ? onHover(e) : acceptFileDrag(e);
    if (!hot_) e->ignore();
    update();
}

void SidebarRow::dragEnterEvent(QDragEnterEvent* e) {
    if (auto* sidebar = qobject_cast<Sidebar*>(parentWidget())) sidebar->setDragInside(true);
    hover(e);
}
void SidebarRow::dragMoveEvent(QDragMoveEvent* e) { hover(e); }

void SidebarRow::dragLeaveEvent(QDragLeaveEvent*) {
    hot_ = false;
    update();
    if (auto* sidebar = qobject_cast<Sidebar*>(parentWidget())) sidebar->setDragInside(false);
}

// The drop is carried out while rebuilds are still held, so the row and its closures outlive their
// own handler.
void SidebarRow::dropEvent(QDropEvent* e) {
    hot_ = false;
    update();
    if (onDrop) onDrop(e);
    if (auto* sidebar = qobject_cast<Sidebar*>(parentWidget())) sidebar->setDragInside(false);
}

// A rebuild asked for during the drag is only noted in rebuildHeld_. When the drag ends it is made
// up for by a single one, however many were asked for.
void Sidebar::setDragInside(bool inside) {
    dragInside_ = inside;
    if (inside || !rebuildHeld_) return;
    rebuildHeld_ = false;
    // Queued: the row that took the drop is still handling its event.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Takes the last path component and cuts it at the first dash: "/x/GoogleDrive-abc" becomes
// "GoogleDrive" and is shown as "Google Drive", while "/x/Files-work" gives "Files". Without a
// slash the whole text is the name, as lastIndexOf answers -1.
QString Sidebar::cloudTitle(const QByteArray& folder) {
    QString name = QFile::decodeName(folder.mid(folder.lastIndexOf('/') + 1));
    const qsizetype dash = name.indexOf(u'-');
    if (dash >= 0) name = name.left(dash);
    return name == u"GoogleDrive" ? QStringLiteral("Google Drive") : name;
}

Sidebar::Sidebar(BrowserState& state, FileActions& actions, Store& store, CollaborationStore* collaboration,
                 QWidget* parent)
    : QWidget(parent),
      state_(state),
      actions_(actions),
      store_(store),
      collaboration_(collaboration ? *collaboration : sharedCollaboration()) {
    setMinimumWidth(168);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(Lq("边栏"));
    list_ = new QVBoxLayout(this);
    list_->setContentsMargins(6, 6, 6, 6);
    list_->setSpacing(0);
    presentMenu = [](QMenu* menu) { menu->exec(QCursor::pos()); };
    // Merges bursts of changes: until the queued call has run, further signals add nothing. The
    // flag is cleared before rebuild(), so a change signalled during the rebuild still queues a
    // new one.
    auto queue = [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { rebuildQueued_ = false; rebuild(); }, Qt::QueuedConnection);
    };
    // Favourites feed both the rows and the model's refresh. The rows are redrawn soon from what
    // is known, and again when the refreshed snapshot arrives; volumes work the same way below.
    connect(&store_, &Store::favoritesChanged, this, [this, queue] { queue(); requestRefresh(); });
    connect(&store_, &Store::collapsedSidebarSectionsChanged, this, queue);
    connect(&model_, &SidebarModel::snapshotChanged, this, queue);
    connect(&model_, &SidebarModel::loadedChanged, this, queue);
    connect(&state_, &BrowserState::volumesChanged, this, [this, queue] { queue(); requestRefresh(); });
    connect(&state_, &BrowserState::tagFilterChanged, this, queue);
    onWorkspacesChanged(collaboration_, this, queue);
    connect(&state_, &BrowserState::connectedServerHostsChanged, this, queue);
    // A change of the slots or of the active index can make another pane the active one, so the
    // pane connections are moved before the rows are redrawn.
    connect(&state_, &BrowserState::slotsChanged, this, [this, queue] { watchActivePane(); queue(); });
    connect(&state_, &BrowserState::activeIndexChanged, this, [this, queue] { watchActivePane(); queue(); });
    refreshTimer_.setInterval(refreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &Sidebar::requestRefresh);
    watchActivePane();
    rebuild();
}

void Sidebar::watchActivePane() {
    // With no slots there is no active pane to ask for, so null stands for it and the old pane's
    // connections are still dropped.
    PaneState* pane = state_.paneSlots().isEmpty() ? nullptr : state_.activePane();
    if (pane == watchedPane_) return;
    // Without this, a pane that is no longer active would go on rebuilding the sidebar, and
    // returning to it would connect it twice.
    for (const auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    watchedPane_ = pane;
    if (!pane) return;
    paneConnections_.append(connect(pane, &PaneState::currentChanged, this, [this] {
        requestRefresh();
        rebuild();
    }));
    // Queued, so the pane finishes its own update before the sidebar reads from it. The tags
    // section depends on the active folder, so new items can change the rows.
    paneConnections_.append(connect(pane, &PaneState::itemsChanged, this, &Sidebar::rebuild, Qt::QueuedConnection));
}

// Makes up for the refreshes that requestRefresh skipped while the sidebar was hidden; at this
// point isVisible() already answers true.
void Sidebar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    requestRefresh();
}

// Does nothing while hidden, which spares the disk work nobody would see. start() begins the
// interval anew, so the timed refresh counts from the latest one, whatever caused it.
void Sidebar::requestRefresh() {
    if (!isVisible()) return;
    model_.refresh(store_, state_.volumes());
    refreshTimer_.start();
}

// Null when no such row is shown, which includes the rows of a collapsed section. The pointer is
// good only until the next rebuild, so keep the id instead.
SidebarRow* Sidebar::row(const QString& id) const {
    for (SidebarRow* r : rows_)
        if (r->id() == id) return r;
    return nullptr;
}

QStringList Sidebar::rowIds() const {
    QStringList out;
    for (SidebarRow* r : rows_) out.append(r->id());
    return out;
}

QStringList Sidebar::sectionTitles() const { return titles_; }

QWidget* Sidebar::sectionHeader(SidebarSection section) const { return headers_.value(section); }

// All sections share the one header class, but only the favourites header accepts drops and gets a
// handler.
void Sidebar::addHeader(SidebarSection section, const QString& title) {
    auto* header = new FavoritesHeader(this);
    if (section == SidebarSection::favorites) {
        header->setAcceptDrops(true);
        header->onDrop = [this](QDropEvent* e) { dropOnFavoritesHeader(e); };
    }
    const bool collapsed = store_.collapsedSidebarSections().contains(rawValue(section));
    header->setText(title);
    header->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setAutoRaise(true);
    header->setFocusPolicy(Qt::NoFocus);
    // `collapsed` is the state when the header was built. That suffices because toggling it
    // signals collapsedSidebarSectionsChanged, which replaces the header by one with the new
    // value.
    connect(header, &QToolButton::clicked, this, [this, section, collapsed] {
        store_.setSectionCollapsed(rawValue(section), !collapsed);
    });
    list_->addWidget(header);
    headers_.insert(section, header);
    titles_.append(title);
}

SidebarRow* Sidebar::addRow(const QString& id, const QString& title, const QString& icon, const QByteArray& folder,
                            bool acceptsDrops) {
    auto* r = new SidebarRow(id, title, icon, this);
    // Passes the id and not the row, since the row may be replaced while the click is carried out.
    r->onClick = [this, id] { rowClicked(id); };
    if (acceptsDrops) {
        r->setAcceptDrops(true);
        r->onDrop = [this, folder](QDropEvent* e) { dropFilesInto(e, state_, actions_, folder); };
    }
    list_->addWidget(r);
    rows_.append(r);
    return r;
}

namespace {
bool isFavoriteDrag(const QDropEvent* e) {
    return e->source() && e->mimeData() && e->mimeData()->hasFormat(platform::sidebarFavoriteMimeType);
}
}  // namespace

QToolButton* Sidebar::addButton(const QString& title, const QString& icon, std::function<void()> action) {
    // Inset so that its symbol stands in the rows' column of symbols.
    auto* holder = new QWidget(this);
    // The holder is one widget of the list's layout, so clearLayout removes it together with the
    // button. clearLayout does not descend into nested layouts: a bare QHBoxLayout added to the
    // list would leave its button behind.
    auto* inset = new QHBoxLayout(holder);
    inset->setContentsMargins(4, 0, 0, 0);
    auto* button = new QToolButton(holder);
    button->setText(title);
    button->setIcon(sidebarIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, std::move(action));
    inset->addWidget(button);
    inset->addStretch(1);
    list_->addWidget(holder);
    return button;
}

// `index` is the row's place in the favourites at the time of the rebuild; a change of the
// favourites queues a rebuild, which gives the rows new indexes.
void Sidebar::makeFavoriteRow(SidebarRow* r, const QByteArray& path, int index) {
    r->favoritePath = path;
    r->fillMenu = [this, path](QMenu* menu) {
        menu->addAction(Lq("从收藏移除"), [this, path] { store_.removeFavorite(path); });
        menu->addAction(Lq("在文件管理器中显示"), [this, path] { actions_.reveal({path}); });
    };
    // The zone is computed from the pointer's height in the row and the current favourites: either
    // into the folder, or a place beside it in the list.
    auto zoneOf = [this, r, index](QDropEvent* e) {
        return sidebarDropZone(droppedPaths(e->mimeData()), index, e->position().y(), r->height(), store_.favorites());
    };
    // Three cases in order: a dragged favourite is moved within the list, a drop beside the row
    // adds to the list, and a drop into the row is an ordinary file drop judged by acceptFileDrag.
    r->onHover = [r, zoneOf](QDropEvent* e) {
        if (isFavoriteDrag(e)) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
            return true;
        }
        if (zoneOf(e) != SidebarDropZone::into) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        (void)r;
        return acceptFileDrag(e);
    };
    r->onDrop = [this, r, path, index, zoneOf](QDropEvent* e) {
        if (isFavoriteDrag(e)) {
            const std::optional<QByteArray> dragged = draggedFavoritePath();
            // Emptied at once, so a later drag cannot pick up this path again.
            draggedFavoritePath().reset();
            if (!dragged) return e->ignore();
            // Scales the position to a row 28 high and splits it at the middle. In a row of 24, y
            // = 12 gives 14.0 and inserts after the row, y = 11 gives about 12.8 and inserts
            // before it. std::max guards the division against a height of 0.
            const bool after = e->position().y() * 28.0 / std::max(1, r->height()) >= 14.0;
            store_.insertFavorites({*dragged}, index + (after ? 1 : 0));
            e->acceptProposedAction();
            return;
        }
        const SidebarDropZone zone = zoneOf(e);
        if (zone == SidebarDropZone::into) {
            dropFilesInto(e, state_, actions_, path);
            return;
        }
        addFavoritesAt(droppedPaths(e->mimeData()), favoriteInsertIndex(index, zone));
        // Only a list entry is made and the folder stays where it is. Answering with a copy keeps
        // the source of the drag from treating its folder as moved away.
        e->setDropAction(Qt::CopyAction);
        e->accept();
    };
}

// Folders that cannot be stored are reported and skipped one by one; the others keep their order
// and are still inserted together at `index`.
void Sidebar::addFavoritesAt(const QList<QByteArray>& folders, int index) {
    QList<QByteArray> usable;
    for (const QByteArray& f : folders) {
        // favorites.json keeps text: a path that is not UTF-8 would come back
        // naming another folder.
        if (!platform::isValidUtf8(f.toStdString())) {
            state_.setStatus(Lq("「%@」的路径不是 UTF-8，不能加入收藏", QFile::decodeName(f)));
            continue;
        }
        usable.append(f);
    }
    if (!usable.isEmpty()) store_.insertFavorites(usable, index);
}

// Builds all rows anew from the store, the model's snapshot and the state, with nothing carried
// over from the old widgets. What must survive, such as the keyboard row, is kept by id outside
// them.
void Sidebar::rebuild() {
    if (dragInside_) {
        rebuildHeld_ = true;  // the rows under a drag stay until it leaves or drops
        return;
    }
    clearLayout(list_);
    // clearLayout has already marked the widgets for deletion, so these pointers must go before
    // anything looks up a row.
    rows_.clear();
    headers_.clear();
    titles_.clear();
    const QSet<QString> collapsed = store_.collapsedSidebarSections();
    auto open = [&](SidebarSection s) { return !collapsed.contains(rawValue(s)); };
    const SidebarSnapshot& snap = model_.snapshot();

    addHeader(SidebarSection::favorites, sectionTitle(SidebarSection::favorites));
    if (open(SidebarSection::favorites)) {
        const QStringList favorites = store_.favorites();
        for (int i = 0; i < favorites.size(); ++i) {
            const QByteArray path = QFile::encodeName(favorites[i]);
            // The prefix keeps the ids unique: one folder can be both a favourite and a recent
            // one, as "fav:" and "rec:" rows.
            SidebarRow* r = addRow("fav:" + favorites[i], folderDisplayName(path), folderSymbol(path), path, true);
            // Until the first snapshot is loaded nothing is known about missing folders, so no
            // favourite is dimmed; otherwise all would look lost at the start.
            r->setDimmed(model_.loaded() && !snap.existingFavorites.contains(favorites[i]));
            makeFavoriteRow(r, path, i);
        }
    }
    // Sections that come from the snapshot appear only when they have rows, while the headers of
    // favourites and locations are there even when empty.
    if (!snap.recents.isEmpty()) {
        addHeader(SidebarSection::recents, sectionTitle(SidebarSection::recents));
        if (open(SidebarSection::recents)) {
            // Recent folders of one name gain parent names, as tabs do.
            const QStringList titles = tabTitles(snap.recents);
            for (int i = 0; i < snap.recents.size(); ++i) {
                const QByteArray& r = snap.recents[i];
                SidebarRow* row = addRow("rec:" + QFile::decodeName(r), titles.value(i), "document-open-recent", r, true);
                row->fillMenu = [this, r](QMenu* menu) {
                    menu->addAction(Lq("添加到收藏"), [this, r] { store_.addFavorite(r); });
                    menu->addAction(Lq("在文件管理器中显示"), [this, r] { actions_.reveal({r}); });
                };
            }
        }
    }
    if (showsCollaboration()) {
        addHeader(SidebarSection::collab, sectionTitle(SidebarSection::collab));
        if (open(SidebarSection::collab)) {
            addButton(Lq("将当前文件夹授权给协作"), "folder-publicshare", [this] { grantCurrentFolder(); })
                ->setObjectName(QStringLiteral("grantButton"));
            for (const WorkspaceRow& w : workspaceRows(collaboration_)) {
                // Takes no dropped files, unlike the folder rows above; the row only opens the
                // workspace's folder and offers to revoke the grant.
                SidebarRow* row = addRow("collab:" + w.id, w.name, "folder-publicshare", w.folder, false);
                const QString id = w.id;
                row->fillMenu = [this, id](QMenu* menu) {
                    menu->addAction(Lq("移除授权"), [this, id] { revokeWorkspace(collaboration_, id); });
                };
            }
        }
    }
    if (snap.iCloud || !snap.cloudDrives.isEmpty()) {
        addHeader(SidebarSection::cloud, sectionTitle(SidebarSection::cloud));
        if (open(SidebarSection::cloud)) {
            if (snap.iCloud) addRow("icloud", Lq("iCloud 云盘"), "folder-cloud", *snap.iCloud, true);
            for (const QByteArray& c : snap.cloudDrives) {
                SidebarRow* row = addRow("cloud:" + QFile::decodeName(c), cloudTitle(c), "folder-cloud", c, true);
                row->fillMenu = [this, c](QMenu* menu) {
                    menu->addAction(Lq("在文件管理器中显示"), [this, c] { actions_.reveal({c}); });
                };
            }
        }
    }
    addHeader(SidebarSection::locations, sectionTitle(SidebarSection::locations));
    if (open(SidebarSection::locations)) {
        addButton(Lq("连接服务器…"), "network-server", [this] { state_.setShowConnectServer(true); });
        for (const QByteArray& v : state_.volumes()) {
            const QString host = state_.connectedServerHosts().value(QFile::decodeName(v));
            // The first name that exists wins: the host of a connected server, then the volume's
            // own name, then the folder's display name.
            const QString title = !host.isEmpty() ? host : model_.volumeName(v).value_or(folderDisplayName(v));
            SidebarRow* row = addRow("vol:" + QFile::decodeName(v), title, "drive-removable-media", v, true);
            // The root volume gets no eject button. The button is a child of the row and takes its
            // own clicks, so ejecting does not also open the volume.
            if (v != "/") {
                auto* eject = new QToolButton(row);
                eject->setIcon(QIcon::fromTheme("media-eject"));
                eject->setText(QStringLiteral("⏏"));
                eject->setAutoRaise(true);
                eject->setToolTip(Lq("推出"));
                eject->setAccessibleName(Lq("推出「%@」", title));
                connect(eject, &QToolButton::clicked, this, [this, v] { state_.eject(v); });
                row->layout()->addWidget(eject);
            }
        }
    }
    const QStringList tags = state_.paneSlots().isEmpty() ? QStringList() : state_.activeFolderTags();
    if (!tags.isEmpty()) {
        addHeader(SidebarSection::tags, sectionTitle(SidebarSection::tags));
        if (open(SidebarSection::tags))
            for (const QString& t : tags) {
                // A tag row stands for no folder, hence the empty path and no drops. The check
                // mark shows which tag the filter is set to.
                SidebarRow* row = addRow("tag:" + t, localizedTagName(t), "tag", {}, false);
                // A circle of the tag's colour, the muted text colour for other names.
                const QString color = tagColorName(t);
                row->setSymbol(dotIcon(color.isEmpty() ? palette().color(QPalette::PlaceholderText) : QColor(color), 10));
                row->setChecked(state_.tagFilter() == t);
            }
    }
    // Belongs to no section, so it stays visible whatever is collapsed.
    addRow("trash", Lq("废纸篓"), "user-trash", trashPath(), false);
    list_->addStretch(1);
    // New rows start without a highlight; this gives it back to the row whose id is in kbRow_, if
    // that row still exists.
    updateHighlight();
}

// Gathers the same sources as rebuild() and drops the collapsed sections, so the arrow keys step
// through what is shown. A section added to rebuild() needs its entries here too, or the keyboard
// passes over it.
QList<SidebarNavEntry> Sidebar::keyboardEntries() {
    const SidebarSnapshot& snap = model_.snapshot();
    const QStringList tags = state_.paneSlots().isEmpty() ? QStringList() : state_.activeFolderTags();
    QList<SidebarWorkspaceRow> workspaces;
    if (showsCollaboration())
        for (const WorkspaceRow& w : workspaceRows(collaboration_)) workspaces.append({w.id, w.folder});
    return visibleSidebarNavEntries(makeSidebarNavEntries(store_.favorites(), snap.recents, workspaces, snap.iCloud,
                                                          snap.cloudDrives, state_.volumes(), tags, trashPath()),
                                    store_.collapsedSidebarSections());
}

// A click remembers the row and then runs the same activation as the keyboard. The id is set
// before the focus, so the focus event already highlights the right row. No table callback is
// given here.
void Sidebar::rowClicked(const QString& id) {
    kbRow_ = id;
    setFocus(Qt::MouseFocusReason);
    handleSidebarKey(SidebarKey::activate, kbRow_, keyboardEntries(), state_, model_, {});
    // Activating may have rebuilt the list, so the highlight is applied to the rows there now.
    updateHighlight();
}

// Answers whether the key was used; callers pass an unused key on to QWidget. The callback hands
// the focus to the active pane's table, and does nothing if findTable is unset or finds none.
bool Sidebar::handleKey(SidebarKey key) {
    const bool handled = handleSidebarKey(key, kbRow_, keyboardEntries(), state_, model_, [this] {
        PaneState* pane = state_.activePane();
        if (QWidget* table = findTable && pane ? findTable(pane) : nullptr) table->setFocus(Qt::OtherFocusReason);
    });
    updateHighlight();
    return handled;
}

// The id is not checked: one without a shown row simply leaves no row highlighted.
void Sidebar::focusRow(const QString& id) {
    kbRow_ = id;
    setFocus(Qt::OtherFocusReason);
    updateHighlight();
}

// The highlight needs both the sidebar's focus and the matching id. kbRow_ survives a loss of
// focus, so the same row lights up again when the focus returns.
void Sidebar::updateHighlight() {
    for (SidebarRow* r : rows_) r->setKeyboardHighlight(hasFocus() && kbRow_ == r->id());
}

bool Sidebar::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // As in the address field, Tab must be taken here, before QWidget::event moves the focus
        // with it. If handleKey declines, the normal focus change follows.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
            if (const auto key = sidebarKeyFor(k->key(), k->modifiers()); key && handleKey(*key)) return true;
        }
    }
    return QWidget::event(e);
}

void Sidebar::keyPressEvent(QKeyEvent* e) {
    if (const auto key = sidebarKeyFor(e->key(), e->modifiers()); key && handleKey(*key)) return;
    QWidget::keyPressEvent(e);
}

void Sidebar::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    updateHighlight();
}

void Sidebar::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    updateHighlight();
}

// Read afresh on each call, with an unset preference meaning off. rebuild() and keyboardEntries()
// both ask here, so the rows and the keyboard agree.
bool Sidebar::showsCollaboration() const {
    return platform::Defaults::standard().boolean("showAICollaboration").value_or(false);
}

void Sidebar::grantCurrentFolder() {
    if (PaneState* pane = state_.activePane()) grantWorkspace(collaboration_, pane->current());
}

void Sidebar::dropOnFavoritesHeader(QDropEvent* e) {
    if (isFavoriteDrag(e)) {
        const std::optional<QByteArray> dragged = draggedFavoritePath();
        draggedFavoritePath().reset();
        // Index 0 puts the favourite at the top of the list, as the header stands above the first
        // row.
        if (dragged) store_.insertFavorites({*dragged}, 0);
        e->acceptProposedAction();
        return;
    }
    const QList<QByteArray> paths = droppedPaths(e->mimeData());
    // One dropped path that is no folder turns down the whole drop, so a mixed selection is never
    // added in part on that account.
    if (!allFolders(paths)) return e->ignore();
    addFavoritesAt(paths, 0);
    e->acceptProposedAction();
}

}  // namespace brindlex
