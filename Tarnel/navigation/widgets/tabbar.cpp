// SPDX-License-Identifier: GPL-3.0-or-later
// The tab strip.
#include "navigation/widgets/tabbar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "common/loctext.h"
#include "navigation/tabdrag.h"
#include "fileops/widgets/sheetparts.h"
#include "navigation/tabs.h"
#include "navigation/tabtitles.h"
#include "navigation/widgets/dropsupport.h"
#include "navigation/widgets/sheetlayout.h"
#include "platform/mimedata.h"

namespace brindlex {

namespace {

// The strip's free area: a double-click opens a tab.
class FreeArea : public QWidget {
public:
    // The callback is called without a check on each double-click, so it must not be empty.
    explicit FreeArea(std::function<void()> onDouble, QWidget* parent) : QWidget(parent), onDouble_(std::move(onDouble)) {
        // Keeps a target for the double-click even when the tabs use up the strip's width.
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { onDouble_(); }

private:
    std::function<void()> onDouble_;
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(14);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    return line;
}

}  // namespace

// One timer serves the tabs of all strips, so at most one switch is pending in the application. It
// is created on first use with qApp as parent, so the application object must exist by then.
QTimer& TabBar::hoverSwitch() {
    static QTimer* timer = [] {
        auto* t = new QTimer(qApp);
        t->setSingleShot(true);
        t->setInterval(hoverSwitchMs);
        return t;
    }();
    return *timer;
}

TabBar::TabBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions), slot_(slot) {
    setFixedHeight(26);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // exec() returns only once the menu is closed. A replacement that returns earlier loses its
    // menu soon after, because contextMenuEvent() calls deleteLater() on it right after this call.
    presentMenu = [](QMenu* menu) { menu->exec(QCursor::pos()); };
    connect(&state_, &BrowserState::slotsChanged, this, &TabBar::rebuild);
    rebuild();
}

// Builds the strip from scratch out of the slot's current tabs. Titles, indexes and the current
// mark are fixed when a TabItem is made, so a change to any of them has to come through here.
void TabBar::rebuild() {
    // The panes can outlive their tab items. Without this, each rebuild would add one more
    // connection per pane and a single folder change would run rebuild() several times.
    for (const auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    clearLayout(row);
    items_.clear();
    // Cleared before the early return, so a hidden strip keeps no pointers into the previous
    // layout.
    free_ = plus_ = nullptr;
    const auto& slotList = state_.paneSlots();
    // The range tests must come before the indexing: with one slot left and slot_ 1, 1 >= 1 ends
    // the test and the strip hides. A single tab needs no strip either.
    if (slot_ < 0 || slot_ >= slotList.size() || slotList[slot_].tabs.size() < 2) {
        hide();
        return;
    }
    const PaneSlot& s = slotList[slot_];
    QList<QByteArray> folders;
    for (const PanePtr& p : s.tabs) folders.append(p->current());
    // Titles are worked out from all folders in one call and read by tab index below, so the list
    // must keep the order and length of the tabs.
    const QStringList titles = tabTitles(folders);
    for (int i = 0; i < s.tabs.size(); ++i) {
        auto* item = new TabItem(*this, state_, actions_, slot_, i, s.tabs[i].get(), titles[i], i == s.clampedCurrent());
        row->addWidget(item);
        row->addWidget(divider(this));
        items_.append(item);
        // Queued, so the rebuild runs from the event loop after the pane has finished emitting,
        // not in the middle of its folder change.
        paneConnections_.append(connect(s.tabs[i].get(), &PaneState::currentChanged, this, &TabBar::rebuild,
                                        Qt::QueuedConnection));
    }
    free_ = new FreeArea([this] { tabs::newTab(state_, std::nullopt, slot_); }, this);
    // The only stretch in the row: spare width goes here, which keeps the tabs at their preferred
    // width and the plus button at the right end.
    row->addWidget(free_, 1);
    auto* plus = new QToolButton(this);
    plus->setText(QStringLiteral("+"));
    plus->setAutoRaise(true);
    plus->setToolTip(Lq("新建标签页"));
    connect(plus, &QToolButton::clicked, this, [this] { tabs::newTab(state_, std::nullopt, slot_); });
    row->addSpacing(6);
    row->addWidget(plus);
    row->addSpacing(6);
    plus_ = plus;
    show();
}

TabItem::TabItem(TabBar& bar, BrowserState& state, FileActions& actions, int slot, int index, PaneState* tab,
                 const QString& title, bool isCurrent)
    : QWidget(&bar), bar_(bar), state_(state), actions_(actions), slot_(slot), index_(index), tab_(tab),
      title_(title), current_(isCurrent) {
    setMinimumWidth(64);
    setMaximumWidth(220);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    // The tab is dereferenced here, so it must not be null on construction; the event handlers
    // check tab_ again later.
    setToolTip(QFile::decodeName(tab->current()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(4);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setFixedSize(14, 14);
    close->setToolTip(Lq("关闭标签页"));
    QSizePolicy keep = close->sizePolicy();
    // The hidden button keeps its place, so the title does not shift when the pointer enters the
    // tab.
    keep.setRetainSizeWhenHidden(true);
    close->setSizePolicy(keep);
    close->setVisible(false);
    connect(close, &QToolButton::clicked, this, [this] { tabs::closeTab(state_, index_, slot_); });
    close_ = close;
    // Elided at the end to the width the tab has, however narrow it gets.
    auto* label = new ElidedLabel(Qt::ElideRight, this);
    label->setObjectName(QStringLiteral("tabTitle"));
    label->setFullText(title);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    if (!isCurrent) pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
    label->setPalette(pal);
    // Presses and moves over the title go straight to the tab, in the tab's own coordinates, which
    // the drag distance relies on.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Matches the 14 px close button, so the title is centred in the whole tab. Each side takes 6
    // + 14 + 4 = 24 px, which leaves the title 16 px at the minimum width of 64.
    auto* balance = new QWidget(this);
    balance->setFixedSize(14, 14);
    balance->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(close);
    row->addWidget(label, 1);
    row->addWidget(balance);
    setAccessibleName(title);
}

// The first state that applies wins: drop target, then current tab, then hover. A tab in none of
// them paints nothing and shows the strip's background.
void TabItem::paintEvent(QPaintEvent*) {
    QColor fill;
    if (hot_) {
        fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.3f);
    } else if (current_) {
        fill = palette().color(QPalette::Base);
    } else if (hovering_) {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
    } else {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 5, 5);
    p.fillPath(path, fill);
}

void TabItem::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    close_->setVisible(hovering);
    update();
}

void TabItem::setHot(bool hot) {
    // updateDrag() calls this on every drag move; the test avoids a repaint when nothing changed.
    if (hot_ == hot) return;
    hot_ = hot;
    update();
}

void TabItem::enterEvent(QEnterEvent*) { setHovering(true); }
void TabItem::leaveEvent(QEvent*) { setHovering(false); }

// A press only records where it began. The tab is selected on release, so dragging a background
// tab does not switch to it first.
void TabItem::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        // The handler does not use its event, so null is fine. pressed_ stays false, so the
        // release after the menu does not select the tab.
        contextMenuEvent(nullptr);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressAt_ = e->position().toPoint();
}

void TabItem::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !tab_) return;
    // Horizontal and vertical distance are added: with a start distance of 10, 6 right and 3 down
    // (9) is still a click, 6 and 4 starts a drag.
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared first, so later moves start no second drag and a release does not count as a click.
    pressed_ = false;
    // Set before the starter is called, because drag events can reach the tabs while that call is
    // still running.
    draggedTab() = DraggedTab{slot_, tab_->id()};
    auto* data = new QMimeData;
    data->setData(platform::paneTabMimeType, tab_->id().toByteArray());
    dragStarter()(this, data);
}

