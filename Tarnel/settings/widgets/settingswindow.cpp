// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/settingswindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/settingstabs.h"
#include "settings/widgets/assistantview.h"
#include "settings/widgets/collaborationview.h"
#include "settings/widgets/exploreview.h"
#include "settings/widgets/generalview.h"
#include "settings/widgets/habitsview.h"

namespace brindlex {

namespace {

QPointer<SettingsWindow> gShared;

}  // namespace

SettingsWindow::SettingsWindow(Context context, QWidget* parent) : QWidget(parent, Qt::Window), context_(context) {
    setObjectName(QStringLiteral("settingsWindow"));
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
    if (!gShared) gShared = new SettingsWindow(context);
    gShared->show();
    gShared->raise();
    gShared->activateWindow();
    return gShared;
}

SettingsWindow* SettingsWindow::shared() { return gShared; }

void SettingsWindow::languageChanged() {
    if (gShared) gShared->rebuild();
}

QWidget* SettingsWindow::page(SettingsTab tab) const { return pages_.value(int(tab)); }

void SettingsWindow::rebuild() {
    setWindowTitle(Lq("设置"));
    // The pages go later: a page's own control may be what asked for this.
    for (const QPointer<QWidget>& p : pages_)
        if (p) {
            p->hide();
            p->deleteLater();
        }
    pages_.clear();
    tabs_->clear();
    syncTabs();
    tabs_->setCurrentIndex(0);
}

QWidget* SettingsWindow::makePage(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return GeneralSettings::create(context_.store, context_.trayReason);
        case SettingsTab::habits: return HabitSettings::create();
        case SettingsTab::assistant: return AISettings::create();
        case SettingsTab::collaboration: return AICollaborationSettings::create();
        case SettingsTab::explore: return new ExploreSettings;
    }
    return nullptr;
}

void SettingsWindow::syncTabs() {
    const QList<SettingsTab>& wanted = model_->tabs();
    // Pages no longer wanted go with their state.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (!wanted.contains(SettingsTab(it.key()))) {
            if (QWidget* p = it.value()) {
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
        QWidget* p = makePage(tab);
        pages_.insert(int(tab), p);
        tabs_->insertTab(i, p, SettingsTabs::title(tab));
    }
}

}  // namespace brindlex
