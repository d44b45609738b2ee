// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/topbar.h"

#include <algorithm>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "windowactions/fileactions.h"
#include "shell/windowrules.h"
#include "windowparts/brainport.h"
#include "windowparts/icons.h"
#include "windowparts/overflowbutton.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {

// Builds the strip of controls over the panes and keeps it in step with the browser state. Clicks
// go to the state or to the file actions; the state's change signals come back to refresh, which
// sets the checked buttons and the new-folder button. On each resize fitRow measures the row and
// hides the buttons that do not fit, and fillOverflow later offers the hidden ones as menu entries
// that click the real buttons. The organise menu rebuilds its items at each opening, and its
// button lays out and paints its own icon, text and arrow.
QToolButton* segment(QWidget* parent, const QIcon& icon, const QString& name, const QString& accessibleName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setIcon(icon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

// The menu button's measures: its padding, the gap between icon and text,
// the gap before the arrow and the arrow's width.
constexpr int kPad = 6, kGap = 6, kArrowGap = 5, kArrow = 8;

}  // namespace

// ---- MenuButton ----

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

// Adds up the same measures the three rects use, so a button at its hinted width shows its text
// whole. With a 16 px icon and 40 px of text the width is 6 + 16 + 6 + 40 + 5 + 8 + 6 = 87.
QSize MenuButton::sizeHint() const {
    const int text = fontMetrics().horizontalAdvance(this->text());
    const int height = std::max({iconSize().height() + 8, fontMetrics().height() + 8, QToolButton::sizeHint().height()});
    return {kPad + iconSize().width() + kGap + text + kArrowGap + kArrow + kPad, height};
}

QRect MenuButton::iconRect() const {
    const QSize icon = iconSize();
    return {kPad, (height() - icon.height()) / 2, icon.width(), icon.height()};
}

QRect MenuButton::textRect() const {
    // QRect::right() is the last pixel inside the rect, hence the + 1: a 16 px icon at 6 ends at
    // 21, so the text starts at 28. In a button 87 wide the arrow starts at 73, which leaves the
    // text 73 - 5 - 28 = 40. A narrower button gives a width of 0 at worst, not a negative one.
    const int left = iconRect().right() + 1 + kGap;
    return {left, 0, std::max(0, arrowRect().left() - kArrowGap - left), height()};
}

QRect MenuButton::arrowRect() const { return {width() - kPad - kArrow, (height() - kArrow) / 2, kArrow, kArrow}; }

void MenuButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // An auto-raise button stays flat until it is hovered, pressed or checked; without auto-raise
    // the panel is drawn at all times.
    if (!autoRaise() || opt.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On))
        p.drawPrimitive(QStyle::PE_PanelButtonTool, opt);
    icon().paint(&p, iconRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The text is cut with an ellipsis to the rect's width, so a squeezed label does not run into
    // the arrow.
    p.drawItemText(textRect(), int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(),
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect().width()), QPalette::ButtonText);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = arrowRect();
    p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

// ---- OrganizeMenu ----

OrganizeMenu::OrganizeMenu(BrowserState& state, QWidget* parent) : QMenu(parent), state_(&state) {
    setObjectName(QStringLiteral("organizeMenu"));
    setToolTipsVisible(true);
    // The items depend on state that changes between openings, so they are made anew just before
    // the menu shows. The direct call below fills the menu before its first opening.
    connect(this, &QMenu::aboutToShow, this, [this] { rebuild(); });
    rebuild();
}