void TabItem::mouseReleaseEvent(QMouseEvent* e) {
    if (pressed_ && e->button() == Qt::LeftButton) {
        pressed_ = false;
        tabs::selectTab(state_, index_, slot_);
    }
}

QMenu* TabItem::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions copy slot, index and the state pointer instead of capturing the tab, which may
    // be gone when one is triggered. The state itself must outlive the menu.
    const int slot = slot_, index = index_;
    BrowserState* state = &state_;
    menu->addAction(Lq("新建标签页"), menu, [state, slot] { tabs::newTab(*state, std::nullopt, slot); });
    menu->addAction(Lq("复制标签页"), menu, [state, slot, index] { tabs::duplicateTab(*state, index, slot); });
    menu->addSeparator();
    menu->addAction(Lq("关闭标签页"), menu, [state, slot, index] { tabs::closeTab(*state, index, slot); });
    menu->addAction(Lq("关闭其他标签页"), menu, [state, slot, index] { tabs::closeOtherTabs(*state, index, slot); });
    return menu;
}

void TabItem::contextMenuEvent(QContextMenuEvent*) {
    // The menu outlives this tab if one of its actions rebuilds the strip.
    QMenu* menu = makeMenu(nullptr);
    if (bar_.presentMenu) bar_.presentMenu(menu);
    // Uses only the local pointer, since the tab may have been destroyed while the menu was shown.
    menu->deleteLater();
}

