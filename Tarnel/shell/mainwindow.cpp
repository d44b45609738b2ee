// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, its layout, its menus and its start-up work.
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/naming/namingservice.h"
#include "ai/naming/proposal.h"
#include "aiactions/organizer.h"
#include "aiactions/folderpreread.h"
#include "aiactions/selectionproposal.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/display.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "inspector/widgets/rightpanehost.h"
#include "onboarding/onboardingdefaults.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "platform/defaults.h"
#include "shell/aibar.h"
#include "shell/appdelegate.h"
#include "shell/apphooks.h"
#include "navigation/tabs.h"
#include "shell/menubar.h"
#include "shell/windowactionsetup.h"
#include "shell/navevents.h"
#include "shell/panecolumn.h"
#include "shell/shelltasks.h"
#include "shell/standardparts.h"
#include "shell/statusbar.h"
#include "shell/topbar.h"
#include "shell/windowrules.h"
#include "views/windowops.h"
#include "windowactions/appfileactions.h"
#include "windowparts/brainport.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {
// The ledger recovery is offered once per process, by the first window.
bool gLedgerOfferDone = false;

// Reduces the interface language to one of three fixed words for the launch event; any other tag,
// for instance "zh-Hant", is reported as "other".
std::string languageWord() {
    const std::string lang = Loc::shared().language();
    if (lang == "zh-Hans") return "zhHans";
    if (lang == "en") return "en";
    return "other";
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Children cannot be dragged shut, so the minimum sizes given to the columns and rows in
// arrangePanes hold while the user moves a handle.
QSplitter* splitter(Qt::Orientation orientation, QWidget* parent) {
    auto* s = new QSplitter(orientation, parent);
    s->setChildrenCollapsible(false);
    return s;
}

// A key that was never stored reads as false, so "not yet seen" and "not yet completed" need no
// initial value.
bool userDefault(const char* key) {
    return platform::Defaults::standard().boolean(key).value_or(false);
}

bool brainReady(const BrowserState& s) {
    return BrainPort::shared().readiness(s.ollamaUp()).kind == BrainReadiness::Kind::ready;
}
}  // namespace

// Lets the next window that starts up in this process schedule an offer that counts again; without
// it the flag stays set once an offer was made.
void MainWindow::resetProcessWideStartUp() { gLedgerOfferDone = false; }

MainWindow::MainWindow(QWidget* parent, ActionsFactory makeActions)
    : QMainWindow(parent), makeActions_(std::move(makeActions)) {
    // An accepted close deletes the window, so it must live on the heap, and code that may outlive
    // it needs a guarded pointer or a connection with the window as its context.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("main"));
    // The static initialiser runs once per process, however many windows are made. It has to come
    // before rebuild(), which takes the sidebar, banners and right pane from this registry.
    static const bool registered = [] {
        registerStandardParts(WindowParts::shared());
        return true;
    }();
    (void)registered;
    // The default factory is used only when the caller passed none. It is kept as a member because
    // every rebuild() calls it again with the new state.
    if (!makeActions_)
        makeActions_ = [this](BrowserState& s) -> std::unique_ptr<FileActions> { return makeWindowFileActions(s, this); };
    resize(1100, 680);
    frameSave_ = new QTimer(this);
    frameSave_->setSingleShot(true);
    frameSave_->setInterval(400);
    connect(frameSave_, &QTimer::timeout, this, &MainWindow::saveFrameNow);
    restoreFrame();
    rebuild();
    // The settings' "show the onboarding again" writes false: the sheet comes
    // back at its first step. A value the command line gives is not the
    // stored one, and hides every change of it.
    QPointer<MainWindow> self(this);
    onboardingWatch_ = platform::Defaults::standard().observe("onboardingCompleted", [self] {
        // The answer is queued on the application object instead of being given inside the
        // defaults' notification. The window may be gone by the time it runs, hence the guarded
        // pointer, and a window that has not started up yet leaves the matter to its own first-run
        // check.
        QMetaObject::invokeMethod(qApp, [self] {
            if (!self || !self->startedUp_ || platform::Defaults::standard().launchArgument("onboardingCompleted")) return;
            if (userDefault("onboardingCompleted")) return;
            self->presentOnboarding();
        }, Qt::QueuedConnection);
    });
}

namespace {
constexpr const char* frameKey = "mainWindowFrame";
}  // namespace