void OrganizeMenu::rebuild() {
    clear();
    if (!state_) return;
    // The actions capture this guarded pointer by value, so a trigger after the state is destroyed
    // finds null and does nothing.
    QPointer<BrowserState> state = state_;
    using K = OrganizeItem::Kind;
    for (const OrganizeItem& item : organizeItems(*state_)) {
        // Sets the batch rename and the brain status off from the items before them.
        if (item.kind == K::batchRename || item.kind == K::brain) addSeparator();
        QAction* action = addAction(item.title);
        action->setEnabled(item.enabled);
        action->setToolTip(item.toolTip);
        switch (item.kind) {
            case K::organizeFolder:
                action->setIcon(themedIcon("tools-wizard", QStyle::SP_FileDialogContentsView));
                connect(action, &QAction::triggered, this, [state] {
                    // Scanning is tested again here because a scan may have begun after the item
                    // was built as enabled.
                    if (state && !state->scanning()) state->organizeShownFolder();
                });
                break;
            case K::organizeSelection:
                connect(action, &QAction::triggered, this, [state] {
                    if (!state || state->scanning() || !state->organize) return;
                    // The selection is read at the trigger, not when the menu is built, and an
                    // empty one starts nothing.
                    const QList<QByteArray> urls = state->activePane()->selectedFileURLs();
                    if (!urls.isEmpty()) state->organize(*state, urls, false, [] {});
                });
                break;
            case K::cancel:
                connect(action, &QAction::triggered, this, [state] {
                    if (state && state->organizeTask) state->organizeTask->cancel();
                });
                break;
            case K::batchRename:
                connect(action, &QAction::triggered, this, [state] {
                    if (state) state->setShowBatchRename(true);
                });
                break;
            case K::datePrefix:
                action->setCheckable(true);
                // The tick comes from the item on each rebuild; the trigger changes only the
                // shared brain's date position, and does nothing without a naming template.
                action->setChecked(item.checked);
                connect(action, &QAction::triggered, this, [] {
                    BrainPort& brain = BrainPort::shared();
                    if (!brain.hasNamingTemplate()) return;
                    brain.setDatePosition(
                        BrainPort::toggledDatePosition(brain.datePosition(), brain.lastDatePosition()));
                });
                break;
            case K::brain:
                connect(action, &QAction::triggered, this, [state] {
                    if (!state) return;
                    BrainPort& brain = BrainPort::shared();
                    // One item serves two purposes: a ready brain has its Ollama status refreshed,
                    // and one that is not ready starts the download if it can. In other cases the
                    // click has no effect.
                    if (brain.readiness(state->ollamaUp()).kind == BrainReadiness::Kind::ready)
                        state->refreshOllama();
                    else if (brain.canDownload())
                        brain.startDownload();
                });
                break;
        }
    }
}

// ---- TopBar ----

