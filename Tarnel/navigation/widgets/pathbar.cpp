// SPDX-License-Identifier: GPL-3.0-or-later
// The path bar.
#include "navigation/widgets/pathbar.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "navigation/crumbs.h"
#include "navigation/pathentry.h"
#include "navigation/widgets/dropsupport.h"
#include "navigation/widgets/sheetlayout.h"
#include "navigation/widgets/panefocus.h"
#include "navigation/widgets/pathentryview.h"

namespace brindlex {

namespace {

// One crumb: a flat button that takes drops of files and opens its menu on
// a right-click or a control-click.
class CrumbButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Both callbacks are set by CrumbBar::rebuild after construction and may be empty, so each use
    // tests them first.
    std::function<void()> onMenu;
    std::function<void(QDropEvent*)> onDrop;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The base class does not see this press, so the button never goes down and sends no
        // clicked signal; otherwise the menu would come with a navigation.
        if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
            if (onMenu) onMenu();
            return;
        }
        QToolButton::mousePressEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent*) override {
        if (onMenu) onMenu();
    }
    void dragEnterEvent(QDragEnterEvent* e) override { hover(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { hover(e); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDown(false); }
    void dropEvent(QDropEvent* e) override {
        // A drop is not followed by a leave event, so the pressed look has to be taken back here
        // too.
        setDown(false);
        if (onDrop) onDrop(e);
    }

private:
    // The pressed look marks the crumb as the target. acceptFileDrag() answers the event and
    // returns whether the drag carries files, so a drag without them leaves the crumb up.
    void hover(QDropEvent* e) { setDown(acceptFileDrag(e)); }
};

}  // namespace

// Sets up a row of crumbs in a scroll area without visible bars. setWidget() takes ownership of
// row_, which is made without a parent. The event filter on row_ is for presses on its empty part,
// as the buttons handle their own.
CrumbBar::CrumbBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent)
    : QScrollArea(parent), state_(state), actions_(actions), slot_(slot) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(24);
    row_ = new QWidget;
    row_->installEventFilter(this);
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setWidget(row_);
    // exec() returns only when the menu has closed. Callers pass a menu that lives on their stack,
    // so a replacement must be done with it before returning.
    presentMenu = [](QMenu* menu) { menu->exec(QCursor::pos()); };
}

void CrumbBar::setPane(PaneState* pane) {
    // A new folder in the same pane arrives through currentChanged, so nothing needs rebuilding
    // here.
    if (pane_ == pane) return;
    disconnect(currentConnection_);
    pane_ = pane;
    if (pane) currentConnection_ = connect(pane, &PaneState::currentChanged, this, &CrumbBar::rebuild);
    rebuild();
}

