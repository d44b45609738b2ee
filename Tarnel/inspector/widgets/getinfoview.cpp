// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/getinfoview.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/iconkeys.h"
#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "inspector/getinfotexts.h"
#include "common/mainthread.h"
#include "platform/apps.h"
#include "platform/reveal.h"
#include "windowactions/fileactions.h"

namespace brindlex {

namespace {

// Shows one item's facts as sections of labelled rows, built anew from FileInfoModel's data
// whenever that changes. setPath() clears what belonged to the former item and starts
// model_.load(); the model's signals then run rebuild(), which shows as much as has arrived. For
// files, rebuild() also starts the open-with lookup on the pool, once per model generation, and
// the result runs it again. Button handlers change note_ or the model's snapshot rather than the
// widgets, because the sections do not outlive a rebuild. rowTexts_ is filled alongside the rows
// and gives lines() the same content as text.
QFont caption(const QWidget* w) {
    QFont f = w->font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.9);
    return f;
}

// Plain text is forced because names and metadata come from files: a file called "<b>x</b>" must
// show its brackets, not bold type.
QLabel* plain(QWidget* parent, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

// The parent folder with the home folder as "~".
QString tildeFolder(const QByteArray& path) {
    const QString folder = QFile::decodeName(parentPath(path));
    const QString home = QDir::homePath();
    if (folder == home) return QStringLiteral("~");
    // The slash keeps a sibling with the same beginning apart: with home "/home/ann",
    // "/home/ann/docs" becomes "~/docs" but "/home/anna" stays whole.
    if (folder.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

// A filled circle in the tag's colour, ringed while the item holds the tag.
QIcon tagDot(const QString& tag, bool ringed, const QColor& ring) {
    QPixmap pixmap(22, 22);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(tagColorName(tag)));
    p.drawEllipse(QRectF(2, 2, 18, 18));
    if (ringed) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 2));
        // The 2 wide pen is centred on the circle's edge and reaches 1 pixel beyond it, which the
        // 2 pixel margin around the 18 pixel circle has room for.
        p.drawEllipse(QRectF(2, 2, 18, 18));
    }
    return QIcon(pixmap);
}

}  // namespace

// Sets the functions through which the view reaches the desktop, then builds the lasting header.
// The sections are left to rebuild(), whose first call, with no path, only hides the busy bar and
// the kind line.
GetInfoView::GetInfoView(BrowserState& state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setObjectName(QStringLiteral("getInfoView"));
    showPropertiesElsewhere = [](const QByteArray& p) { return platform::showItemPropertiesElsewhere(p); };
    // Called on a pool thread by rebuild(), so it captures nothing of the view and gets all it
    // needs as arguments.
    loadOpenWith = [](const QByteArray& path, const QString& type) {
        OpenWithApps out;
        const auto toEntry = [](const platform::DesktopApp& a) { return AppEntry{a.id, a.name, a.icon}; };
        // openWith stays unset when the type has no default application; the button then reads 无.
        if (auto app = platform::defaultApplication(type)) out.openWith = toEntry(*app);
        for (const platform::DesktopApp& a : platform::applicationsToOpen(path)) out.apps.append(toEntry(a));
        const QCollator collator = platform::listCollator();
        // Stable, so applications whose names compare equal keep the order in which the platform
        // listed them.
        std::stable_sort(out.apps.begin(), out.apps.end(),
                         [&](const AppEntry& a, const AppEntry& b) { return collator.compare(a.name, b.name) < 0; });
        return out;
    };
    setTypeDefault = [](const QString& type, const QString& id) { return platform::setDefaultApplication(type, id); };
    confirmChangeAll = [this](const QString& kind, const QString& app) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Brindlex"),
                        Lq("要把所有「%@」文件都用「%@」打开吗？", kind, app), QMessageBox::NoButton, this);
        box.setInformativeText(Lq("这会修改这台电脑上这一类文件的默认打开方式，桌面上的所有程序都照此打开。"));
        QPushButton* yes = box.addButton(Lq("全部更改"), QMessageBox::AcceptRole);
        box.addButton(Lq("取消"), QMessageBox::RejectRole);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        // Only the accepting button counts as yes; cancelling or closing the box leaves the
        // default alone.
        return box.clickedButton() == yes;
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable content widget and no sideways scrolling, long values wrap to the view's
    // width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(14, 14, 14, 14);
    body_->setSpacing(14);
    icon_ = plain(content);
    icon_->setAlignment(Qt::AlignHCenter);
    name_ = plain(content);
    name_->setAlignment(Qt::AlignHCenter);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    kindLine_ = plain(content);
    kindLine_->setAlignment(Qt::AlignHCenter);
    kindLine_->setFont(caption(this));
    kindLine_->setForegroundRole(QPalette::PlaceholderText);
    busy_ = new QProgressBar(content);
    // An empty range turns the bar into an indicator without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(60, 6);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(icon_);
    header->addWidget(name_);
    header->addWidget(kindLine_);
    body_->addLayout(header);
    body_->addWidget(busy_, 0, Qt::AlignHCenter);
    // Keeps everything at the top of a tall view. It sits at index 2, after the header and the
    // busy bar, and rebuild() inserts the sections in front of it.
    body_->addStretch(1);
    scroll->setWidget(content);
    // The facts arrive separately and in no fixed order, so each of these signals redraws from
    // whatever the model holds by then.
    for (auto signal : {&FileInfoModel::snapshotChanged, &FileInfoModel::folderChanged,
                        &FileInfoModel::folderUnavailableChanged, &FileInfoModel::mediaChanged})
        connect(&model_, signal, this, &GetInfoView::rebuild);
    rebuild();
}

