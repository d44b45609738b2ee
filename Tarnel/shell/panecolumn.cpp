// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/panecolumn.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "shell/commands.h"
#include "windowparts/icons.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {

// Builds one pane's column and keeps it in step with the pane: signals from PaneState, its search
// and BrowserState lead to refresh(), which picks content and footer and swaps a widget only when
// its kind changes, or to refreshActive(), which marks the active pane. PaneNav remakes its
// history buttons whenever a history changes. Mouse presses go the other way, through one
// application-wide filter that finds the column around the pressed widget and activates its pane.
// State and pane are held weakly, so refreshes and button handlers do nothing once either is gone.
QFrame* divider(QWidget* parent, Qt::Orientation orientation) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton* navButton(QWidget* parent, const char* icon, QStyle::StandardPixmap fallback) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(glyphIcon(icon, fallback));
    button->setFixedHeight(22);
    return button;
}

// Activates the pane of the column that a mouse press lands in.
class ClickActivation : public QObject {
public:
    // Walks from the pressed widget up through its parents to the first PaneColumn. The result is
    // false on every path, so the press still reaches the widget it was meant for.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !object->isWidgetType()) return false;
        for (QWidget* w = static_cast<QWidget*>(object); w; w = w->parentWidget()) {
            if (auto* column = qobject_cast<PaneColumn*>(w)) {
                if (BrowserState* state = column->pane() ? column->pane()->owner() : nullptr)
                    state->activatePane(column->index());
                break;
            }
            // A dialog or menu may have a column among its ancestors; stopping at the window keeps
            // a press inside it from activating the pane behind.
            if (w->isWindow()) break;
        }
        return false;
    }
};

}  // namespace

// ---- PaneNav ----

PaneNav::PaneNav(BrowserState& state, PaneState& pane, int index, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), pane_(&pane), index_(index) {
    setObjectName(QStringLiteral("paneNav"));
    row_ = new QHBoxLayout(this);
    row_->setSpacing(6);
    row_->setContentsMargins(8, 5, 8, 5);
    row_->setAlignment(Qt::AlignTop);
    up_ = navButton(this, "go-up", QStyle::SP_ArrowUp);
    up_->setObjectName(QStringLiteral("up"));
    up_->setAccessibleName(Lq("上层文件夹"));
    refresh_ = navButton(this, "view-refresh", QStyle::SP_BrowserReload);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setAccessibleName(Lq("刷新"));
    QFrame* separator = divider(this, Qt::Vertical);
    separator->setFixedHeight(14);
    QWidget* path = WindowParts::shared().make(WindowPart::pathBar, {&state, &pane, index, actions, this});
    path->setMinimumHeight(22);
    row_->addWidget(up_);
    row_->addWidget(refresh_);
    row_->addWidget(separator, 0, Qt::AlignVCenter);
    row_->addWidget(path, 1);
    connect(up_, &QToolButton::clicked, this, [this] {
        if (!state_ || !pane_) return;
        // A click made from the keyboard sends no mouse press, so ClickActivation does not see it
        // and the pane is activated here.
        state_->activatePane(index_);
        pane_->goUp();
    });
    // Refreshing does not make the pane active.
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (pane_) pane_->load(true);
    });
    connect(&pane, &PaneState::currentChanged, this, [this] { updateUp(); });
    for (auto signal : {&PaneState::backChanged, &PaneState::forwardChanged})
        connect(&pane, signal, this, [this] { rebuildHistory(); });
    rebuildHistory();
    updateUp();
}