// Makes the whole row anew for the pane's current folder. crumbs_, chevrons_ and paths_ run in
// parallel by index and must be cleared and filled together. With no pane the row stays empty and
// more_ null, which fitCrumbs() checks for.
void CrumbBar::rebuild() {
    auto* layout = static_cast<QHBoxLayout*>(row_->layout());
    clearLayout(layout);
    crumbs_.clear();
    chevrons_.clear();
    paths_.clear();
    more_ = nullptr;
    if (!pane_) return;
    const QList<Crumb> crumbs = crumbsFor(pane_->current());
    more_ = new QToolButton(row_);
    more_->setObjectName(QStringLiteral("moreCrumbs"));
    more_->setText(QStringLiteral("…"));
    more_->setAutoRaise(true);
    more_->setToolTip(Lq("上层文件夹"));
    more_->setAccessibleName(Lq("上层文件夹"));
    more_->hide();
    connect(more_, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        // fitCrumbs() hides crumbs from the outer end, so the hidden ones form a run at the start
        // and the loop stops at the first shown. isHidden() asks for the crumb's own state, where
        // isVisible() would also be false under a hidden parent.
        for (int i = 0; i < crumbs_.size() && crumbs_[i]->isHidden(); ++i) {
            const QByteArray path = paths_[i];
            connect(menu.addAction(QIcon::fromTheme("folder"), static_cast<QToolButton*>(crumbs_[i])->text()),
                    &QAction::triggered, this, [this, path] {
                        state_.activatePane(slot_);
                        if (pane_) pane_->navigate(path, NavigateOptions{.pushHistory = true});
                    });
        }
        if (presentMenu) presentMenu(&menu);
    });
    layout->addWidget(more_);
    for (int i = 0; i < crumbs.size(); ++i) {
        auto* button = new CrumbButton(row_);
        button->setText(crumbs[i].name);
        button->setAutoRaise(true);
        button->setAcceptDrops(true);
        // Copied for the handlers, which run long after the local list of crumbs is gone.
        const QByteArray path = crumbs[i].path;
        button->onMenu = [this, i] { openMenu(i); };
        button->onDrop = [this, path](QDropEvent* e) {
            // The slot becomes active before the files are handed over, as it does before each
            // navigation from this bar.
            state_.activatePane(slot_);
            dropFilesInto(e, state_, actions_, path);
        };
        connect(button, &QToolButton::clicked, this, [this, path] {
            state_.activatePane(slot_);
            if (pane_) pane_->navigate(path, NavigateOptions{.pushHistory = true});
        });
        auto* chevron = new QToolButton(row_);
        chevron->setArrowType(Qt::RightArrow);
        chevron->setAutoRaise(true);
        chevron->setFixedSize(14, 20);
        chevron->setToolTip(Lq("这一层的子文件夹"));
        chevron->setAccessibleName(Lq("「%@」的子文件夹", crumbs[i].name));
        connect(chevron, &QToolButton::clicked, this, [this, i] { openMenu(i); });
        layout->addWidget(button);
        layout->addWidget(chevron);
        crumbs_.append(button);
        chevrons_.append(chevron);
        paths_.append(path);
    }
    layout->addStretch(1);
    // Fitted only now, when the buttons have their texts and can give their widths.
    fitCrumbs();
    scrollToEnd();
}

// Hides outer crumbs, each with its chevron, until the rest fits the viewport, and shows the "…"
// button when at least one is hidden. Runs after each rebuild and resize; it sets each crumb's
// visibility anew, so hidden ones come back when there is room.
void CrumbBar::fitCrumbs() {
    if (crumbs_.isEmpty() || !more_) return;
    const int room = viewport()->width();
    QList<int> widths;
    int total = 0;
    for (int i = 0; i < crumbs_.size(); ++i) {
        widths << crumbs_[i]->sizeHint().width() + chevrons_[i]->sizeHint().width();
        total += widths.last();
    }
    // The innermost crumb always shows (the scroll area shows its end).
    int hidden = 0;
    if (total > room) {
        // The "…" button needs room too once something is hidden. With crumbs of 80, 90, 100 and
        // 110, a button of 20 and room for 300, the total goes from 380 to 400, then 320, then
        // 230, and two crumbs are hidden.
        total += more_->sizeHint().width();
        while (hidden < crumbs_.size() - 1 && total > room) total -= widths[hidden++];
    }
    for (int i = 0; i < crumbs_.size(); ++i) {
        crumbs_[i]->setVisible(i >= hidden);
        chevrons_[i]->setVisible(i >= hidden);
    }
    more_->setVisible(hidden > 0);
}

void CrumbBar::openMenu(int index) {
    if (index < 0 || index >= paths_.size()) return;
    // The innermost crumb has no next folder and passes nullopt.
    const std::optional<QByteArray> next = index + 1 < paths_.size() ? std::optional(paths_[index + 1]) : std::nullopt;
    // The menu is built in the callback, when the entries have been delivered.
    listCrumbMenu(paths_[index], state_.showHidden(), next, this, [this](QList<CrumbMenuEntry> entries) {
        QMenu menu(this);
        // A disabled line stands in for the missing entries, so the click still gets an answer.
        if (entries.isEmpty()) {
            menu.addAction(Lq("（没有子文件夹）"))->setEnabled(false);
        }
        for (const CrumbMenuEntry& e : entries) {
            QAction* a = menu.addAction(QIcon::fromTheme("folder"), e.title);
            // Only an entry marked as checked is made checkable, so the others show no empty check
            // box.
            a->setCheckable(e.checked);
            a->setChecked(e.checked);
            const QByteArray path = e.path;
            connect(a, &QAction::triggered, this, [this, path] {
                state_.activatePane(slot_);
                if (pane_) pane_->navigate(path, NavigateOptions{.pushHistory = true});
            });
        }
        if (presentMenu) presentMenu(&menu);
    });
}

