// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/settingswindow.h"

#include <functional>

#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/settingstabs.h"
#include "settings/widgets/assistantview.h"
#include "settings/widgets/collaborationview.h"
#include "settings/widgets/exploreview.h"
#include "settings/widgets/integrationview.h"
#include "settings/widgets/generalview.h"
#include "settings/widgets/habitsview.h"

namespace brindlex {

namespace {

// Shows settings as a tabbed window whose pages are built as late as possible. syncTabs compares
// the model's tabs with pages_ and gives each new tab an empty PageHolder; the holder calls back
// into makePage when it is first shown or when page() asks. buildIdlePages then builds the
// remaining pages from the event loop. The window deletes itself on close, and this QPointer then
// turns null, which is how the static functions know whether a window is open.
QPointer<SettingsWindow> gShared;

// A tab's place: the page is built when the tab is first shown (or asked
// for), so opening the window builds only the page it shows.
class PageHolder : public QWidget {
public:
    explicit PageHolder(std::function<QWidget*()> make) : make_(std::move(make)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    bool built() const { return page_ != nullptr; }
    // Builds at most once: the first call runs the maker, drops it together with what it captured,
    // and puts the result in the layout. Later calls return the same widget.
    QWidget* page() {
        if (!page_ && make_) {
            page_ = make_();
            make_ = nullptr;
            layout()->addWidget(page_);
        }
        return page_;
    }

protected:
    void showEvent(QShowEvent* event) override {
        // Built before the base class handles the event, so the page is already in the layout when
        // the holder appears.
        page();
        QWidget::showEvent(event);
    }

private:
    std::function<QWidget*()> make_;
    QWidget* page_ = nullptr;
};

}  // namespace

SettingsWindow::SettingsWindow(Context context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context) {
    setObjectName(QStringLiteral("settingsWindow"));
    // Closing destroys the window and its pages, so the next showShared starts with a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(660, 560);
    model_ = new SettingsTabs(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    connect(model_, &SettingsTabs::tabsChanged, this, &SettingsWindow::syncTabs);
    rebuild();
}

SettingsWindow::~SettingsWindow() = default;

SettingsWindow* SettingsWindow::showShared(const Context& context) {
    // The context counts only when a window is created; one that is already open keeps the context
    // it was given first.
    if (!gShared) gShared = new SettingsWindow(context);
    gShared->show();
    gShared->raise();
    gShared->activateWindow();
    return gShared;
}

SettingsWindow* SettingsWindow::shared() { return gShared; }

void SettingsWindow::languageChanged() {
    // With no window open there is nothing to redo: the next one fetches its texts when it is
    // built.
    if (gShared) gShared->rebuild();
}

QWidget* SettingsWindow::page(SettingsTab tab) const {
    // The cast holds because syncTabs puts nothing but PageHolders into pages_. An absent tab
    // yields a null pointer, which stays null through the cast.
    auto* holder = static_cast<PageHolder*>(pages_.value(int(tab)).data());
    return holder ? holder->page() : nullptr;
}

void SettingsWindow::rebuild() {
    setWindowTitle(Lq("设置"));
    // The pages go later: a page's own control may be what asked for this.
    for (const QPointer<QWidget>& p : pages_)
        if (p) {
            p->hide();
            p->deleteLater();
        }
    // Must be emptied before syncTabs, which would otherwise take the old holders for present tabs
    // and add none. QTabWidget::clear only takes the tabs out; deleting the holders is left to
    // deleteLater above.
    pages_.clear();
    tabs_->clear();
    syncTabs();
    tabs_->setCurrentIndex(0);
    // Tied to this window, so the call is dropped if the window goes first.
    QTimer::singleShot(0, this, &SettingsWindow::buildIdlePages);
}

QWidget* SettingsWindow::makePage(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return GeneralSettings::create(context_.store, context_.trayReason, context_.contentIndex);
        case SettingsTab::habits: return HabitSettings::create();
        case SettingsTab::assistant: return AISettings::create();
        case SettingsTab::collaboration: return AICollaborationSettings::create();
        case SettingsTab::integration: return new IntegrationSettings;
        case SettingsTab::explore: return new ExploreSettings;
    }
    return nullptr;
}

void SettingsWindow::buildIdlePages() {
    // One page per turn of the event loop, after the window has painted, so
    // that a tab shows at once when the user gets to it.
    for (const QPointer<QWidget>& p : pages_) {
        auto* holder = static_cast<PageHolder*>(p.data());
        if (!holder || holder->built()) continue;
        holder->page();
        // The next turn scans from the start again, since pages_ may have changed in between. Once
        // every holder is built no timer is set and the chain ends.
        QTimer::singleShot(0, this, &SettingsWindow::buildIdlePages);
        return;
    }
}

void SettingsWindow::syncTabs() {
    const QList<SettingsTab>& wanted = model_->tabs();
    // Pages no longer wanted go with their state.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!wanted.contains(SettingsTab(it.key()))) {
            if (QWidget* p = it.value()) {
                // removeTab leaves the widget alive, hence the deleteLater below.
                tabs_->removeTab(tabs_->indexOf(p));
                p->hide();
                p->deleteLater();
            }
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    // New ones at their place; the others stay as they are.
    for (int i = 0; i < wanted.size(); ++i) {
        const SettingsTab tab = wanted[i];
        if (pages_.value(int(tab))) continue;
        QWidget* p = new PageHolder([this, tab] { return makePage(tab); });
        pages_.insert(int(tab), p);
        tabs_->insertTab(i, p, SettingsTabs::title(tab));
    }
}

}  // namespace brindlex
