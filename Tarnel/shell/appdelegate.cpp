// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate: launch, windows, tray, activation, requests and
// quitting.
#include "shell/appdelegate.h"

#include <chrono>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>

#include "ai/download/modeldownload.h"
#include "ai/localllm.h"
#include "ai/cache/scenariocache.h"
#include "ai/naming/analyzefile.h"
#include "ai/naming/namingservice.h"
#include "ai/naming/namingstore.h"
#include "aiactions/renamesuggestions.h"
#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "index/contentindex.h"
#include "platform/defaults.h"
#include "platform/instance.h"
#include "platform/pathtext.h"
#include "platform/reveal.h"
#include "platform/signals.h"
#include "platform/tray.h"
#include "aiactions/watchagent.h"
#include "aiactions/widgets/agentpopover.h"
#include "platform/updater.h"
#include "permissionguide/guidecontroller.h"
#include "permissionguide/widgets/guidewindow.h"
#include "settings/widgets/aboutwindow.h"
#include "settings/widgets/settingswindow.h"
#include "shell/apphooks.h"
#include "shell/crashmarker.h"
#include "settings/integration.h"
#include "shell/mainwindow.h"
#include "shell/menubar.h"
#include "shell/onboardingrender.h"
#include "shell/quitflow.h"
#include "shell/shelltasks.h"
#include "shell/statedump.h"
#include "shell/telemetrysender.h"
#include "windowparts/brainport.h"

namespace brindlex {

namespace {

AppDelegate* gDelegate = nullptr;

// How long a termination signal waits for the file tasks to stop.
constexpr std::chrono::milliseconds kTerminationDrain{3000};

// Reads the requests of later processes ("brindlex.instance"), each within
// its deadline; a pool of the process, so that a read still running when the
// application object goes is waited for.
QThreadPool& instanceRequestPool() {
    static QThreadPool* pool = makeLifetimePool("brindlex.instance", 4);
    return *pool;
}


// Qt's own texts (the buttons of message boxes, the file dialog) in the
// interface language: Qt's translation of it, swapped on every change.
void installQtTranslation() {
    static QTranslator* current = nullptr;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    if (Loc::shared().language() != "zh-Hans") return;
    auto* t = new QTranslator;
    if (t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        current = t;
    } else {
        delete t;
    }
}

}  // namespace

bool isMenuBarAgentVisible() {
    return platform::Defaults::standard().boolean("menuBarAgentVisible").value_or(true);
}

AppDelegate::AppDelegate() {
    gDelegate = this;
    activationDebounce_.setSingleShot(true);
    activationDebounce_.setInterval(1000);
    connect(&activationDebounce_, &QTimer::timeout, this, &AppDelegate::onApplicationActive);
    // The desktop session is ending (a logout): keep what quitting keeps.
    // The program goes on; the session may still be cancelled, and a real
    // end arrives as a termination signal.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitSessionData(); });
}

AppDelegate::~AppDelegate() {
    if (tray_) removeStatusItem();
    delete popover_;
    if (gDelegate == this) gDelegate = nullptr;
}

AppDelegate* AppDelegate::instance() { return gDelegate; }

void AppDelegate::launch(const QList<QByteArray>& paths) {
    qApp->setQuitOnLastWindowClosed(false);
    if (auto folder = renderDirectory()) renderOnboardingAndExit(*folder);

    // Applying and clearing rename suggestions, for the menus, the AI bar
    // and the batch-rename sheet.
    static RenameSuggestions suggestions;
    SuggestionActions::install(&suggestions);

    AppHooks& hooks = AppHooks::shared();
    hooks.openMainWindow = [] { openWindow(); };
    hooks.startContentIndex = [] { ContentIndex::shared().start(); };
    hooks.openSettings = [] { showSettings(); };
    hooks.bringMainWindowForward = [this] { return bringMainWindowForward(); };
    hooks.activateApplication = [] {
        for (MainWindow* w : windows()) {
            if (&w->state() != AppHooks::shared().active.data()) continue;
            w->raise();
            w->activateWindow();
        }
    };
    QPointer<AppDelegate> self(this);
    hooks.menuBarVisibilityUpdater = [self](bool on) {
        if (!self) return;
        if (on) self->installStatusItem();
        else self->removeStatusItem();
        emit self->statusItemChanged();  // the status-bar button follows the setting too
    };

    connectModelDownload();

    if (auto file = platform::Defaults::standard().text("BrindlexStateDump"); file && !file->empty()) {
        dump_ = std::make_unique<StateDump>(QString::fromStdString(*file));
        connect(&BrainPort::shared(), &BrainPort::changed, this, [this] { dump_->schedule(); });
        for (auto signal : {&WatchAgent::pendingChanged, &WatchAgent::watchingChanged})
            connect(&WatchAgent::shared(), signal, this, [this] { dump_->schedule(); });
    }

    // The interface language: every window gets a new state and menus.
    Loc::MainThreadHooks languageHooks;
    languageHooks.isMain = [] { return QThread::currentThread() == qApp->thread(); };
    languageHooks.post = [](std::function<void()> f) {
        QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
    };
    languageHooks.changed = [](std::uint64_t) {
        installQtTranslation();
        for (MainWindow* w : windows()) w->rebuild();
        SettingsWindow::languageChanged();
        AboutWindow::languageChanged();
    };
    Loc::shared().setMainThreadHooks(std::move(languageHooks));
    installQtTranslation();

    watchTermination();
    brindlex::claimDefaultFileViewerIfChosen();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && !activationDebounce_.isActive()) activationDebounce_.start();
    });
    if (isMenuBarAgentVisible()) installStatusItem();
    // The watch agent: one per process, watching while it is enabled.
    WatchAgent& agent = WatchAgent::shared();
    if (agent.enabled()) agent.start();

    fileManager_ = new platform::FileManager1Service(this);
    auto showItems = [](const QList<QByteArray>& p) { handleOpen(AppHooks::shared(), p, true, RevealMode::items); };
    connect(fileManager_, &platform::FileManager1Service::showItemsRequested, this, showItems);
    connect(fileManager_, &platform::FileManager1Service::showFoldersRequested, this,
            [](const QList<QByteArray>& p) { handleOpen(AppHooks::shared(), p, true, RevealMode::folders); });
    connect(fileManager_, &platform::FileManager1Service::showItemPropertiesRequested, this,
            [](const QList<QByteArray>& p) { handleOpen(AppHooks::shared(), p, true, RevealMode::properties); });
    // When another file manager gives the name up, the default one takes it.
    fileManager_->setTakesFreedName([] { return brindlex::isDefaultFileViewer(); });
    fileManager_->registerOnSessionBus();
    // The permission guide's panel, and its reveal: the entry shown here.
    PermissionGuideController::shared().panelFactory = PermissionGuideWindow::make;
    PermissionGuideController::shared().reveal = [](const QByteArray& path) {
        handleOpen(AppHooks::shared(), {path}, true, RevealMode::items);
        return true;
    };
    // Made the default from the settings: the name too, when it is free.
    QPointer<platform::FileManager1Service> service(fileManager_);
    brindlex::setFileViewerChangedHook([service](bool on) {
        if (on && service) service->registerOnSessionBus();
    });

    openWindow();
    if (!paths.isEmpty()) handleOpen(hooks, paths, true);
}