// Waits for the next pass of the event loop: the scroll bar's maximum follows the new layout only
// then, and setting it at once would use the old range.
void CrumbBar::scrollToEnd() {
    QPointer<CrumbBar> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->horizontalScrollBar()->setValue(self->horizontalScrollBar()->maximum());
    });
}

void CrumbBar::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    fitCrumbs();
    scrollToEnd();
}

bool CrumbBar::eventFilter(QObject* watched, QEvent* event) {
    // A left press beside the crumbs starts typing: setting the edit pane raises
    // addressEditPaneChanged, on which PathBar::sync swaps in the text field. Returning true ends
    // the event here, while other buttons pass on.
    if (watched == row_ && event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && pane_) {
            state_.activatePane(slot_);
            state_.setAddressEditPane(pane_->id());
            return true;
        }
        return false;
    }
    return QScrollArea::eventFilter(watched, event);
}

// Stacks the crumbs and, while an address is typed, a text field. Which pane is being edited is
// kept in BrowserState; both of its signals lead to sync(), which brings the bar into line.
PathBar::PathBar(BrowserState& state, FileActions& actions, int slot, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions), slot_(slot) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    crumbs_ = new CrumbBar(state, actions, slot, this);
    stack_->addWidget(crumbs_);
    connect(&state_, &BrowserState::slotsChanged, this, &PathBar::sync);
    connect(&state_, &BrowserState::addressEditPaneChanged, this, &PathBar::sync);
    sync();
}

// Null when the slot index is out of range, as when the window now has fewer slots; sync() then
// shows an empty crumb row.
PaneState* PathBar::shownPane() const {
    const auto& slotList = state_.paneSlots();
    return slot_ >= 0 && slot_ < slotList.size() ? slotList[slot_].shown() : nullptr;
}

void PathBar::sync() {
    PaneState* pane = shownPane();
    crumbs_->setPane(pane);
    const bool typing = pane && state_.addressEditPane() == pane->id();
    if (!typing) {
        if (entry_) {
            entry_->hide();
            // Deferred because sync() can be running inside one of the entry's own callbacks: onGo
            // clears the edit pane, which leads back here. Deleting at once would destroy an
            // object still in use.
            entry_->deleteLater();
            entry_ = nullptr;
        }
        stack_->setCurrentWidget(crumbs_);
        return;
    }
    // An entry already open is kept, so a slotsChanged during typing does not throw away the text.
    if (entry_) return;
    auto* model = new PathEntryModel(QFile::decodeName(pane->current()), pane->current(), state_.showHidden());
    // Holds the pane being edited, not the slot, which may show another by the time an answer
    // arrives; it turns null if the pane is destroyed.
    QPointer<PaneState> target(pane);
    PathEntryView::Callbacks callbacks;
    callbacks.onGo = [this, target](const PathResolution& r) {
        // Ends the edit first, so the crumbs are back in place before the jump changes the pane's
        // folder.
        state_.setAddressEditPane(std::nullopt);
        state_.activatePane(slot_);
        if (target) state_.goTo(r, target);
    };
    callbacks.onCancel = [this] { state_.setAddressEditPane(std::nullopt); };
    callbacks.onFinished = [this, target] {
        // findTable may be unset, and then the focus is left where it is.
        if (!target || !findTable) return;
        const PaneState* p = target;
        // One try, made on the next pass of the event loop. The pane may be gone by then, so the
        // lookup tests target again before using the plain pointer.
        focusPaneTableWhenReady(target->id(), [find = findTable, p, target](const QUuid&) -> QWidget* {
            return target ? find(p) : nullptr;
        }, 1, 0);
    };
    entry_ = new PathEntryView(model, QString(), true, true, callbacks, this);
    stack_->addWidget(entry_);
    stack_->setCurrentWidget(entry_);
}

}  // namespace brindlex
