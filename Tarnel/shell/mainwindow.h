// SPDX-License-Identifier: GPL-3.0-or-later
// One main window: its own BrowserState and FileActions (made anew when the
// interface language changes), the menu bar, the window's start-up work
// each time it is shown, and its layout: the sidebar; then, left of the
// right-hand column, the banners, the top bar, the AI bar, the pane columns
// in the window's layout (splitters) and the status bar. The sheets of the
// window open window-modal while their flags are set. The minimum size
// follows the right-hand column. Views of other subsystems come from
// WindowParts.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"

class QDialog;
class QSplitter;

namespace brindlex {
class RightPaneHost;
}
class QVBoxLayout;

namespace brindlex {

class AIBar;
class FileActions;
class PaneColumn;
class StatusBar;
class TopBar;
enum class WindowPart;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes the window's FileActions over its state; AppFileActions by default.
    using ActionsFactory = std::function<std::unique_ptr<FileActions>(BrowserState&)>;

    explicit MainWindow(QWidget* parent = nullptr, ActionsFactory makeActions = {});
    ~MainWindow() override;

    BrowserState& state() const { return *state_; }
    FileActions& actions() const { return *actions_; }
    // Gives the window a new BrowserState and menus (a language change); the
    // start-up runs again when the window is visible.
    void rebuild();

    // The process-wide start-up steps that run once (the ledger offer).
    static void resetProcessWideStartUp();

    // The shown parts (tests and the state dump).
    QList<PaneColumn*> paneColumns() const;
    QWidget* paneArea() const { return paneArea_; }
    TopBar* topBar() const { return topBar_; }
    AIBar* aiBar() const { return aiBar_; }
    StatusBar* windowStatusBar() const { return statusBar_; }
    QDialog* openSheet(WindowPart part) const;
    // The window's size and place, kept in the user defaults under
    // "mainWindowFrame" as they change and restored by the next window.
    void saveFrameNow();
    // Applies a pending re-arrangement of the panes now.
    void arrangePanesNow();

signals:
    // Anything the state dump shows changed.
    void contentChanged();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void restoreFrame();
    void scheduleFrameSave();
    void buildMenus();
    void buildContent();
    void bindState();
    void bindPane();
    void schedulePanes();
    void arrangePanes();
    void refreshTitle();
    void refreshBanners();
    void syncSheet(WindowPart part, bool wanted);
    void checkOnboarding();
    void presentOnboarding();
    void onboardingClosed(bool reportedBySheet);
    void focusPaneTable(PaneState* pane, bool selectFirstRow);
    void startUp();
    void applyMinimumSize();

    ActionsFactory makeActions_;
    std::unique_ptr<BrowserState> state_;
    std::unique_ptr<FileActions> actions_;
    QPointer<PaneState> boundPane_;
    QList<QMetaObject::Connection> paneConnections_;
    QSplitter* outer_ = nullptr;
    RightPaneHost* detail_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* rightPane_ = nullptr;
    QVBoxLayout* bannerLayout_ = nullptr;
    QWidget* firstWinBanner_ = nullptr;
    QWidget* brainBanner_ = nullptr;
    TopBar* topBar_ = nullptr;
    AIBar* aiBar_ = nullptr;
    QWidget* paneArea_ = nullptr;
    QVBoxLayout* paneAreaLayout_ = nullptr;
    QPointer<QWidget> arrangement_;
    QList<QUuid> arrangedPanes_;
    std::optional<int> arrangedLayout_;
    bool panesPending_ = false;
    StatusBar* statusBar_ = nullptr;
    QHash<int, QPointer<QDialog>> sheets_;
    bool showOnboarding_ = false;
    int onboardingStep_ = 1;
    bool showFirstWin_ = false;
    std::optional<bool> brainWasReady_;
    bool startedUp_ = false;
    QTimer* frameSave_ = nullptr;
    std::shared_ptr<void> onboardingWatch_;
    QTimer* onboardingCheck_ = nullptr;
};

}  // namespace brindlex
