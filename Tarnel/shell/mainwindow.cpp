// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, its menus and its start-up work.
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "shell/apphooks.h"
#include "shell/shelltasks.h"
#include "shell/appdelegate.h"
#include "shell/menubar.h"
#include "views/windowops.h"

namespace brindlex {

namespace {
// The ledger recovery is offered once per process, by the first window.
bool gLedgerOfferDone = false;

std::string languageWord() {
    const std::string lang = Loc::shared().language();
    if (lang == "zh-Hans") return "zhHans";
    if (lang == "en") return "en";
    return "other";
}
}  // namespace

// The names of the active pane's displayed items, for the list.
class PaneItemsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(QList<FileItem> items) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    const QList<FileItem>& items() const { return items_; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : items_.size(); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size()) return {};
        const FileItem& item = items_[index.row()];
        if (role == Qt::DisplayRole) return item.isDir ? item.name + QLatin1Char('/') : item.name;
        return {};
    }

private:
    QList<FileItem> items_;
};

void MainWindow::resetProcessWideStartUp() { gLedgerOfferDone = false; }

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("main"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    folderLabel_ = new QLabel(central);
    folderLabel_->setObjectName(QStringLiteral("folder"));
    list_ = new QListView(central);
    list_->setObjectName(QStringLiteral("items"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    model_ = new PaneItemsModel(list_);
    list_->setModel(model_);
    layout->addWidget(folderLabel_);
    layout->addWidget(list_, 1);
    setCentralWidget(central);
    resize(1100, 680);
    rebuild();
}

MainWindow::~MainWindow() = default;

void MainWindow::rebuild() {
    for (auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    boundPane_ = nullptr;
    state_ = std::make_unique<BrowserState>();
    setWindowTitle(QStringLiteral("Brindlex"));
    buildMenus();
    bindState();
    applyMinimumSize();
    startedUp_ = false;
    if (isVisible()) startUp();
    refresh();
}

void MainWindow::buildMenus() {
    MenuPorts ports;
    ports.about = [] { AppDelegate::showAbout(); };
    ports.settings = [] { AppDelegate::showSettings(); };
    ports.checkForUpdates = [this] { AppDelegate::checkForUpdates(this); };
    ports.quit = [] { AppDelegate::requestQuit(); };
    ports.newWindow = [] { AppDelegate::openWindow(); };
    ports.closeWindow = [this] { close(); };
    ports.newTab = [](BrowserState& s) { newTab(s, s.activePane()->current(), std::nullopt); };
    // The window's file operations, the tab operations and the AI actions
    // plug in here; until then their commands show why they are disabled.
    installMenuBar(*this, *state_, unconnectedFileActions(), std::move(ports));
}

void MainWindow::bindState() {
    BrowserState* s = state_.get();
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(s, signal, this, [this] { bindPane(); });
    for (auto signal : {&BrowserState::layoutChanged, &BrowserState::statusChanged})
        connect(s, signal, this, [this] { refresh(); });
    connect(&s->viewPrefs(), &ViewPrefsModel::rightPaneVisibleChanged, this, [this] { applyMinimumSize(); });
}

void MainWindow::bindPane() {
    PaneState* pane = state_->panes().isEmpty() ? nullptr : state_->activePane();
    if (pane != boundPane_.data()) {
        for (auto& c : paneConnections_) disconnect(c);
        paneConnections_.clear();
        boundPane_ = pane;
        shownRevision_ = -1;
        if (pane) {
            for (auto signal : {&PaneState::currentChanged, &PaneState::itemsChanged, &PaneState::phaseChanged,
                                &PaneState::filterTextChanged})
                paneConnections_.append(connect(pane, signal, this, [this] { refresh(); }));
            paneConnections_.append(
                connect(pane, &PaneState::selectionChanged, this, [this] { refreshSelection(); }));
        }
    }
    refresh();
}

void MainWindow::refresh() {
    PaneState* pane = boundPane_.data();
    if (!pane) {
        folderLabel_->clear();
        model_->setItems({});
        emit contentChanged();
        return;
    }
    const QString folder = QFile::decodeName(pane->current());
    folderLabel_->setText(folder);
    const QString last = folder.section(QLatin1Char('/'), -1);
    setWindowTitle(last.isEmpty() ? QStringLiteral("Brindlex") : last + QStringLiteral(" — Brindlex"));
    const QList<FileItem>& shown = pane->displayedItems();
    // The list is rebuilt only when the displayed items really changed.
    if (pane->displayedStamp() != shownRevision_ || pane->current() != shownFolder_ ||
        shown.size() != model_->items().size()) {
        shownRevision_ = pane->displayedStamp();
        shownFolder_ = pane->current();
        model_->setItems(shown);
    }
    statusBar()->showMessage(state_->status());
    refreshSelection();
}

void MainWindow::refreshSelection() {
    PaneState* pane = boundPane_.data();
    if (pane) {
        const QSet<QByteArray> selected = pane->selection();
        QItemSelection selection;
        int first = -1;
        const QList<FileItem>& items = model_->items();
        if (!selected.isEmpty()) {
            for (int row = 0; row < items.size(); ++row) {
                if (!selected.contains(items[row].url)) continue;
                QModelIndex index = model_->index(row);
                selection.select(index, index);
                if (first < 0) first = row;
            }
        }
        list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        if (first >= 0) list_->scrollTo(model_->index(first));
    }
    emit contentChanged();
}

void MainWindow::applyMinimumSize() {
    setMinimumSize(state_->viewPrefs().rightPaneVisible() ? 1007 : 736, 560);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !startedUp_) startUp();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) emit contentChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!AppDelegate::windowMayClose(this)) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void MainWindow::startUp() {
    startedUp_ = true;
    BrowserState& s = *state_;
    s.bootstrap();
    bindPane();
    AppHooks& hooks = AppHooks::shared();
    hooks.active = &s;
    if (!hooks.pending.isEmpty()) {
        QList<QByteArray> replay;
        replay.swap(hooks.pending);
        handleOpen(hooks, replay, false);
    }
    if (AppDelegate::renderDirectory()) return;
    QTimer::singleShot(800, qApp, [] {
        if (gLedgerOfferDone) return;
        gLedgerOfferDone = true;
        shellTasks().recoverLedgerAtLaunch();
    });
    Telemetry::send(Telemetry::Event::launch("cold", Telemetry::installChannel(), languageWord()));
    Telemetry::send(Telemetry::Event::dailyActive(0, 0));
    // The local model's clean-up, warm-up and download policy belong to the
    // AI engine, which hooks in here once it exists.
    AppDelegate::windowStarted(this);
}

}  // namespace brindlex