void AppDelegate::serveInstanceSocket(int listenFd) {
    instanceNotifier_ = new QSocketNotifier(listenFd, QSocketNotifier::Read, this);
    connect(instanceNotifier_, &QSocketNotifier::activated, this, [this, listenFd] {
        for (;;) {
            int client = platform::acceptInstanceClient(listenFd);
            if (client == -EAGAIN || client == -EBADF || client == -EINVAL) return;
            if (client < 0) continue;
            QPointer<AppDelegate> self(this);
            // A slow client must not hold up the window: read it aside.
            instanceRequestPool().start([self, client] {
                auto uris = platform::readInstanceRequest(client, std::chrono::milliseconds(2000));
                if (!uris) return;
                QList<QByteArray> paths;
                for (const std::string& u : *uris)
                    if (auto p = platform::fileUriPath(u)) paths.append(QByteArray::fromStdString(*p));
                const bool reopen = uris->empty();
                postToMain([self, paths, reopen] {
                    if (!self) return;
                    if (reopen) self->reopen();
                    else handleOpen(AppHooks::shared(), paths, true);
                });
            });
        }
    });
}

MainWindow* AppDelegate::openWindow() {
    auto* w = new MainWindow;
    if (gDelegate) {
        gDelegate->windows_.append(w);
        connect(w, &MainWindow::contentChanged, gDelegate, [] {
            if (gDelegate && gDelegate->dump_) gDelegate->dump_->schedule();
        });
        if (ScenarioCache* cache = w->state().scenarioStore.get())
            connect(cache, &ScenarioCache::stored, gDelegate, [] {
                if (gDelegate && gDelegate->dump_) gDelegate->dump_->schedule();
            });
        connect(w, &QObject::destroyed, gDelegate, [] {
            if (!gDelegate) return;
            gDelegate->windows_.removeAll(nullptr);
            if (gDelegate->dump_) gDelegate->dump_->schedule();
        });
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

QList<MainWindow*> AppDelegate::windows() {
    QList<MainWindow*> out;
    if (!gDelegate) return out;
    for (const auto& w : gDelegate->windows_)
        if (w) out.append(w.data());
    return out;
}

void AppDelegate::showAbout() {
    AboutWindow::showShared();
}

void AppDelegate::showSettings() {
    const platform::TrayAvailability tray = platform::trayAvailability();
    SettingsWindow::showShared({&Store::shared(), tray.available ? QString() : QString::fromStdString(tray.reason)});
}

void AppDelegate::checkForUpdates(QWidget* parent) {
    if (platform::Updater::available()) return;
    QMessageBox::information(parent, Lq("检查更新"),
                             Lq("这个版本不在程序内更新，请通过系统的软件包管理器更新 Brindlex。"));
}

std::optional<QString> AppDelegate::renderDirectory() {
    auto folder = platform::Defaults::standard().text("BrindlexRenderOnboarding");
    if (!folder || folder->empty()) return std::nullopt;
    return QString::fromStdString(*folder);
}

void AppDelegate::windowStarted(MainWindow*) {
    if (!gDelegate) return;
    if (gDelegate->dump_) gDelegate->dump_->schedule();
    warmLocalModel();
}

void AppDelegate::connectModelDownload() {
    // The status bar's and the banner's prepare and cancel, the readiness
    // while no model file loads, and loading the model once it is in place.
    ModelDownload& download = ModelDownload::shared();
    BrainPort& port = BrainPort::shared();
    port.startDownload = [] { ModelDownload::shared().start(ModelDownload::Spec::defaults()); };
    port.cancelDownload = [] { ModelDownload::shared().cancel(); };
    port.readinessOf = [](bool ollamaUp) { return brainReadiness(ollamaUp, ModelDownload::shared().readiness()); };
    // The Ollama server is probed at the settings' endpoint; the windows'
    // analysis caches run extraction and the recogniser, whose one model
    // question goes to the naming service.
    installOllamaProbe();
    ScenarioCache::setStandardCompute(
        [](const std::string& path, const std::string& model, bool allowDownload, std::stop_token stop) {
            const NamingService service;
            const AskModel ask = [&service](const std::string& q, const std::string& c, const std::string& m,
                                            std::stop_token st) { return service.askModel(q, c, m, st); };
            return analyzeFile(path, model, allowDownload, stop, ask);
        });
    // The organise menu's date switch works on the naming template.
    NamingStore& naming = NamingStore::shared();
    port.datePosition = [] { return NamingStore::shared().namingTemplate().datePosition; };
    port.lastDatePosition = [] { return NamingStore::shared().lastDatePosition(); };
    port.setDatePosition = [](DatePosition position) {
        NamingTemplate t = NamingStore::shared().namingTemplate();
        t.datePosition = position;
        NamingStore::shared().setNamingTemplate(t);
    };
    connect(&naming, &NamingStore::templateChanged, &port, [] { BrainPort::shared().notifyChanged(); });
    connect(&download, &ModelDownload::changed, &port, [] { BrainPort::shared().notifyChanged(); });
    download.postInstall = [](const std::filesystem::path&) {
        QThreadPool::globalInstance()->start([] {
            LocalLLM::shared().unload();
            LocalLLM::shared().warmUpInBackground();
        });
        BrainPort::shared().notifyChanged();
    };
}

void AppDelegate::warmLocalModel() {
    // Looking for the file stats paths: not on the main thread. Without a
    // file the model is not even tried, so one installed later still loads
    // on first use. Older model files go once the current one is in place;
    // a download that a failure, a quit or a crash interrupted goes on (a
    // cancelled one left nothing to resume).
    QThreadPool::globalInstance()->start([] {
        (void)ModelDownload::removeLegacyModels();
        if (LocalLLM::modelPath()) LocalLLM::shared().warmUpInBackground();
    });
    ModelDownload::shared().resumePartialDownload(ModelDownload::Spec::defaults());
}

bool AppDelegate::windowMayClose(MainWindow* window) {
    if (!gDelegate || gDelegate->quitting_) return true;
    if (gDelegate->tray_) return true;
    for (MainWindow* w : windows())
        if (w != window && w->isVisible()) return true;
    requestQuit();
    return false;  // still here: the user chose to stay
}

void AppDelegate::reopen() {
    const QList<MainWindow*> all = windows();
    for (MainWindow* w : all) {
        if (w->isVisible() && !w->isMinimized()) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
    for (MainWindow* w : all) {
        if (w->isMinimized()) {
            w->showNormal();
            w->raise();
            w->activateWindow();
            return;
        }
    }
    openWindow();
}

bool AppDelegate::bringMainWindowForward() {
    const QList<MainWindow*> all = windows();
    for (MainWindow* w : all)
        if (w->isVisible() && !w->isMinimized()) return true;
    for (MainWindow* w : all) {
        if (w->isMinimized()) {
            w->showNormal();
            return true;
        }
    }
    if (!AppHooks::shared().openMainWindow) return true;
    AppHooks::shared().openMainWindow();
    return false;
}

void AppDelegate::requestQuit() {
    if (!gDelegate || gDelegate->quitting_) return;
    gDelegate->quitting_ = true;
    QuitFlow flow(shellTasks(), QApplication::activeWindow());
    if (flow.confirm()) gDelegate->shutdown();
    gDelegate->quitting_ = false;
}

void AppDelegate::shutdown() {
    quitting_ = true;
    removeStatusItem();
    ContentIndex::shared().stop();
    saveState();
    removeTelemetrySender();
    CrashMarker::markCleanExit();
    // Nothing waits at quit (no updater relaunches the program): end now.
    ::_exit(0);
}

void AppDelegate::saveState() {
    // The session is the last started window's layout, saved as it changed;
    // save it once more so that nothing of it is lost, then wait for the disk.
    if (auto* s = qobject_cast<BrowserState*>(AppHooks::shared().active.data())) s->saveSession();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w)) window->saveFrameNow();
    Store::shared().drain();
    shellTasks().drain();
    platform::Defaults::standard().flush();
}

void AppDelegate::commitSessionData() { saveState(); }

void AppDelegate::terminateFromSignal() {
    platform::terminationTaken();
    quitting_ = true;
    QuitFlow::cancelAndWait(shellTasks(), int(kTerminationDrain.count()));
    shutdown();
}

void AppDelegate::watchTermination() {
    int fd = platform::terminationPipe();
    if (fd < 0) return;
    // A main thread busy in a long computation never reads the pipe: the
    // watchdog then ends the program once the drain's time has passed. The
    // exit was asked for, so it counts as clean.
    platform::armTerminationWatchdog(kTerminationDrain, [] { CrashMarker::markCleanExit(); });
    terminationNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(terminationNotifier_, &QSocketNotifier::activated, this, [this, fd] {
        unsigned char buf[16];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        terminateFromSignal();
    });
}

void AppDelegate::onApplicationActive() {
    brindlex::claimDefaultFileViewerIfChosen();
    if (auto* s = qobject_cast<BrowserState*>(AppHooks::shared().active.data())) s->refreshFullDiskAccess();
}

void AppDelegate::installStatusItem() {
    if (tray_) return;
    QIcon icon = QIcon::fromTheme(QStringLiteral("brindlex"), QIcon::fromTheme(QStringLiteral("system-file-manager")));
    tray_ = platform::makeTrayItem(QStringLiteral("Brindlex"), icon);
    if (!tray_) return;  // no tray on this desktop: closing the last window quits
    tray_->onActivated = [this] { togglePopover(); };
    emit statusItemChanged();
    // The watch agent reports its waiting proposals here.
    const auto waiting = WatchAgent::shared().pending().size();
    tray_->setTitle(waiting >= 1 ? QStringLiteral(" %1").arg(waiting) : QString());
    QPointer<AppDelegate> self(this);
    AppHooks::shared().badgeUpdater = [self](int count) {
        if (!self || !self->tray_) return;
        self->tray_->setTitle(count >= 1 ? QStringLiteral(" %1").arg(count) : QString());
    };
}

void AppDelegate::togglePopover() { togglePopoverAt(tray_ ? tray_->geometry() : QRect()); }

void AppDelegate::togglePopoverAt(const QRect& item) {
    if (!popover_) {
        popover_ = new AgentPopover(WatchAgent::shared());
        popover_->setWindowFlag(Qt::Popup);
        popover_->setWindowTitle(Lq("后台盯梢"));
    }
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    static_cast<AgentPopover*>(popover_)->refresh();
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(item.isValid() ? item.center() : cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    popover_->move(platform::trayPopupPosition(item, cursor, popover_->size(),
                                               screen ? screen->availableGeometry() : QRect()));
    popover_->show();
    popover_->activateWindow();
}

void AppDelegate::removeStatusItem() {
    if (popover_) popover_->hide();
    const bool had = tray_ != nullptr;
    tray_.reset();
    AppHooks::shared().badgeUpdater = nullptr;
    if (had) emit statusItemChanged();
}

void AppDelegate::renderOnboardingAndExit(const QString& folder) {
    QDir().mkpath(folder);
    renderOnboardingScreens(folder);
    CrashMarker::markCleanExit();
    platform::Defaults::standard().flush();
    ::_exit(0);
}

}  // namespace brindlex