TopBar::TopBar(BrowserState& state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), actions_(actions) {
    setObjectName(QStringLiteral("topBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row_ = row;
    row->setSpacing(8);
    row->setContentsMargins(11, 7, 11, 7);
    column->addLayout(row);
    column->addWidget(WindowParts::shared().make(WindowPart::searchBar, {&state, nullptr, 0, actions, this}));

    field_ = WindowParts::shared().make(WindowPart::searchField, {&state, nullptr, 0, actions, this});
    // Taken before fitRow first runs, because fitRow overwrites the field's minimum width and
    // needs the original as its upper bound.
    if (field_) fieldMinimum_ = field_->minimumWidth();
    row->addWidget(field_);
    // Takes up spare width between the field and the buttons.
    row->addStretch(1);

    organize_ = new MenuButton(this);
    organize_->setObjectName(QStringLiteral("organize"));
    organize_->setText(Lq("整理"));
    organize_->setIcon(themedIcon("tools-wizard", QStyle::SP_FileDialogContentsView));
    organize_->setToolTip(Lq("整理：按内容给出改名建议、批量改名、日期前缀，以及本地大脑状态"));
    organize_->setMenu(new OrganizeMenu(state, organize_));
    row->addWidget(organize_);

    // View mode: two segments, 88 points together.
    auto* modeBox = modeBox_ = new QWidget(this);
    modeBox->setFixedWidth(88);
    auto* modeRow = new QHBoxLayout(modeBox);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    QToolButton* list = segment(modeBox, themedIcon("view-list-symbolic", QStyle::SP_FileDialogDetailedView),
                                QStringLiteral("mode.list"), Lq("列表视图"));
    QToolButton* icons = segment(modeBox, themedIcon("view-grid-symbolic", QStyle::SP_FileDialogListView),
                                 QStringLiteral("mode.icon"), Lq("图标视图"));
    for (QToolButton* b : {list, icons}) {
        // Both segments expand equally, so they share the fixed 88 as 44 each.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modeRow->addWidget(b);
    }
    // The button ids are the enum values themselves, so the click handler can cast the id straight
    // back to a ViewMode.
    modes_->addButton(list, int(ViewMode::list));
    modes_->addButton(icons, int(ViewMode::icon));
    row->addWidget(modeBox);
    // idClicked comes from clicks and not from setChecked, so refresh can check a button without
    // writing the mode back to the state.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        if (state_) state_->setViewMode(ViewMode(id));
    });

    // Pane layout.
    auto* layoutBox = layoutBox_ = new QWidget(this);
    layoutBox->setToolTip(Lq("窗格布局：单栏 / 双栏 / 品字（三） / 田字（四）—— 多窗格间可互相拖文件"));
    layoutBox->setAccessibleName(Lq("窗格布局"));
    auto* layoutRow = new QHBoxLayout(layoutBox);
    layoutRow->setContentsMargins(0, 0, 0, 0);
    layoutRow->setSpacing(0);
    layouts_ = new QButtonGroup(this);
    layouts_->setExclusive(true);
    for (PaneLayout l : {PaneLayout::single, PaneLayout::dual, PaneLayout::triPin, PaneLayout::quad}) {
        const QString name = l == PaneLayout::single ? Lq("单栏")
                             : l == PaneLayout::dual ? Lq("双栏")
                             : l == PaneLayout::triPin ? Lq("品字（三栏）")
                                                       : Lq("田字（四宫格）");
        QToolButton* b = segment(layoutBox, layoutIcon(l), QStringLiteral("layout.") + rawValue(l), name);
        b->setToolTip(layoutBox->toolTip());
        layoutRow->addWidget(b);
        // As with the view modes, the id is the enum value, which the handler casts back and
        // refresh looks up.
        layouts_->addButton(b, int(l));
    }
    row->addWidget(layoutBox);
    connect(layouts_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!state_) return;
        state_->setLayout(PaneLayout(id));
        refresh();  // the switch shows the stored layout
    });

    rightPane_ = new QToolButton(this);
    rightPane_->setObjectName(QStringLiteral("rightPane"));
    rightPane_->setAutoRaise(true);
    rightPane_->setIcon(themedIcon("view-right-pane-symbolic", QStyle::SP_FileDialogInfoView));
    rightPane_->setToolTip(Lq("显示 / 隐藏右栏（Ctrl+Alt+0）"));
    rightPane_->setAccessibleName(Lq("右栏"));
    row->addWidget(rightPane_);
    connect(rightPane_, &QToolButton::clicked, this, [this] {
        // Flips the stored preference only; the column itself is not touched here.
        if (state_) state_->viewPrefs().setRightPaneVisible(!state_->viewPrefs().rightPaneVisible());
    });

    newFolder_ = new QToolButton(this);
    newFolder_->setObjectName(QStringLiteral("newFolder"));
    newFolder_->setAccessibleName(Lq("新建文件夹"));
    newFolder_->setAutoRaise(true);
    newFolder_->setIcon(themedIcon("folder-new", QStyle::SP_FileDialogNewFolder));
    row->addWidget(newFolder_);
    connect(newFolder_, &QToolButton::clicked, this, [this] {
        if (state_ && actions_) actions_->newFolder(*state_);
    });

    // The callback fills the menu from whichever items are hidden at that moment.
    more_ = makeOverflowButton(this, QStringLiteral("topBar.more"), Lq("更多"),
                               [this](QMenu* menu) { fillOverflow(menu); });
    row->addWidget(more_);

    connect(&state, &BrowserState::viewModeChanged, this, [this] { refresh(); });
    connect(&state, &BrowserState::layoutChanged, this, [this] { refresh(); });
    // A change of slots or of the active index can mean another active pane, so refresh must also
    // move its link to that pane's search.
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&state, signal, this, [this] { refresh(); });
    refresh();
}

namespace {

// The width the row's layout gives a shown item at the least.
int leastWidth(const QWidget* w) {
    // The larger of the two hints, held within the widget's own limits. The mode box has a fixed
    // width, so it counts as 88 whatever its buttons ask for.
    return std::clamp(std::max(w->sizeHint().width(), w->minimumSizeHint().width()), w->minimumWidth(),
                      w->maximumWidth());
}

}  // namespace

QSize TopBar::minimumSizeHint() const {
    // Everything but the field can go to the overflow, and the field can
    // shrink to nothing: the row never holds the window wider.
    const QMargins m = row_->contentsMargins();
    // The margins of 11 on each side and one gap of 8 make 30, plus the overflow button's width.
    return {m.left() + m.right() + row_->spacing() + leastWidth(more_), QWidget::minimumSizeHint().height()};
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRow();
}