void GetInfoView::setPath(const QByteArray& path, std::optional<Date> modified) {
    // The same path does nothing at all: it neither reloads the model nor clears the note.
    if (path == path_) return;
    path_ = path;
    // The open-with lists of the item before are never shown for this one.
    ++openWithRun_;
    openWith_.reset();
    apps_.clear();
    note_.clear();
    // Needs only the path, so the name is up before the model has read anything. rebuild() never
    // touches it.
    name_->setText(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)));
    // Comes after the clearing above, so a rebuild started by one of the model's signals cannot
    // show the former item's applications or note.
    model_.load(path, modified);
    rebuild();
}

QLabel* GetInfoView::rowLabel(QWidget* section, const QString& text) {
    auto* label = plain(section, text);
    label->setFont(caption(this));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Each section has a grid of its own; one fixed width is what lines up their value columns.
    label->setFixedWidth(64);
    return label;
}

// The label is a key that Lq() translates, and an empty key leaves it blank, for a row that
// continues the one above. An empty value shows as a dash, so a missing fact keeps its row.
void GetInfoView::addRow(QWidget* section, QGridLayout* grid, const QString& labelKey, const QString& value) {
    // Read before the widgets are added, since adding them raises the count; label and value must
    // share one row. Rows built by hand in rebuild() do the same.
    const int row = grid->rowCount();
    QLabel* label = rowLabel(section, labelKey.isEmpty() ? QString() : Lq(labelKey.toUtf8().constData()));
    auto* cell = plain(section, value.isEmpty() ? QStringLiteral("—") : value);
    cell->setFont(caption(this));
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
    cell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(cell, row, 1);
    rowTexts_ << label->text() + QLatin1Char('\t') + cell->text();
}