// Applies the stored frame in steps: size first, then place, then the maximised state. A missing
// or malformed entry leaves the default of 1100 by 680 set by the constructor.
void MainWindow::restoreFrame() {
    const auto frame = platform::Defaults::standard().dictionary(frameKey);
    if (!frame || !frame->is_object()) return;
    const auto number = [&](const char* k) -> std::optional<int> {
        const auto it = frame->find(k);
        if (it == frame->end() || !it->is_number()) return std::nullopt;
        return int(it->get<double>());
    };
    const auto w = number("width"), h = number("height"), x = number("x"), y = number("y");
    // Both sizes are required, while a missing x or y only costs the place. A stored 300 by 200
    // passes here, but applyMinimumSize() in the rebuild that follows raises it to at least 736 by
    // 560.
    if (!w || !h || *w < 200 || *h < 150) return;
    QRect wanted(x.value_or(0), y.value_or(0), *w, *h);
    // The screen is the one that holds the centre of the stored frame, not its corner. If that
    // screen has been unplugged, the result is null: the primary screen then bounds the size and
    // the stored place is not used.
    QScreen* screen = x && y ? QGuiApplication::screenAt(wanted.center()) : nullptr;
    if (QScreen* room = screen ? screen : QGuiApplication::primaryScreen())
        wanted.setSize(wanted.size().boundedTo(room->availableGeometry().size()));
    resize(wanted.size());
    // The place only for the first window, and only on a screen that shows it;
    // later windows leave theirs to the window manager.
    static bool placed = false;
    if (screen && !placed) move(wanted.topLeft());
    placed = true;
    const auto maximized = frame->find("maximized");
    if (maximized != frame->end() && maximized->is_boolean() && maximized->get<bool>())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::scheduleFrameSave() {
    // Each move or resize restarts the 400 ms timer, so a drag is stored once, after it comes to
    // rest. Sizes set before the window is shown are not stored.
    if (isVisible() && frameSave_) frameSave_->start();
}

void MainWindow::saveFrameNow() {
    // A hidden window writes nothing, which is why closeEvent() calls this while the window is
    // still visible.
    if (!isVisible()) return;
    const bool maximized = isMaximized() || isFullScreen();
    // A maximised window keeps the frame it returns to.
    const QRect normal = maximized ? normalGeometry() : QRect(pos(), size());
    if (!normal.isValid()) return;
    platform::Defaults::Json frame = {{"x", normal.x()}, {"y", normal.y()}, {"width", normal.width()},
                                      {"height", normal.height()}, {"maximized", maximized}};
    // An unchanged frame is not written again, for instance when a window is moved and put back
    // before the timer fires.
    if (platform::Defaults::standard().dictionary(frameKey) == frame) return;
    platform::Defaults::standard().set(frameKey, std::move(frame));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    scheduleFrameSave();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    scheduleFrameSave();
}

MainWindow::~MainWindow() {
    // The views hold the state and the actions: they go first.
    for (auto& c : paneConnections_) disconnect(c);
    delete takeCentralWidget();
    for (const QPointer<QDialog>& sheet : std::as_const(sheets_)) delete sheet.data();
    // The actions were made on a reference to the state, so they must be destroyed before it.
    actions_.reset();
    state_.reset();
}

// Replaces the state and everything built on it, and is also how the constructor builds the window
// the first time. The teardown follows the destructor's order: connections, views, sheets,
// actions, state. Only then may the new state be filled and the menus and content be built from
// it.
void MainWindow::rebuild() {
    for (auto& c : paneConnections_) disconnect(c);
    paneConnections_.clear();
    boundPane_ = nullptr;
    delete takeCentralWidget();
    for (const QPointer<QDialog>& sheet : std::as_const(sheets_)) delete sheet.data();
    sheets_.clear();
    actions_.reset();
    // The assignment below destroys the old state when state_ already points to the new one. A
    // signal from the old one during that time would run this window's handlers against a state
    // that has nothing built on it yet.
    if (state_) disconnect(state_.get(), nullptr, this, nullptr);
    state_ = std::make_unique<BrowserState>();
    actions_ = makeActions_(*state_);
    state_->focusPaneTable = [this](PaneState* pane, bool selectFirstRow) { focusPaneTable(pane, selectFirstRow); };
    // Organising reads the files with the naming of a selected file, three
    // at a time; the menus and views built next find the hook filled.
    OrganizeOptions organizing;
    organizing.propose = [](const QByteArray& path, const std::string& model, bool allowDownload,
                            const std::optional<ScenarioAnalysis>& analysis, std::stop_token stop) {
        return proposeFileNameFor(path, model, allowDownload, analysis, stop);
    };
    organizing.modelReady = [](bool ollamaUp) {
        return BrainPort::shared().readiness(ollamaUp).kind == BrainReadiness::Kind::ready;
    };
    installOrganizer(*state_, std::move(organizing));
    // Forgetting the last arrangement makes arrangePanes() build new columns; the old ones went
    // with the central widget. An empty brainWasReady_ makes the next refreshBanners() only record
    // the readiness, so a rebuild does not count as a change to ready.
    arrangedPanes_.clear();
    arrangedLayout_.reset();
    brainWasReady_.reset();
    showFirstWin_ = false;
    setWindowTitle(QStringLiteral("Brindlex"));
    buildMenus();
    buildContent();
    bindState();
    NavEvents::install(*state_, this);
    applyMinimumSize();
    startedUp_ = false;
    // A visible window gets no further show event for the new state, so the start-up runs here; a
    // hidden one starts up in showEvent().
    if (isVisible()) startUp();
    bindPane();
}

void MainWindow::buildMenus() {
    // The tab ports receive the state as an argument instead of capturing one, so they do not hold
    // on to a state that a rebuild has replaced. Closing and quitting go through close() and
    // AppDelegate, not straight to destruction.
    MenuPorts ports;
    ports.about = [] { AppDelegate::showAbout(); };
    ports.settings = [] { AppDelegate::showSettings(); };
    ports.checkForUpdates = [this] { AppDelegate::checkForUpdates(this); };
    ports.quit = [] { AppDelegate::requestQuit(); };
    ports.newWindow = [] { AppDelegate::openWindow(); };
    ports.closeWindow = [this] { close(); };
    ports.newTab = [](BrowserState& s) { tabs::newTab(s); };
    ports.closeCurrentTab = [](BrowserState& s) { return tabs::closeCurrentTab(s); };
    ports.reopenClosedTab = [](BrowserState& s) { tabs::reopenClosedTab(s); };
    ports.cycleTab = [](BrowserState& s, int step) { tabs::cycleTab(s, step); };
    installMenuBar(*this, *state_, *actions_, std::move(ports));
}

// Builds the tree from the outside in: sidebar and detail side by side, and in the detail a column
// of banners, top bar, AI bar, pane area and status bar. The state and the actions must already
// exist, as the parts take pointers to them.
void MainWindow::buildContent() {
    BrowserState& s = *state_;
    FileActions* actions = actions_.get();
    outer_ = splitter(Qt::Horizontal, this);
    outer_->setObjectName(QStringLiteral("windowSplit"));
    sidebar_ = WindowParts::shared().make(WindowPart::sidebar, {&s, nullptr, 0, actions, outer_});
    sidebar_->setMinimumWidth(160);
    // A part that nobody registered still yields a widget here; it stays in the splitter but
    // hidden, so the detail keeps index 1.
    sidebar_->setVisible(WindowParts::shared().isRegistered(WindowPart::sidebar));
    outer_->addWidget(sidebar_);
    auto* stack = new QWidget;  // the right pane's host takes it
    stack->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Banners: the installation and Full Disk Access banners never apply
    // here (see topBanner()), then the first success and the local model.
    bannerLayout_ = new QVBoxLayout;
    bannerLayout_->setSpacing(0);
    column->addLayout(bannerLayout_);
    // An earlier banner was deleted with the previous central widget, so the pointer must not
    // survive into refreshBanners().
    firstWinBanner_ = nullptr;
    brainBanner_ = WindowParts::shared().make(WindowPart::brainStatus, {&s, nullptr, 0, actions, stack});
    bannerLayout_->addWidget(brainBanner_);
    topBar_ = new TopBar(s, actions, stack);
    column->addWidget(topBar_);
    column->addWidget(divider(stack));
    aiBar_ = new AIBar(s, stack);
    column->addWidget(aiBar_);
    paneArea_ = new QWidget(stack);
    paneArea_->setObjectName(QStringLiteral("paneArea"));
    paneAreaLayout_ = new QVBoxLayout(paneArea_);
    paneAreaLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(paneArea_, 1);
    column->addWidget(divider(stack));
    statusBar_ = new StatusBar(s, actions, stack);
    column->addWidget(statusBar_);

    // The right pane beside the browser area, laid out by the width rule.
    rightPane_ = WindowParts::shared().make(WindowPart::rightPane, {&s, nullptr, 0, actions, nullptr});
    detail_ = new RightPaneHost(s.viewPrefs(), stack, rightPane_, outer_);
    detail_->setObjectName(QStringLiteral("detailSplit"));
    outer_->addWidget(detail_);
    // Index 1 is the detail, so extra width goes to the browser area while the sidebar keeps its
    // own.
    outer_->setStretchFactor(1, 1);
    setCentralWidget(outer_);
    arrangePanes();
    refreshBanners();
}

// A change of slots has two effects at different times: bindPane() follows the active pane at
// once, while the columns are rearranged only after the current event. The sheets follow flags in
// the state, so a command opens one by setting its flag.
void MainWindow::bindState() {
    BrowserState* s = state_.get();
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::layoutChanged}) {
        connect(s, signal, this, [this] { schedulePanes(); });
    }
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(s, signal, this, [this] { bindPane(); });
    for (auto signal : {&BrowserState::layoutChanged, &BrowserState::statusChanged, &BrowserState::viewModeChanged})
        connect(s, signal, this, [this] { emit contentChanged(); });
    connect(&s->viewPrefs(), &ViewPrefsModel::rightPaneVisibleChanged, this, [this] { applyMinimumSize(); });
    connect(s, &BrowserState::showGoToChanged, this, [this] { syncSheet(WindowPart::goToSheet, state_->showGoTo()); });
    connect(s, &BrowserState::showBatchRenameChanged, this,
            [this] { syncSheet(WindowPart::batchRenameSheet, state_->showBatchRename()); });
    connect(s, &BrowserState::showConnectServerChanged, this,
            [this] { syncSheet(WindowPart::connectServerSheet, state_->showConnectServer()); });
    connect(s, &BrowserState::ollamaUpChanged, this, [this] { refreshBanners(); });
    connect(&BrainPort::shared(), &BrainPort::changed, this, [this] { refreshBanners(); });

    // A selected file's proposal reaches its row, the suggestion column and
    // the AI bar, once the brain can name.
    SelectionProposal::Options naming;
    naming.ready = [s] { return brainReady(*s); };
    naming.propose = [](const QByteArray& path, const ScenarioAnalysis& analysis, std::stop_token stop) {
        return proposeFileName(path, analysis, stop);
    };
    auto* proposal = new SelectionProposal(*s, std::move(naming), this);
    // With "preReadEnabled" on, a listed folder is read in the background.
    installFolderPreRead(*s);
    connect(s, &BrowserState::ollamaUpChanged, proposal, [proposal] { proposal->refresh(); });
    connect(&BrainPort::shared(), &BrainPort::changed, proposal, [proposal] { proposal->refresh(); });
}

