// SPDX-License-Identifier: GPL-3.0-or-later
#include <QActionGroup>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "search/widgets/searchviews.h"
#include "windowparts/icons.h"
#include "windowparts/overflowbutton.h"

namespace brindlex {

namespace {

// Shows the search scope and filters of the active pane and sends the user's choices to that
// pane's PaneSearch. The bar keeps no filter values of its own: a click changes PaneSearch, whose
// signals lead back to refresh, which redraws the buttons and menus. bind moves these connections
// when the active pane changes. After each refresh or resize, fitScope chooses between the full
// row, a scope pop-up, and a pop-up with the filters folded into one button.
constexpr SearchScope kScopes[] = {SearchScope::folder, SearchScope::subfolders, SearchScope::thisMac,
                                   SearchScope::content};

// The menu starts empty and is filled by fillMenu on every refresh. It is made a child of the
// button because setMenu does not take ownership.
QToolButton* menuButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMenu(new QMenu(b));
    return b;
}

// Fills a filter menu: "不限" and the choices, the chosen one checked.
template <class T>
void fillMenu(QToolButton* button, const QString& category, const QList<std::pair<T, QString>>& choices,
              const std::optional<T>& chosen, std::function<void(std::optional<T>)> pick) {
    // Rebuilds the whole menu, so check marks, button text and colour all follow `chosen`.
    QMenu* menu = button->menu();
    menu->clear();
    auto* group = new QActionGroup(menu);
    auto add = [&](const QString& title, std::optional<T> value) {
        QAction* a = menu->addAction(title);
        a->setCheckable(true);
        a->setChecked(value == chosen);
        group->addAction(a);
        // Connected to triggered, which setChecked does not emit, so filling the menu never calls
        // `pick`. The captures are copies because the action outlives this call.
        QObject::connect(a, &QAction::triggered, button, [pick, value] { pick(value); });
    };
    menu->addSection(category);
    add(Lq("不限"), std::nullopt);
    for (const auto& [value, title] : choices) add(title, value);
    QString label = category;
    // A chosen value that is not among the choices leaves the category as the text, yet the button
    // is still coloured as active.
    for (const auto& [value, title] : choices)
        if (chosen && *chosen == value) label = title;
    button->setText(label);
    QPalette pal = button->palette();
    // The normal colour comes from the parent, since the button's own palette may still hold the
    // highlight from an earlier fill.
    pal.setColor(QPalette::ButtonText, chosen ? button->palette().color(QPalette::Highlight)
                                              : button->parentWidget()->palette().color(QPalette::ButtonText));
    button->setPalette(pal);
}

}  // namespace