bool TabItem::isTabDrag(const QDropEvent* e) const {
    // source() is null for a drag from another application, so such a drag is never taken for a
    // tab, whatever its format.
    return e->source() && e->mimeData() && e->mimeData()->hasFormat(platform::paneTabMimeType);
}

void TabItem::updateDrag(QDropEvent* e) {
    if (isTabDrag(e)) {
        if (acceptsTabDrag(slot_)) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return;
    }
    const QList<QByteArray> paths = droppedPaths(e->mimeData());
    bool refused = paths.isEmpty();
    if (!refused && tab_) {
        // Every file already directly in this folder (or the folder itself): nothing to do.
        const QByteArray folder = tab_->current();
        refused = true;
        for (const QByteArray& p : paths) {
            // For "/a/b/x" the parent is "/a/b". For "/x" the last slash is at 0, and the minimum
            // length of 1 gives "/" instead of an empty path.
            const QByteArray parent = p.left(std::max(qsizetype(1), p.lastIndexOf('/')));
            // One path from elsewhere is enough to accept the whole drag: over "/a/b", "/a/b/x"
            // alone is refused, but together with "/a/c/y" it is taken.
            if (p != folder && parent != folder) refused = false;
        }
    }
    setHot(!refused);
    if (refused)
        e->ignore();
    else
        acceptFileDrag(e);
}

void TabItem::dragEnterEvent(QDragEnterEvent* e) {
    updateDrag(e);
    if (!isTabDrag(e) && e->mimeData() && e->mimeData()->hasUrls()) {
        // The strip's switch runs even when this folder refuses the files.
        QTimer& timer = TabBar::hoverSwitch();
        // The timer is shared, so the handler of the tab entered before must go, or both tabs
        // would be selected on timeout.
        timer.disconnect();
        const int slot = slot_, index = index_;
        // The timer lives as long as the application and can fire after the state is gone, hence
        // the guarded pointer.
        QPointer<BrowserState> state(&state_);
        QObject::connect(&timer, &QTimer::timeout, [state, slot, index] {
            if (state) tabs::selectTab(*state, index, slot);
        });
        timer.start();
        // Overrides a refusal by updateDrag(): Qt sends no further drag moves to a widget that did
        // not accept the enter event.
        e->accept();
    }
}

void TabItem::dragMoveEvent(QDragMoveEvent* e) {
    updateDrag(e);
    if (!isTabDrag(e) && e->mimeData() && e->mimeData()->hasUrls() && !e->isAccepted()) {
        // For refused files the cursor shows that a drop does nothing here, although the event is
        // accepted.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();  // keeps the events coming for the switch
    }
}

void TabItem::dragLeaveEvent(QDragLeaveEvent*) {
    TabBar::hoverSwitch().stop();
    setHot(false);
}

void TabItem::dropEvent(QDropEvent* e) {
    // A drop is not followed by a leave event, so the pending switch and the highlight have to be
    // ended here as well.
    TabBar::hoverSwitch().stop();
    setHot(false);
    if (isTabDrag(e)) {
        if (performTabMove(state_, slot_, index_)) {
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            e->ignore();
        }
        return;
    }
    // The files go to the folder of the tab under the pointer, which need not be the current tab.
    if (tab_) dropFilesInto(e, state_, actions_, tab_->current());
}

}  // namespace brindlex