void MainWindow::bindPane() {
    // The active pane is asked for only when a pane exists. Comparing it with the bound one keeps
    // repeated calls from connecting the same pane twice, since slot changes, index changes,
    // rebuild() and startUp() all end up here.
    PaneState* pane = state_->panes().isEmpty() ? nullptr : state_->activePane();
    if (pane != boundPane_.data()) {
        // The previous pane may live on in another slot; without this its changes would still set
        // the title of this window.
        for (auto& c : paneConnections_) disconnect(c);
        paneConnections_.clear();
        boundPane_ = pane;
        if (pane) {
            // The title names the folder alone: a key that moves the
            // selection leaves it as it is.
            paneConnections_.append(connect(pane, &PaneState::currentChanged, this, [this] { refreshTitle(); }));
            for (auto signal : {&PaneState::currentChanged, &PaneState::itemsChanged, &PaneState::phaseChanged,
                                &PaneState::filterTextChanged, &PaneState::selectionChanged})
                paneConnections_.append(connect(pane, signal, this, [this] { emit contentChanged(); }));
            for (auto signal : {&PaneSearch::scopeChanged, &PaneSearch::resultsChanged, &PaneSearch::phaseChanged})
                paneConnections_.append(connect(&pane->search(), signal, this, [this] { emit contentChanged(); }));
        }
    }
    // Done even when the pane is the same, so that listeners hear of a call that changed only the
    // slots or the index.
    refreshTitle();
    emit contentChanged();
}