PaneSearchBar::PaneSearchBar(BrowserState& state, QWidget* parent) : QWidget(parent), state_(&state) {
    setObjectName(QStringLiteral("search.bar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0,
                              style()->pixelMetric(QStyle::PM_LayoutRightMargin), 6);
    row_ = new QWidget(this);
    outer->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    buttons_ = new QWidget(row_);
    buttons_->setAccessibleName(Lq("搜索范围"));
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // Buttons and pop-up entries are added in kScopes order, and other methods index them by
    // int(scope). The array must therefore keep the enum's order, from folder at 0 to content at
    // 3.
    for (SearchScope s : kScopes) {
        auto* b = new QToolButton(buttons_);
        b->setObjectName(QStringLiteral("search.scope.") + searchScopeRaw(s));
        b->setText(searchScopeTitle(s));
        b->setCheckable(true);
        b->setAutoRaise(false);
        group->addButton(b);
        buttonRow->addWidget(b);
        scopeButtons_.append(b);
        // clicked is not emitted by setChecked, so refresh can mark a button without setting the
        // scope again.
        connect(b, &QToolButton::clicked, this, [this, s] {
            if (PaneSearch* ps = search()) ps->setScope(s);
        });
    }
    row->addWidget(buttons_);
    popup_ = new QComboBox(row_);
    popup_->setObjectName(QStringLiteral("search.scopePopup"));
    popup_->setAccessibleName(Lq("搜索范围"));
    popup_->setMinimumWidth(64);  // narrower rows elide the scope's title
    for (SearchScope s : kScopes) popup_->addItem(searchScopeTitle(s), int(s));
    // activated reports only the user's choice; setCurrentIndex in refresh does not emit it.
    connect(popup_, &QComboBox::activated, this, [this](int index) {
        if (PaneSearch* ps = search()) ps->setScope(kScopes[index]);
    });
    row->addWidget(popup_);

    auto* divider = new QFrame(row_);
    divider_ = divider;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    row->addWidget(divider);
    kind_ = menuButton(row_, "search.kind");
    age_ = menuButton(row_, "search.age");
    size_ = menuButton(row_, "search.size");
    row->addWidget(kind_);
    row->addWidget(age_);
    row->addWidget(size_);
    clear_ = new QPushButton(Lq("清除条件"), row_);
    clear_->setObjectName(QStringLiteral("search.clearFilters"));
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // An empty SearchFilters drops kind, age and size in one change; this call leaves the
        // scope alone.
        if (PaneSearch* ps = search()) ps->setFilters({});
    });
    row->addWidget(clear_);
    filters_ = makeOverflowButton(row_, QStringLiteral("search.filters"), Lq("筛选"),
                                  [this](QMenu* menu) { fillFilters(menu); });
    row->addWidget(filters_);
    row->addStretch(1);
    exit_ = new QToolButton(row_);
    exit_->setObjectName(QStringLiteral("search.exit"));
    exit_->setAutoRaise(true);
    exit_->setIcon(clearMarkIcon());
    exit_->setToolTip(Lq("退出搜索（Esc）"));
    exit_->setAccessibleName(Lq("退出搜索"));
    connect(exit_, &QToolButton::clicked, this, [this] {
        PaneState* p = pane_.data();
        if (!p) return;
        p->search().exit();
        // Leaving the search hides or changes the control that was just used, so the focus is
        // handed to the pane's table when a handler is set.
        if (state_ && state_->focusPaneTable) state_->focusPaneTable(p, false);
    });
    row->addWidget(exit_);

    // The active pane can change through another index or through other panes in the slots, so
    // both signals lead to bind.
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&state, signal, this, [this] { bind(); });
    bind();
}

// Null while no pane is bound; callers must test the result before using it.
PaneSearch* PaneSearchBar::search() const { return pane_ ? &pane_->search() : nullptr; }

QToolButton* PaneSearchBar::scopeButton(SearchScope s) const { return scopeButtons_.value(int(s)); }

// Asks for the button row's own hidden flag, so the answer holds even while the bar or the window
// is not on screen.
bool PaneSearchBar::showsScopeButtons() const { return !buttons_->isHidden(); }

// Safe to call repeatedly: with the same pane it only refreshes. With another one the old links
// are cut first, so the former pane's signals no longer redraw this bar.
void PaneSearchBar::bind() {
    PaneState* p = state_ && !state_->panes().isEmpty() ? state_->activePane() : nullptr;
    if (p != pane_.data()) {
        for (const auto& l : std::as_const(links_)) disconnect(l);
        links_.clear();
        pane_ = p;
        if (p)
            for (auto signal : {&PaneSearch::scopeChanged, &PaneSearch::filtersChanged, &PaneSearch::barVisibleChanged})
                links_ << connect(&p->search(), signal, this, [this] { refresh(); });
    }
    refresh();
}

void PaneSearchBar::refresh() {
    PaneSearch* ps = search();
    // A scope other than folder or any set filter keeps the bar shown even when barVisible is
    // false, so a condition in force can be seen and cleared.
    const bool shown = ps && (ps->barVisible() || ps->scope() != SearchScope::folder || !ps->filters().isEmpty());
    setVisible(shown);
    if (!ps) return;
    const SearchScope scope = ps->scope();
    for (int i = 0; i < scopeButtons_.size(); ++i) scopeButtons_[i]->setChecked(kScopes[i] == scope);
    popup_->setCurrentIndex(int(scope));

    const SearchFilters f = ps->filters();
    QPointer<PaneSearchBar> self(this);
    // Reads the filters again at the moment of the click and changes one field. With kind image
    // and age week set, picking a size keeps both.
    auto apply = [self](auto change) {
        if (!self || !self->search()) return;
        SearchFilters next = self->search()->filters();
        change(next);
        self->search()->setFilters(next);
    };
    QList<std::pair<SearchKind, QString>> kinds;
    for (SearchKind k : {SearchKind::image, SearchKind::document, SearchKind::pdf, SearchKind::archive, SearchKind::folder})
        kinds.append({k, searchKindTitle(k)});
    fillMenu<SearchKind>(kind_, Lq("种类"), kinds, f.kind,
                         [apply](std::optional<SearchKind> v) { apply([v](SearchFilters& n) { n.kind = v; }); });
    QList<std::pair<SearchAge, QString>> ages;
    for (SearchAge a : {SearchAge::today, SearchAge::week, SearchAge::month}) ages.append({a, searchAgeTitle(a)});
    fillMenu<SearchAge>(age_, Lq("修改时间"), ages, f.age,
                        [apply](std::optional<SearchAge> v) { apply([v](SearchFilters& n) { n.age = v; }); });
    QList<std::pair<long long, QString>> sizes;
    for (long long mb : searchSizeChoices()) sizes.append({mb, searchSizeTitle(mb)});
    fillMenu<long long>(size_, Lq("大小"), sizes, f.minSizeMB,
                        [apply](std::optional<long long> v) { apply([v](SearchFilters& n) { n.minSizeMB = v; }); });
    // Must be set before fitScope, which reads it. The menus come earlier too, because their
    // button texts decide the widths measured there.
    clearShown_ = !f.isEmpty();
    fitScope();
}