// Draws the header and, once there is a snapshot, the sections, from the current state alone. It
// can be called at any time and as often as needed.
void GetInfoView::rebuild() {
    rowTexts_.clear();
    // The old sections go later, not at once: a rebuild can come from one of
    // their own buttons or menus (a tag, an application, 全部更改…) while it
    // is still delivering its click.
    if (sections_) {
        // Hidden and taken out of the layout at once, because the widget lives on until the event
        // loop deletes it and would otherwise show beside its successor.
        sections_->hide();
        body_->removeWidget(sections_);
        sections_->deleteLater();
        // The return below for a missing snapshot leaves no new sections behind, so the next
        // rebuild must not find the old pointer.
        sections_ = nullptr;
    }
    // Until the snapshot tells otherwise the item gets a file's icon, which a folder exchanges for
    // its own on a later rebuild.
    const bool isDir = model_.snapshot() ? model_.snapshot()->isDirectory : false;
    const QIcon icon = makeIcon(iconCacheKey(path_, isDir, false, false, false), path_, isDir);
    icon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(96, 96));
    const auto& snap = model_.snapshot();
    busy_->setVisible(!snap && !path_.isEmpty());
    if (snap && !snap->isDirectory && openWithLoadedFor_ != model_.generation() && loadOpenWith) {
        // Marked before the task starts: a rebuild caused by folder or media facts in the meantime
        // must not start a second lookup.
        openWithLoadedFor_ = model_.generation();
        const quint64 run = openWithRun_;
        const qint64 g = model_.generation();
        const QByteArray path = path_;
        // Falls back to the type found from the path when the snapshot has none. Only the lookup
        // uses it; changeAll() insists on the snapshot's own type.
        const QString type = snap->contentType.value_or(platform::mimeTypeOfFile(path));
        // A copy, so the pool thread does not read the view's member.
        auto loader = loadOpenWith;
        QPointer<GetInfoView> self = this;
        FileInfoModel::pool().start([self, run, g, path, type, loader] {
            OpenWithApps found = loader(path, type);
            postToMain([self, run, g, found = std::move(found)]() mutable {
                // Only the current load writes: the same item, the same model generation.
                if (!self || run != self->openWithRun_ || g != self->model_.generation()) return;
                self->openWith_ = std::move(found.openWith);
                self->apps_ = std::move(found.apps);
                // Does not start another lookup, as openWithLoadedFor_ already equals the
                // generation.
                self->rebuild();
            });
        });
    }
    // Without a snapshot the header is all there is, and lines() leaves the kind line out for the
    // same reason.
    if (!snap) {
        kindLine_->clear();
        kindLine_->hide();
        return;
    }
    QStringList kindParts;
    if (!snap->kind.isEmpty()) kindParts << snap->kind;
    // A size that has no text yet is skipped together with its separator: the line reads "kind ·
    // size" or just the kind.
    if (auto size = infoHeaderSizeText(*snap, model_.folder(), model_.folderUnavailable())) kindParts << *size;
    kindLine_->setText(kindParts.join(QStringLiteral(" · ")));
    kindLine_->show();

    sections_ = new QWidget(body_->parentWidget());
    auto* column = new QVBoxLayout(sections_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Adds a titled box to the column and returns it with its grid: the box is the parent for a
    // row's widgets, the grid their place. Column 1 takes all the stretch, so values get the width
    // the labels leave.
    const auto section = [&](const char* title) {
        auto* box = new QWidget(sections_);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* t = plain(box, Lq(title));
        QFont f = caption(this);
        f.setBold(true);
        t->setFont(f);
        t->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(t);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(5);
        grid->setColumnStretch(1, 1);
        v->addLayout(grid);
        column->addWidget(box);
        return std::make_pair(box, grid);
    };

    {
        auto [box, grid] = section("常规");
        addRow(box, grid, QStringLiteral("种类"), snap->kind);
        addRow(box, grid, QStringLiteral("大小"), infoSizeText(*snap, model_.folder(), model_.folderUnavailable()).value_or(QString()));
        // Appears only once the folder's totals are in; folderChanged brings the rebuild that adds
        // it.
        if (const auto& folder = model_.folder())
            addRow(box, grid, QStringLiteral("内容"),
                   folder->fileCount == 1 ? Lq("1 个文件") : Lq("%lld 个文件", static_cast<long long>(folder->fileCount)));
        const int row = grid->rowCount();
        QLabel* label = rowLabel(box, Lq("位置"));
        auto* where = new QPushButton(tildeFolder(path_), box);
        where->setObjectName(QStringLiteral("getInfo.location"));
        where->setFlat(true);
        where->setCursor(Qt::PointingHandCursor);
        where->setFont(caption(this));
        where->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; color: palette(link); }"));
        where->setToolTip(Lq("在窗格里显示所在位置"));
        connect(where, &QPushButton::clicked, this, &GetInfoView::showInPane);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(where, row, 1, Qt::AlignLeft | Qt::AlignTop);
        // This row bypasses addRow() because its value is a button, so it has to add its own text
        // for lines(). The open-with and tag rows do likewise.
        rowTexts_ << label->text() + QLatin1Char('\t') + where->text();
        addRow(box, grid, QStringLiteral("创建"), infoDateText(snap->created));
        addRow(box, grid, QStringLiteral("修改"), infoDateText(snap->modified));
        addRow(box, grid, QStringLiteral("添加"), infoDateText(snap->added));
        addRow(box, grid, QStringLiteral("上次打开"), infoDateText(snap->lastOpened));
    }
    // Left out altogether when it would be empty. Media facts may come after the snapshot, and
    // mediaChanged then brings the section in.
    if (const QList<InfoRow> more = moreInfoRows(*snap, model_.media()); !more.isEmpty()) {
        auto [box, grid] = section("更多信息");
        for (const InfoRow& r : more) addRow(box, grid, r.first, r.second);
    }
    // Folders have no such section, just as no lookup is started for them above.
    if (!snap->isDirectory) {
        auto [box, grid] = section("打开方式");
        const int row = grid->rowCount();
        QLabel* label = rowLabel(box, Lq("使用"));
        auto* cell = new QWidget(box);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* menuButton = new QToolButton(cell);
        menuButton->setObjectName(QStringLiteral("getInfo.openWith"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // While the lookup is running this reads 无 and the menu is disabled, the same as when it
        // has found nothing.
        menuButton->setText(openWith_ ? openWith_->name : Lq("无"));
        if (openWith_) menuButton->setIcon(QIcon::fromTheme(openWith_->iconName));
        menuButton->setIconSize(QSize(16, 16));
        auto* menu = new QMenu(menuButton);
        // The menu stops at 24 entries, the first ones in name order.
        for (qsizetype i = 0; i < apps_.size() && i < 24; ++i) {
            // Copied for the action's lambda, which runs long after this loop and must not depend
            // on apps_, a list that a new item clears.
            const AppEntry app = apps_[i];
            // Compared by id, since two applications can share a name.
            const bool current = openWith_ && openWith_->id == app.id;
            menu->addAction(QIcon::fromTheme(app.iconName), current ? app.name + QStringLiteral(" ✓") : app.name, this,
                            [this, app] { setOpenWith(app); });
        }
        menuButton->setMenu(menu);
        menuButton->setEnabled(!apps_.isEmpty());
        v->addWidget(menuButton, 0, Qt::AlignLeft);
        auto* all = new QPushButton(Lq("全部更改…"), cell);
        all->setObjectName(QStringLiteral("getInfo.changeAll"));
        all->setToolTip(Lq("以后这一类文件都用这个程序打开"));
        // Needs both an application to set and a type to set it for, the same conditions
        // changeAll() checks.
        all->setEnabled(openWith_ && snap->contentType);
        connect(all, &QPushButton::clicked, this, &GetInfoView::changeAll);
        v->addWidget(all, 0, Qt::AlignLeft);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(cell, row, 1);
        rowTexts_ << label->text() + QLatin1Char('\t') + menuButton->text();
    }
    {
        auto* box = new QWidget(sections_);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* t = plain(box, Lq("标签"));
        t->setFont(caption(this));
        t->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(t);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QStringList held;
        for (const QString& tag : standardTagNames()) {
            // The row goes through the standard tags, so any other tag on the item appears neither
            // here nor in the text line.
            const bool on = snap->tags.contains(tag);
            if (on) held << tag;
            auto* button = new QToolButton(box);
            button->setObjectName(QStringLiteral("getInfo.tag.") + tag);
            button->setAutoRaise(true);
            button->setIconSize(QSize(22, 22));
            button->setIcon(tagDot(tag, on, palette().color(QPalette::WindowText)));
            button->setToolTip(localizedTagName(tag));
            button->setAccessibleName(localizedTagName(tag));
            button->setCheckable(true);
            button->setChecked(on);
            // Uses clicked, which setChecked() does not emit, so drawing the present state never
            // writes a tag. The button's look is settled by the rebuild that follows, not by its
            // own checked state.
            connect(button, &QToolButton::clicked, this, [this, tag] { toggleTag(tag); });
            row->addWidget(button);
        }
        row->addStretch(1);
        v->addLayout(row);
        column->addWidget(box);
        rowTexts_ << Lq("标签") + QLatin1Char('\t') + held.join(QLatin1Char(','));
    }
    {
        auto [box, grid] = section("权限");
        addRow(box, grid, QStringLiteral("所有者"), snap->owner);
        addRow(box, grid, QStringLiteral("群组"), snap->group);
        // Both rows need the permission record. The second has a blank label and reads as a
        // continuation of the first.
        if (snap->permission) {
            addRow(box, grid, QStringLiteral("权限"), permissionText(*snap->permission));
            addRow(box, grid, QString(), snap->permission->accessText());
        }
        auto* button = new QPushButton(Lq("显示属性"), box);
        button->setObjectName(QStringLiteral("getInfo.properties"));
        button->setToolTip(Lq("要修改权限，请在桌面文件管理器的属性窗口里操作"));
        connect(button, &QPushButton::clicked, this, &GetInfoView::showProperties);
        grid->addWidget(button, grid->rowCount(), 1, Qt::AlignLeft);
    }
    // Survives rebuilds, so a message is still there after late facts redraw the view. It goes
    // when another item is set or another message replaces it.
    if (!note_.isEmpty()) {
        auto* note = plain(sections_, note_);
        note->setObjectName(QStringLiteral("getInfo.note"));
        note->setFont(caption(this));
        note->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(note);
        rowTexts_ << note_;
    }
    // Index 2 is the place between the busy bar and the stretch. Inserted last, the sections enter
    // the layout complete.
    body_->insertWidget(2, sections_);
}

void GetInfoView::setOpenWith(const AppEntry& app) {
    if (path_.isEmpty()) return;
    // Linux keeps no application per file: the file opens with it this once.
    if (actions_) actions_->openWith({path_}, app.id);
    note_ = Lq("已用「%@」打开；这个文件的默认打开方式没有改变", app.name);
    rebuild();
}

// Makes the shown application the default for the item's whole type. Each missing part ends it
// quietly, before the user is asked anything.
void GetInfoView::changeAll() {
    const auto& snap = model_.snapshot();
    if (!openWith_ || !snap || !snap->contentType || !setTypeDefault) return;
    // Copied before the question: its dialog runs an event loop, during which a lookup result or a
    // new path can replace openWith_ and the snapshot. What gets set is what the user was asked
    // about.
    const AppEntry app = *openWith_;
    const QString type = *snap->contentType;
    if (confirmChangeAll && !confirmChangeAll(snap->kind, app.name)) return;
    const qint64 g = model_.generation();
    const int error = setTypeDefault(type, app.id);
    // If the model has begun another load while the default was being set, the message would land
    // on the wrong item; the change itself stands.
    if (g != model_.generation()) return;
    // Zero means success; any other value is reported as failure without its number.
    note_ = error == 0 ? Lq("已更改默认打开方式") : Lq("没能更改默认打开方式");
    rebuild();
}

// Takes the active pane to the parent folder with this item selected. Without a path or a pane
// there is nothing to do.
void GetInfoView::showInPane() {
    if (path_.isEmpty() || state_.paneSlots().isEmpty()) return;
    state_.activePane()->navigateSelecting(parentPath(path_), {path_});
}

void GetInfoView::toggleTag(const QString& tag) {
    if (path_.isEmpty()) return;
    if (actions_) actions_->setTags(state_, tag, {path_});
    // A copy of the snapshot is changed and handed back, so the view can follow the click without
    // reading the file again. With no snapshot yet, only the tag action above is carried out.
    if (auto snap = model_.snapshot()) {
        // removeAll() also clears a tag listed twice, which a single removal would leave half set.
        if (snap->tags.contains(tag)) snap->tags.removeAll(tag);
        else snap->tags.append(tag);
        model_.setSnapshot(std::move(snap));
    }
}

void GetInfoView::showProperties() {
    if (path_.isEmpty()) return;
    // A false result means no properties window was opened, and showing the item in the pane is
    // the fallback. An unset function leads there too.
    if (showPropertiesElsewhere && showPropertiesElsewhere(path_)) return;
    showInPane();
}

// The view as text, top to bottom: name, kind line once there is a snapshot, then the rows as
// "label, tab, value" and the note. Section titles are not included.
QStringList GetInfoView::lines() const {
    QStringList out{name_->text()};
    if (model_.snapshot()) out << kindLine_->text();
    out += rowTexts_;
    return out;
}

}  // namespace brindlex