void MainWindow::refreshTitle() {
    PaneState* pane = boundPane_.data();
    // "/srv/docs" gives "docs" and the title "docs — Brindlex". The root "/" has nothing after its
    // last slash, so the title falls back to the program's name.
    const QString last = pane ? QFile::decodeName(pane->current()).section(QLatin1Char('/'), -1) : QString();
    setWindowTitle(last.isEmpty() ? QStringLiteral("Brindlex") : last + QStringLiteral(" — Brindlex"));
}

QList<PaneColumn*> MainWindow::paneColumns() const {
    QList<PaneColumn*> columns = paneArea_ ? paneArea_->findChildren<PaneColumn*>() : QList<PaneColumn*>();
    // The search goes through nested splitters and its order follows the object tree, so the
    // columns are put in order of pane index here.
    std::sort(columns.begin(), columns.end(), [](PaneColumn* a, PaneColumn* b) { return a->index() < b->index(); });
    return columns;
}

// The panes are arranged after the event that changed them, so that a view
// that closed its own tab is not deleted under its feet.
void MainWindow::schedulePanes() {
    // Several signals in one event lead to a single rearrangement.
    if (panesPending_) return;
    panesPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // arrangePanesNow() may have done the work in the meantime and cleared the flag; the timer
        // then has nothing left to do.
        if (panesPending_) arrangePanes();
    });
}