void PaneSearchBar::fitScope() {
    // The full row when it fits, else the scope as a pop-up; measured from
    // the size hints, so that the window's own minimum never grows with it.
    // Where the pop-up's row does not fit either, the filters go into one
    // menu button.
    const int spacing = static_cast<QHBoxLayout*>(row_->layout())->spacing();
    int filters = 1 + spacing;  // the divider
    for (QWidget* w : {static_cast<QWidget*>(kind_), static_cast<QWidget*>(age_), static_cast<QWidget*>(size_),
                       static_cast<QWidget*>(clear_)}) {
        // The clear button takes up room only while there is something to clear.
        if (w == clear_ && !clearShown_) continue;
        filters += w->sizeHint().width() + spacing;
    }
    const QMargins m = layout()->contentsMargins();
    const int rest = m.left() + m.right() + exit_->sizeHint().width();
    const int room = width();
    // Example with spacing 10, filters 231 and rest 38: a button row of 240 needs 519, and a
    // pop-up of 110 needs 389. A width of 520 shows the buttons, 400 the pop-up with the filters
    // beside it, and 300 the pop-up with the filters button.
    const bool buttons = buttons_->sizeHint().width() + spacing + filters + rest <= room;
    const bool inline_ = buttons || popup_->sizeHint().width() + spacing + filters + rest <= room;
    buttons_->setVisible(buttons);
    popup_->setVisible(!buttons);
    for (QWidget* w : {divider_, static_cast<QWidget*>(kind_), static_cast<QWidget*>(age_),
                       static_cast<QWidget*>(size_)})
        w->setVisible(inline_);
    clear_->setVisible(inline_ && clearShown_);
    filters_->setVisible(!inline_);
}

QSize PaneSearchBar::minimumSizeHint() const {
    // The pop-up shrinks to its least and the filters fold into their button: the bar
    // never holds the window wider.
    const QMargins m = layout()->contentsMargins();
    const int spacing = static_cast<QHBoxLayout*>(row_->layout())->spacing();
    // Counts the pop-up at its set minimum of 64, not at the size hint used by fitScope, because
    // it may still shrink in the narrowest layout.
    return {m.left() + m.right() + popup_->minimumWidth() + spacing + filters_->sizeHint().width() + spacing +
                exit_->sizeHint().width(),
            QWidget::minimumSizeHint().height()};
}

void PaneSearchBar::fillFilters(QMenu* menu) {
    menu->clear();
    // Reuses the buttons' own menus as submenus, so choices and check marks are the same in both
    // layouts. They belong to the buttons, so clearing this menu does not delete them.
    for (QToolButton* button : {kind_, age_, size_}) {
        QMenu* sub = button->menu();
        // The title follows the button's text and so shows the chosen value, or the category when
        // none is set.
        sub->setTitle(button->text());
        menu->addMenu(sub);
    }
    if (clearShown_) {
        menu->addSeparator();
        // click() also works while the clear button is hidden, which it is whenever the filters
        // are folded away.
        connect(menu->addAction(clear_->text()), &QAction::triggered, clear_, &QPushButton::click);
    }
}

void PaneSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the width has changed, so the layout is chosen again without refilling the menus.
    fitScope();
}

}  // namespace brindlex