// Replaces both buttons, since a button receives its entries and enabled state once, when it is
// made. Runs for a change of either history and once from the constructor.
void PaneNav::rebuildHistory() {
    if (!pane_) return;
    delete back_;
    delete forward_;
    // The callbacks get weak copies instead of `this`, so they depend on the state and the pane
    // but not on this PaneNav.
    QPointer<BrowserState> state = state_;
    QPointer<PaneState> pane = pane_;
    const int index = index_;
    // Wraps an action so that it first checks both pointers and activates the pane. The inner
    // lambda takes any arguments: a plain step passes none and ends in goBack(), while a menu
    // choice passes its number, so 3 ends in goBack(3).
    auto activated = [state, pane, index](auto action) {
        return [state, pane, index, action](auto... n) {
            if (!state || !pane) return;
            state->activatePane(index);
            action(*pane, n...);
        };
    };
    HistoryButtonSpec back{QStringLiteral("go-previous"), historyMenuEntries(*pane_, true), !pane_->back().isEmpty(),
                           activated([](PaneState& p) { p.goBack(); }),
                           activated([](PaneState& p, int n) { p.goBack(n); })};
    HistoryButtonSpec forward{QStringLiteral("go-next"), historyMenuEntries(*pane_, false),
                              !pane_->forward().isEmpty(), activated([](PaneState& p) { p.goForward(); }),
                              activated([](PaneState& p, int n) { p.goForward(n); })};
    back_ = WindowParts::shared().makeHistoryButton(back, this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setAccessibleName(Lq("后退"));
    back_->setFixedHeight(22);
    forward_ = WindowParts::shared().makeHistoryButton(forward, this);
    forward_->setObjectName(QStringLiteral("forward"));
    forward_->setAccessibleName(Lq("前进"));
    forward_->setFixedHeight(22);
    // Fixed positions, because up, refresh, the separator and the path bar are already in the row
    // when the buttons are remade: back goes to 0 and forward to 1, which pushes up to 2.
    row_->insertWidget(0, back_);
    row_->insertWidget(1, forward_);
}

void PaneNav::updateUp() {
    if (pane_) up_->setEnabled(canGoUp(pane_->current()));
}

// ---- PaneColumn ----

void PaneColumn::installClickActivation() {
    static ClickActivation* filter = nullptr;
    // Without an application nothing is recorded, so a later call can still install the filter.
    // Once it is set, further columns add no second one.
    if (filter || !qApp) return;
    filter = new ClickActivation;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

PaneColumn::PaneColumn(BrowserState& state, PaneState& pane, int index, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(&state), pane_(&pane), index_(index), actions_(actions) {
    setObjectName(QStringLiteral("paneColumn%1").arg(index));
    installClickActivation();
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(WindowParts::shared().make(WindowPart::tabBar, {&state, &pane, index, actions, this}));
    nav_ = new PaneNav(state, pane, index, actions, this);
    layout_->addWidget(nav_);
    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("activeStrip"));
    strip_->setFixedHeight(2);
    strip_->setAutoFillBackground(true);
    layout_->addWidget(strip_);
    layout_->addWidget(divider(this, Qt::Horizontal));
    contentHolder_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(contentHolder_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(contentHolder_, 1);
    // The spinner is a child of the holder but not in its layout: it floats over the content, and
    // placeSpinner() centres it by hand.
    spinner_ = new QProgressBar(contentHolder_);
    spinner_->setObjectName(QStringLiteral("spinner"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    spinner_->hide();
    footerHolder_ = new QWidget(this);
    footerLayout_ = new QVBoxLayout(footerHolder_);
    footerLayout_->setContentsMargins(0, 0, 0, 0);
    footerLayout_->setSpacing(0);
    layout_->addWidget(footerHolder_);

    // Anything that can change the choice of content, the spinner or the footer ends in the same
    // refresh(), which works everything out again from the current state instead of from the
    // signal.
    for (auto signal : {&PaneState::phaseChanged, &PaneState::itemsChanged, &PaneState::filterTextChanged,
                        &PaneState::showLoadingIndicatorChanged, &PaneState::currentChanged})
        connect(&pane, signal, this, [this] { refresh(); });
    for (auto signal : {&PaneSearch::scopeChanged, &PaneSearch::filtersChanged, &PaneSearch::resultsChanged})
        connect(&pane.search(), signal, this, [this] { refresh(); });
    connect(&state, &BrowserState::viewModeChanged, this, [this] { refresh(); });
    connect(&state, &BrowserState::tagFilterChanged, this, [this] { refresh(); });
    // The number of slots matters as much as the active index, because the highlight exists only
    // with two or more.
    for (auto signal : {&BrowserState::activeIndexChanged, &BrowserState::slotsChanged})
        connect(&state, signal, this, [this] { refreshActive(); });
    // Comes last: both calls use the strip, the holders and the layouts created above.
    refresh();
    refreshActive();
}

bool PaneColumn::eventFilter(QObject* watched, QEvent* event) {
    // The empty view let go of its folder (or took it): choose again, once
    // the view's own event is over.
    if (watched == contentWidget_ && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "keepsPaneFolder")
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Asks for the spinner's own hidden flag, so the answer does not depend on whether the window
// around it is on screen.
bool PaneColumn::spinnerShown() const { return !spinner_->isHidden(); }

// A single pane is never highlighted, as there is no other to tell it from.
bool PaneColumn::highlighted() const {
    return state_ && state_->paneSlots().size() >= 2 && state_->activeIndex() == index_;
}

// Compares the wanted part and footer with those in place and rebuilds only what differs, so
// repeated signals leave the current view, with its scroll position and selection, alone.
void PaneColumn::refresh() {
    if (!state_ || !pane_) return;
    const PaneContent content = paneContent(*pane_, state_->viewMode());
    // Records what the pane's state calls for, which can differ from the part on show: while an
    // empty view holds its folder, this may say list and part_ still says emptyView.
    content_ = content;
    WindowPart part = WindowPart::listView;
    switch (content) {
        case PaneContent::searchResults: part = WindowPart::searchResults; break;
        case PaneContent::issue: part = WindowPart::errorView; break;
        case PaneContent::empty: part = WindowPart::emptyView; break;
        case PaneContent::icons: part = WindowPart::iconView; break;
        case PaneContent::list: part = WindowPart::listView; break;
    }
    // An empty view that holds its folder (the sample demo's reading, or its
    // rows) stays while the folder fills, until it lets go.
    if (part_ == WindowPart::emptyView && contentWidget_ && content != PaneContent::issue &&
        content != PaneContent::searchResults) {
        // The view names the folder it holds in this property. If it holds /a and the pane is
        // still at /a, it stays even though rows have arrived; once the pane moves to /b the paths
        // differ and the file view takes over. An empty value holds nothing.
        const QByteArray held = contentWidget_->property("keepsPaneFolder").toByteArray();
        if (!held.isEmpty() && held == pane_->current()) part = WindowPart::emptyView;
    }
    // The icon view is made anew for another pane in the same place; the
    // column belongs to one pane, so a new part is all that matters.
    if (part != part_) {
        part_ = part;
        // The old view may be in the middle of its own event: it goes out
        // of sight now and is deleted once that event is over.
        if (contentWidget_) {
            contentLayout_->removeWidget(contentWidget_);
            contentWidget_->hide();
            contentWidget_->deleteLater();
        }
        const PartContext ctx{state_.data(), pane_.data(), index_, actions_, contentHolder_};
        contentWidget_ = WindowParts::shared().make(part, ctx);
        // Lets eventFilter() hear when the view changes its keepsPaneFolder property.
        contentWidget_->installEventFilter(this);
        contentLayout_->addWidget(contentWidget_);
        contentWidget_->show();
    }
    const bool fileView = content == PaneContent::icons || content == PaneContent::list;
    // Only a file view gets the spinner, and only when the folder is loading and the pane also
    // asks for the indicator.
    spinner_->setVisible(fileView && pane_->phase().kind == LoadPhase::Kind::loading &&
                         pane_->showLoadingIndicator());
    if (spinner_->isVisible()) {
        placeSpinner();
        // Content widgets are created after the spinner and so stack above it until it is raised.
        spinner_->raise();
    }

    const PaneFooter footer = paneFooter(*pane_);
    // footer_ starts without a value, so the first refresh always gets in here, even for
    // PaneFooter::none, and sets the holder's visibility.
    if (footer != footer_) {
        footer_ = footer;
        // The label is among the widgets removed below; clearing the pointer keeps the setText at
        // the end from reaching a label that is on its way out.
        countLabel_ = nullptr;
        while (QLayoutItem* item = footerLayout_->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // deleteLater leaves the widget a child of the holder until the event loop runs
                // again, so it is hidden meanwhile.
                w->hide();
                w->deleteLater();
            }
            // takeAt hands over the layout item, which is separate from the widget it wraps and
            // has to be deleted on its own.
            delete item;
        }
        if (footer != PaneFooter::none) footerLayout_->addWidget(divider(footerHolder_, Qt::Horizontal));
        if (footer == PaneFooter::searchStatus) {
            footerLayout_->addWidget(WindowParts::shared().make(
                WindowPart::searchStatus, {state_.data(), pane_.data(), index_, actions_, footerHolder_}));
        } else if (footer == PaneFooter::itemCount) {
            countLabel_ = new QLabel(footerHolder_);
            countLabel_->setObjectName(QStringLiteral("itemCount"));
            countLabel_->setContentsMargins(10, 3, 10, 3);
            QFont small = countLabel_->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            countLabel_->setFont(small);
            countLabel_->setForegroundRole(QPalette::PlaceholderText);
            footerLayout_->addWidget(countLabel_);
        }
        // A hidden holder takes no room, so the content reaches the bottom of the column.
        footerHolder_->setVisible(footer != PaneFooter::none);
    }
    // Outside the block above, because the count can change while the footer stays of the same
    // kind.
    if (countLabel_) countLabel_->setText(pane_->itemCountText());
}

void PaneColumn::refreshActive() {
    if (!state_) return;
    const bool several = state_->paneSlots().size() >= 2;
    strip_->setVisible(several);
    QPalette palette = strip_->palette();
    // With several panes the inactive ones keep a transparent strip instead of losing it, so the
    // contents of neighbouring columns start at the same height.
    palette.setColor(QPalette::Window, highlighted() ? brandColor() : QColor(Qt::transparent));
    strip_->setPalette(palette);
    // The strip repaints by itself; this asks for the faint tint that paintEvent() draws when
    // highlighted.
    update();
}

void PaneColumn::placeSpinner() {
    const QSize area = contentHolder_->size();
    // Centres within the holder: in an area 448 wide the 48-wide bar starts at 200.
    spinner_->move((area.width() - spinner_->width()) / 2, (area.height() - spinner_->height()) / 2);
}

void PaneColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSpinner();
}

void PaneColumn::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!highlighted()) return;
    QPainter p(this);
    QColor tint = brandColor();
    // At 4 per cent the colour is only a hint behind the child widgets, which paint over it.
    tint.setAlphaF(0.04);
    p.fillRect(rect(), tint);
}

}  // namespace brindlex