void MainWindow::arrangePanesNow() {
    if (panesPending_) arrangePanes();
}

// Rebuilds the columns only when the layout or the sequence of pane ids differs from what is
// shown; otherwise the existing views are kept with their focus and scroll position. A reorder of
// the same panes counts as a difference.
void MainWindow::arrangePanes() {
    panesPending_ = false;
    BrowserState& s = *state_;
    const QList<PaneState*> panes = s.panes();
    QList<QUuid> key;
    for (const PaneState* pane : panes) key.append(pane->id());
    if (arrangedLayout_ == int(s.layout()) && key == arrangedPanes_) return;
    arrangedLayout_ = int(s.layout());
    arrangedPanes_ = key;
    // Deleted before the count is checked, so columns of panes that may no longer exist do not
    // stay on screen. The key is already recorded, but a pane that arrives later changes the ids
    // and so gets past the comparison above.
    delete arrangement_.data();
    const int need = panesRequired(s.layout());
    if (panes.size() < need) return;  // an empty pane area until every pane exists
    FileActions* actions = actions_.get();
    // Indexes the panes without a check of its own, so it may run only after the count was
    // compared with what the layout requires.
    auto columnFor = [&](int i, QWidget* parent, int minWidth, int minHeight) {
        auto* c = new PaneColumn(s, *panes[i], i, actions, parent);
        c->setMinimumSize(minWidth, minHeight);
        return c;
    };
    switch (s.layout()) {
        case PaneLayout::single: arrangement_ = columnFor(0, paneArea_, 0, 0); break;
        case PaneLayout::dual: {
            QSplitter* row = splitter(Qt::Horizontal, paneArea_);
            row->addWidget(columnFor(0, row, 240, 0));
            row->addWidget(columnFor(1, row, 240, 0));
            arrangement_ = row;
            break;
        }
        // Pane 0 takes the whole upper row; panes 1 and 2 share the lower one.
        case PaneLayout::triPin: {
            QSplitter* rows = splitter(Qt::Vertical, paneArea_);
            rows->addWidget(columnFor(0, rows, 0, 130));
            QSplitter* lower = splitter(Qt::Horizontal, rows);
            lower->setMinimumHeight(130);
            lower->addWidget(columnFor(1, lower, 220, 0));
            lower->addWidget(columnFor(2, lower, 220, 0));
            rows->addWidget(lower);
            arrangement_ = rows;
            break;
        }
        case PaneLayout::quad: {
            QSplitter* rows = splitter(Qt::Vertical, paneArea_);
            for (int r = 0; r < 2; ++r) {
                QSplitter* row = splitter(Qt::Horizontal, rows);
                row->setMinimumHeight(130);
                // Row 0 holds panes 0 and 1, row 1 holds panes 2 and 3.
                row->addWidget(columnFor(2 * r, row, 220, 0));
                row->addWidget(columnFor(2 * r + 1, row, 220, 0));
                rows->addWidget(row);
            }
            arrangement_ = rows;
            break;
        }
    }
    arrangement_->setObjectName(QStringLiteral("panes.") + rawValue(s.layout()));
    paneAreaLayout_->addWidget(arrangement_);
    // A child added to a parent that is already visible starts out hidden, as it does on every
    // rearrangement after the first show.
    arrangement_->show();
}

