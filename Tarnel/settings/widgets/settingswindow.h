// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsWindow: the one settings window, 660 by 560 and fixed, a tab per
// page, each page a scroll area over its model. The tabs follow
// SettingsTabs while the window is open (a page that stays keeps its
// state); a change of the interface language builds every page anew.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTabWidget;

namespace brindlex {

class CollaborationPage;
class ContentIndex;
class GeneralPage;
class SettingsTabs;
class Store;
enum class SettingsTab;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Context {
        Store* store = nullptr;
        // Why the desktop has no tray (a key for L); empty when it has one.
        QString trayReason;
        // The content index the General page shows; none: the shared one.
        ContentIndex* contentIndex = nullptr;
    };
    explicit SettingsWindow(Context context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Opens the window, or raises the one that is open.
    static SettingsWindow* showShared(const Context& context);
    static SettingsWindow* shared();
    // The interface language changed: every page again, in the new language.
    static void languageChanged();

    QTabWidget* tabs() const { return tabs_; }
    // The page shown for a tab, while the tab is present (built now when its
    // tab was not shown yet).
    QWidget* page(SettingsTab tab) const;
    void rebuild();

private:
    void syncTabs();
    void buildIdlePages();
    QWidget* makePage(SettingsTab tab);

    Context context_;
    SettingsTabs* model_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Each tab's holder of its page; a page's model is a child of the page
    // and goes with it.
    QHash<int, QPointer<QWidget>> pages_;
};

}  // namespace brindlex