void TopBar::fitRow() {
    // The order in which the items give way: the first goes first.
    const QList<QWidget*> yielding = {layoutBox_, modeBox_, organize_, rightPane_, newFolder_};
    // Works from computed widths, not from current geometry, so the result does not depend on
    // which items were hidden before.
    const QMargins m = row_->contentsMargins();
    const int spacing = row_->spacing();
    const int room = width() - m.left() - m.right();
    // What the kept items and the overflow button take beside the field.
    auto besides = [&](qsizetype given) {
        // `given` is how many items from the front of the list have gone to the overflow. The
        // overflow button's own width counts only once at least one has.
        int used = 0;
        for (qsizetype i = given; i < yielding.size(); ++i) used += leastWidth(yielding[i]) + spacing;
        if (given > 0) used += leastWidth(more_) + spacing;
        return used;
    };
    // Gives items away one by one until the field's minimum fits. Say the field needs 200, the
    // items take 120, 88, 87, 28 and 28, the overflow button 28, and the room is 500. With none
    // given the sum is 200 + 391 = 591, too wide; with the first given it is 200 + 263 + 36 = 499,
    // so only the layout switch goes.
    qsizetype given = 0;
    while (given < yielding.size() && fieldMinimum_ + besides(given) > room) ++given;
    for (qsizetype i = 0; i < yielding.size(); ++i) yielding[i]->setVisible(i >= given);
    more_->setVisible(given > 0);
    // While the items fit, this restores the field's original minimum. It drops lower only when
    // all five are given and room is still short: with 36 for the overflow button and a room of
    // 150, the minimum becomes 114.
    if (field_) field_->setMinimumWidth(std::clamp(room - besides(given), 0, fieldMinimum_));
}

void TopBar::fillOverflow(QMenu* menu) {
    menu->clear();
    // Listed in the row's order from left to right, which differs from the order in which items
    // give way.
    for (QWidget* item : {static_cast<QWidget*>(organize_), modeBox_, layoutBox_, static_cast<QWidget*>(rightPane_),
                          static_cast<QWidget*>(newFolder_)}) {
        // isHidden tells whether the item itself was hidden, as fitRow does; isVisible would also
        // be false for a shown item in a window not yet on screen.
        if (!item->isHidden()) continue;
        if (item == organize_) {
            // The organise button's own menu is reused as a submenu. It has no title or icon of
            // its own, so it takes the button's. addMenu does not take ownership, so the menu
            // still belongs to the button.
            QMenu* organize = organize_->menu();
            organize->setTitle(organize_->text());
            organize->setIcon(organize_->icon());
            menu->addMenu(organize);
            continue;
        }
        // A hidden button works through a click as the shown one does.
        QList<QToolButton*> buttons = item->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        // A box contributes the segments directly inside it, while an item that is itself a tool
        // button contributes just itself.
        if (auto* button = qobject_cast<QToolButton*>(item)) buttons = {button};
        if (!menu->isEmpty()) menu->addSeparator();
        for (QToolButton* button : buttons) {
            // The segments have icons but no text, so the accessible name serves as the entry's
            // label.
            QAction* action = menu->addAction(button->icon(), button->accessibleName());
            action->setCheckable(button->isCheckable());
            action->setChecked(button->isChecked());
            action->setEnabled(button->isEnabled());
            action->setToolTip(button->toolTip());
            // Clicking the real button runs its existing handler and, in a group, moves the check.
            // With the button as context, the connection ends if the button is destroyed.
            connect(action, &QAction::triggered, button, [button] { button->click(); });
        }
    }
}

// An id with no button in the group gives null.
QToolButton* TopBar::layoutButton(int layout) const { return static_cast<QToolButton*>(layouts_->button(layout)); }
QToolButton* TopBar::viewModeButton(int mode) const { return static_cast<QToolButton*>(modes_->button(mode)); }

void TopBar::refresh() {
    if (!state_) return;
    // The groups are exclusive, so checking the current button unchecks the previous one.
    modes_->button(int(state_->viewMode()))->setChecked(true);
    layouts_->button(int(state_->layout()))->setChecked(true);
    // activePane is asked for only when there is at least one slot.
    PaneState* pane = state_->paneSlots().isEmpty() ? nullptr : state_->activePane();
    // Dropping the old link first leaves one connection, to the active pane's search. Otherwise
    // each refresh would add another, and panes no longer active would go on triggering refreshes.
    disconnect(scopeLink_);
    if (pane) scopeLink_ = connect(&pane->search(), &PaneSearch::scopeChanged, this, [this] { refresh(); });
    // With no pane the scope does not stand in the way. With one, new folders are offered only
    // while its search scope is the folder, and only if the command is available.
    const bool inFolder = !pane || pane->search().scope() == SearchScope::folder;
    const bool available = actions_ && actions_->available(FileCommand::newFolder);
    newFolder_->setEnabled(inFolder && available);
    // The reason shows only when the actions report the command unavailable; a button disabled by
    // the search scope alone has an empty tooltip.
    newFolder_->setToolTip(actions_ && !available ? actions_->unavailableReason(FileCommand::newFolder) : QString());
}

}  // namespace brindlex