void MainWindow::refreshBanners() {
    if (!state_ || !brainBanner_) return;
    const BrainReadiness r = BrainPort::shared().readiness(state_->ollamaUp());
    brainBanner_->setVisible(WindowParts::shared().isRegistered(WindowPart::brainStatus) &&
                             (r.kind == BrainReadiness::Kind::preparing || r.kind == BrainReadiness::Kind::failed));
    // The first-success banner: offered once per user, on a change to ready.
    const bool ready = r.kind == BrainReadiness::Kind::ready;
    // Needs a recorded "not ready" before the "ready": a model that is ready on the first call
    // only sets brainWasReady_, while false followed by true shows the banner. The default is
    // stored at once, so a second window that sees the same change finds it set and stays quiet.
    if (brainWasReady_ && !*brainWasReady_ && ready && !hasSeenFirstWin() && !userDefault("firstWinBannerShown")) {
        platform::Defaults::standard().setBool("firstWinBannerShown", true);
        showFirstWin_ = true;
    }
    brainWasReady_ = ready;
    if (showFirstWin_ && !firstWinBanner_) {
        PartContext ctx{state_.get(), nullptr, 0, actions_.get(), brainBanner_->parentWidget()};
        // Both ways out clear the flag and call refreshBanners() again, which removes the banner
        // in its last branch.
        ctx.dismiss = [this] {
            showFirstWin_ = false;
            refreshBanners();
        };
        // "试试": the banner goes and the sample demo starts in the active pane.
        ctx.primary = [this] {
            showFirstWin_ = false;
            refreshBanners();
            if (state_) state_->runSampleDemo();
        };
        firstWinBanner_ = WindowParts::shared().make(WindowPart::firstWinBanner, ctx);
        bannerLayout_->insertWidget(0, firstWinBanner_);
    } else if (!showFirstWin_ && firstWinBanner_) {
        // Hidden now so that its space is freed at once, but deleted later, because the call may
        // come from the banner's own button.
        firstWinBanner_->hide();
        firstWinBanner_->deleteLater();
        firstWinBanner_ = nullptr;
    }
}

QDialog* MainWindow::openSheet(WindowPart part) const {
    const QPointer<QDialog> sheet = sheets_.value(int(part));
    return sheet && sheet->isVisible() ? sheet.data() : nullptr;
}

// Brings one sheet in line with the wanted state and does nothing when they already agree. Closing
// goes through reject(), so that a sheet closed from here and one closed by the user both end in
// the finished handler below.
void MainWindow::syncSheet(WindowPart part, bool wanted) {
    QPointer<QDialog> sheet = sheets_.value(int(part));
    if (wanted && !sheet) {
        PartContext ctx{state_.get(), state_->panes().isEmpty() ? nullptr : state_->activePane(), state_->activeIndex(),
                        actions_.get(), this};
        if (part == WindowPart::onboardingSheet) {
            ctx.primary = [this] { syncSheet(WindowPart::onboardingSheet, false); };
            // Keeps the last step reached, which onboardingClosed() reports if the sheet is left
            // without its buttons.
            ctx.changed = [this](int step) { onboardingStep_ = step; };
        }
        QWidget* made = WindowParts::shared().make(part, ctx);
        auto* dialog = qobject_cast<QDialog*>(made);
        if (!dialog) {  // a part that is no dialog is shown in one
            dialog = new QDialog(this);
            made->setParent(dialog);
            auto* layout = new QVBoxLayout(dialog);
            layout->addWidget(made);
        }
        sheets_.insert(int(part), dialog);
        const bool onboarding = part == WindowPart::onboardingSheet;
        connect(dialog, &QDialog::finished, this, [this, part, onboarding] {
            // The entry is taken out before the deferred deletion, so a new request in between
            // makes a new dialog instead of finding the finished one. The flow is read while the
            // dialog still exists.
            QPointer<QDialog> done = sheets_.take(int(part));
            auto* sheet = qobject_cast<OnboardingSheet*>(done.data());
            const bool reported = sheet && sheet->flow().exitedThroughSheet();
            if (done) done->deleteLater();
            if (onboarding) onboardingClosed(reported);
        });
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    } else if (!wanted && sheet) {
        sheet->reject();
    }
}

