// SPDX-License-Identifier: GPL-3.0-or-later
// One main window: its own BrowserState (made anew when the interface
// language changes), the minimum size, the menu bar and the window's
// start-up work each time it is shown. Until the full window layout exists,
// the content is a plain list of the active folder's items with the
// selection shown.
#pragma once

#include <memory>

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QListView;

namespace brindlex {

class BrowserState;
class PaneState;
class PaneItemsModel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    BrowserState& state() const { return *state_; }
    // Gives the window a new BrowserState and menus (a language change); the
    // start-up runs again when the window is visible.
    void rebuild();

    // The process-wide start-up steps that run once (the ledger offer).
    static void resetProcessWideStartUp();

signals:
    // Anything the state dump shows changed.
    void contentChanged();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void startUp();
    void bindState();
    void bindPane();
    void refresh();
    void refreshSelection();
    void applyMinimumSize();

    std::unique_ptr<BrowserState> state_;
    QPointer<PaneState> boundPane_;
    QList<QMetaObject::Connection> paneConnections_;
    QLabel* folderLabel_ = nullptr;
    QListView* list_ = nullptr;
    PaneItemsModel* model_ = nullptr;
    long long shownRevision_ = -1;
    QByteArray shownFolder_;
    bool startedUp_ = false;
};

}  // namespace brindlex