void MainWindow::checkOnboarding() {
    if (!state_) return;
    switch (onboardingStart(userDefault("onboardingCompleted"), onboardingForcedByLaunchArguments(), state_->hasFDA(),
                            brainReady(*state_))) {
        case OnboardingStart::nothing: return;
        // Stored without showing the sheet. The observer from the constructor hears of this too,
        // but returns because the value is now true.
        case OnboardingStart::complete: platform::Defaults::standard().setBool("onboardingCompleted", true); return;
        case OnboardingStart::show: presentOnboarding(); return;
    }
}

void MainWindow::presentOnboarding() {
    // The start-up timer and the defaults' observer can both ask for the sheet; the second request
    // must not set the step back to 1 while the user is further on.
    if (sheets_.value(int(WindowPart::onboardingSheet))) return;  // already shown
    onboardingStep_ = 1;
    showOnboarding_ = true;
    syncSheet(WindowPart::onboardingSheet, true);
}

void MainWindow::onboardingClosed(bool reportedBySheet) {
    showOnboarding_ = false;
    // A sheet that went away without its buttons counts as skipped, once.
    if (reportedBySheet || userDefault("onboardingCompleted")) return;
    Telemetry::send(Telemetry::Event::onboardingStep(onboardingStep_, false));
    platform::Defaults::standard().setBool("onboardingCompleted", true);
}

// Does nothing when no column shows the pane, for example while a rearrangement is still pending.
// The first row is selected only if nothing is selected yet, so an existing selection survives the
// change of focus.
void MainWindow::focusPaneTable(PaneState* pane, bool selectFirstRow) {
    for (PaneColumn* column : paneColumns()) {
        if (column->pane() != pane) continue;
        if (selectFirstRow && !pane->hasSelection() && !pane->displayedItems().isEmpty())
            pane->setSelection({pane->displayedItems().first().url});
        if (QWidget* content = column->contentWidget()) content->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void MainWindow::applyMinimumSize() {
    // The right pane adds 271 to the minimum width. Showing it widens a window narrower than 1007;
    // hiding it only lowers the limit and leaves the size alone.
    setMinimumSize(state_->viewPrefs().rightPaneVisible() ? 1007 : 736, 560);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, such as a return from the minimised
    // state, and do not start anything.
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
    saveFrameNow();
    emit closed();
}

void MainWindow::startUp() {
    // Set before the work begins, so a show event that arrives during it cannot start the window a
    // second time.
    startedUp_ = true;
    BrowserState& s = *state_;
    s.bootstrap();
    bindPane();
    AppHooks& hooks = AppHooks::shared();
    hooks.active = &s;
    if (!hooks.pending.isEmpty()) {
        QList<QByteArray> replay;
        // The swap empties the pending list before the replay, so each request is opened once and
        // a later window does not repeat it.
        replay.swap(hooks.pending);
        handleOpen(hooks, replay, false, static_cast<RevealMode>(hooks.pendingMode));
    }
    // With a render directory set, the recovery offer, telemetry and first-run check are all
    // skipped.
    if (AppDelegate::renderDirectory()) return;
    // The timer belongs to the application, so it still fires if this window closes within 800 ms.
    // The flag is tested when it fires, not when it is set: two windows opened in quick succession
    // make one offer.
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
    // The first-run check, a moment after the window is shown (one pending
    // check, however often the window starts up).
    if (!onboardingCheck_) {
        onboardingCheck_ = new QTimer(this);
        onboardingCheck_->setSingleShot(true);
        onboardingCheck_->setInterval(600);
        connect(onboardingCheck_, &QTimer::timeout, this, &MainWindow::checkOnboarding);
    }
    // Starting a running timer begins its 600 ms again, so a rebuild of a visible window postpones
    // the check instead of adding another.
    onboardingCheck_->start();
}

}  // namespace brindlex
