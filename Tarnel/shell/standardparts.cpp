// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/standardparts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include "ai/download/modeldownload.h"
#include "ai/naming/namingservice.h"
#include "ai/naming/namingstore.h"
#include "ai/naming/proposal.h"
#include "aiactions/watchagent.h"
#include "aiactions/widgets/actionpane.h"
#include "browser/store.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/widgets/tasksheets.h"
#include "fileops/widgets/taskviews.h"
#include "inspector/widgets/previewpane.h"
#include "inspector/widgets/quicklook.h"
#include "inspector/widgets/rightpane.h"
#include "navigation/widgets/batchrenamesheet.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/emptystate/widgets/folderviews.h"
#include "onboarding/widgets/firstwinbanner.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "permissionguide/fulldiskaccessguide.h"
#include "navigation/widgets/connectserversheet.h"
#include "navigation/widgets/gotosheet.h"
#include "navigation/widgets/historybutton.h"
#include "navigation/widgets/pathbar.h"
#include "navigation/widgets/sidebar.h"
#include "navigation/widgets/tabbar.h"
#include "platform/defaults.h"
#include "search/widgets/searchviews.h"
#include "shell/appdelegate.h"
#include "views/previewhook.h"
#include "views/widgets/filetableview.h"
#include "views/widgets/paneviewhosts.h"
#include "windowactions/appfileactions.h"
#include "windowactions/windowtaskhost.h"
#include "windowparts/brainport.h"
#include "windowparts/brainstatusview.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {

// The view that shows a pane in the window around `anchor`: its table or
// its icon grid, whichever the pane shows.
std::function<QWidget*(const PaneState*)> tableFinder(QWidget* anchor) {
    // Held weakly, so the finder returns null once the anchor is gone.
    QPointer<QWidget> guard = anchor;
    return [guard](const PaneState* pane) -> QWidget* {
        if (!guard || !pane) return nullptr;
        // The registry is looked up by pane id at each call, so the finder follows a pane that
        // changes from table to icon grid.
        auto* surface = dynamic_cast<FileTableSurface*>(PaneTableRegistry::shared().table(pane->id()).get());
        auto* view = surface ? qobject_cast<QWidget*>(surface->viewObject()) : nullptr;
        // The registry is shared between windows, so a view found in another one is turned down.
        // Both windows are read at call time, which lets the finder be made before the anchor is
        // in its final place.
        return view && view->window() == guard->window() ? view : nullptr;
    };
}

}  // namespace

Proposal proposeFileName(const QByteArray& path, const std::optional<ScenarioAnalysis>& analysis,
                         std::stop_token stop) {
    // With no stored preference the model is qwen2.5:7b.
    const std::string model = platform::Defaults::standard().text("preferredModel").value_or("qwen2.5:7b");
    // The false is allowDownload; callers that may permit a download use proposeFileNameFor
    // directly.
    return proposeFileNameFor(path, model, false, analysis, stop);
}

Proposal proposeFileNameFor(const QByteArray& path, const std::string& model, bool allowDownload,
                            const std::optional<ScenarioAnalysis>& analysis, std::stop_token stop) {
    const NamingService service;
    ProposalServices services;
    // The lambda refers to the local service, so it is valid only until this function returns and
    // must not be kept beyond the proposeName call.
    services.nameFromContent = [&service](const NamingQuestion& q, std::stop_token st) {
        return service.nameFromContent(q, st);
    };
    return proposeName(path.toStdString(), model, allowDownload, analysis, services, stop);
}

// The file menu's organise action over the window's hook; none while the
// window has no organiser, so the menu says why it is disabled.
static std::function<void(const QList<QByteArray>&, bool)> menuOrganize(BrowserState* state) {
    // Tested once, when the list or icon view is built, so the window's organize hook has to be
    // set before that for the action to be offered.
    if (!state->organize) return {};
    QPointer<BrowserState> window = state;
    return [window](const QList<QByteArray>& urls, bool allowDownload) {
        // Tested again at the click, since the window may have closed or dropped its organiser
        // after the menu action was handed out.
        if (window && window->organize && !urls.isEmpty()) window->organize(*window, urls, allowDownload, {});
    };
}

// The one preview window, driven by the tables through the preview hook.
// It is made the first time a table asks for it: until then a refresh or a
// close has no window to act on (neither acts on a hidden one).
void connectPreviewWindow() {
    // A second registration of the parts would otherwise connect every signal again, and each
    // request would be handled twice.
    static bool connected = false;
    if (connected) return;
    connected = true;
    static QPointer<QLCoordinator> window;
    // Set at exit, so that a toggle arriving after the window's deletion does not make a new one.
    static bool quitting = false;
    PreviewHook& hook = PreviewHook::shared();
    QObject::connect(&hook, &PreviewHook::toggleRequested, qApp, [](const QList<QByteArray>& urls, QObject* table) {
        if (!window && !quitting) {
            window = new QLCoordinator;
            // The window can close without the hook having asked for it; this carries the change
            // back, so the hook does not go on reporting a visible preview.
            QObject::connect(window, &QLCoordinator::closed, &PreviewHook::shared(),
                             [] { PreviewHook::shared().setVisible(false); });
        }
        if (window) window->present(urls, table);
    });
    QObject::connect(&hook, &PreviewHook::refreshRequested, qApp, [](QObject* table, const QList<QByteArray>& urls) {
        if (window) window->refresh(table, urls);
    });
    QObject::connect(&hook, &PreviewHook::closeRequested, qApp, [] {
        if (window) window->closePreview();
    });
    // The preview pane's button under a file toggles the same window.
    PreviewPane::toggleQuickLook = [](const QList<QByteArray>& urls) { PreviewHook::shared().toggle(urls, nullptr); };
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        quitting = true;
        // Deleted here, while the application object still exists, as the static pointer owns
        // nothing and no parent was given.
        delete window;
    });
}

// Fills the registry with one factory for each part. A factory runs when a window asks for its
// part and gives null if the context lacks something it needs. The context is passed by reference
// and may be gone afterwards, so callbacks that run later copy what they use and hold the
// BrowserState through a QPointer.
void registerStandardParts(WindowParts& parts) {
    connectPreviewWindow();
    // Without a tray (and unless the user hid the item) the status bar
    // opens the watch agent's popover: its symbol and the waiting count.
    parts.set(WindowPart::agentButton, [](const PartContext& ctx) -> QWidget* {
        auto* button = new QToolButton(ctx.parent);
        button->setObjectName(QStringLiteral("agentButton"));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setToolTip(Lq("后台盯梢"));
        button->setAccessibleName(Lq("后台盯梢"));
        QPointer<QToolButton> guard(button);
        auto refresh = [guard] {
            if (!guard) return;
            const auto count = WatchAgent::shared().pending().size();
            // Three waiting items show as "✦ 3"; with none the symbol stands alone.
            guard->setText(count >= 1 ? QStringLiteral("✦ %1").arg(count) : QStringLiteral("✦"));
            AppDelegate* app = AppDelegate::instance();
            // Evaluated afresh each time, so the button goes away when a status item appears and
            // comes back when it is lost.
            guard->setVisible(app && !app->hasStatusItem() && isMenuBarAgentVisible());
        };
        // The button is the context of the connections, which end with it although the watch agent
        // lives on.
        QObject::connect(&WatchAgent::shared(), &WatchAgent::pendingChanged, button, refresh);
        if (AppDelegate* app = AppDelegate::instance())
            QObject::connect(app, &AppDelegate::statusItemChanged, button, refresh);
        QObject::connect(button, &QToolButton::clicked, button, [guard] {
            AppDelegate* app = AppDelegate::instance();
            if (!guard || !app) return;
            // The popover needs a place on the screen, while the button's own position is relative
            // to its parent.
            app->togglePopoverAt(QRect(guard->mapToGlobal(QPoint(0, 0)), guard->size()));
        });
        // The signals report only later changes, so the first text and visibility are set here.
        refresh();
        return button;
    });
    registerSearchParts(parts);
    // The window's banner of the local brain: shown while it prepares or failed.
    parts.set(WindowPart::brainStatus, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state) return nullptr;
        BrainPort& port = BrainPort::shared();
        BrainStatusActions actions;
        // Start and retry are the same action. A hook the port does not have leaves its action
        // empty, and one that exists is looked up again at the click.
        if (port.startDownload) actions.start = actions.retry = [] { BrainPort::shared().startDownload(); };
        if (port.cancelDownload) actions.cancel = [] { BrainPort::shared().cancelDownload(); };
        auto* view = new BrainStatusView(BrainStatusView::Style::banner, actions, ctx.parent);
        QPointer<BrowserState> state = ctx.state;
        // The view can be captured as a plain pointer, because both connections below have it as
        // their context and end with it.
        auto refresh = [view, state] {
            if (state) view->setState(BrainViewState::current(state->ollamaUp()));
        };
        QObject::connect(&port, &BrainPort::changed, view, refresh);
        // The banner depends on two sources, the port and the window's ollamaUp, so a change in
        // either recomputes it.
        QObject::connect(ctx.state, &BrowserState::ollamaUpChanged, view, refresh);
        refresh();
        return view;
    });
    // The first-run onboarding, and the banner offered once the brain is ready.
    parts.set(WindowPart::onboardingSheet, [](const PartContext& ctx) -> QWidget* {
        QPointer<BrowserState> state = ctx.state;
        OnboardingFlow::Ports ports;
        // Once the window is gone, both questions answer false instead of reading a deleted state.
        ports.hasFDA = [state] { return state && state->hasFDA(); };
        ports.ollamaUp = [state] { return state && state->ollamaUp(); };
        ports.startDownload = [] {
            // Tested at the click, so a hook set on the port after the sheet was built still
            // works.
            if (BrainPort::shared().startDownload) BrainPort::shared().startDownload();
        };
        ports.cancelDownload = [] {
            if (BrainPort::shared().cancelDownload) BrainPort::shared().cancelDownload();
        };
        ports.showFullDiskAccessGuide = [state](std::function<void()> then) {
            showFullDiskAccessGuide(FullDiskAccessPresenter::onboarding, state, std::move(then));
        };
        ports.runSampleDemo = [state] {
            if (state) state->runSampleDemo();
        };
        ports.close = ctx.primary;
        // Copied out of the context, which the sheet outlives; the step is handed on as its plain
        // number.
        auto changed = ctx.changed;
        ports.stepChanged = [changed](OnboardingStep step) {
            if (changed) changed(int(step));
        };
        // The sheet opens at the permission step and reports further steps through stepChanged.
        auto* sheet = new OnboardingSheet(ctx.state, OnboardingStep::permission, std::move(ports), ctx.parent);
        return sheet;
    });
    parts.set(WindowPart::firstWinBanner, [](const PartContext& ctx) -> QWidget* {
        return new FirstWinBanner(ctx.primary, ctx.dismiss, ctx.parent);
    });
    // The right pane's actions mode: what can be done next with the selection.
    parts.set(WindowPart::actionPane, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state) return nullptr;
        ActionPaneState::Options options;
        QPointer<BrowserState> state = ctx.state;
        // Worked out at each call, so the pane sees the model become ready without being rebuilt.
        options.ready = [state] {
            return state && BrainPort::shared().readiness(state->ollamaUp()).kind == BrainReadiness::Kind::ready;
        };
        // This is the form that passes allowDownload as false, so a proposal asked for here does
        // not permit a download.
        options.propose = proposeFileName;
        // The naming template is loaded for each name, so an edited template applies to the next
        // proposal.
        options.composeName = [](const ScenarioMatch& match, const QString& ext) {
            return QString::fromStdString(
                NamingStore::loadTemplate().compose(match.base, match.datePrefix, ext.toStdString()));
        };
        // "快速查看" toggles the preview window, as Space does.
        options.quickLook = [](const QList<QByteArray>& urls) {
            if (PreviewPane::toggleQuickLook) PreviewPane::toggleQuickLook(urls);
        };
        // Filing into a folder needs the renaming service of AppFileActions; with another
        // FileActions the option stays empty.
        if (auto* app = dynamic_cast<AppFileActions*>(ctx.actions)) {
            QPointer<BrowserState> window = ctx.state;
            options.fileInto = [app, window](const QByteArray& file, const std::optional<QString>& name,
                                             const QString& folder) {
                // Only the state is held weakly; app is a plain pointer, so the file actions have
                // to live at least as long as the window's BrowserState.
                if (window) app->renaming().fileInto(file, name, folder);
            };
        }
        return new ActionPane(*ctx.state, ctx.actions, std::move(options), ctx.parent);
    });
    // A pane with no listing to show: an empty folder, or one that cannot be read.
    parts.set(WindowPart::emptyView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.pane) return nullptr;
        return new EmptyStateView(*ctx.state, *ctx.pane, ctx.actions, ctx.parent);
    });
    parts.set(WindowPart::errorView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.pane) return nullptr;
        return new DirectoryIssueView(*ctx.state, *ctx.pane, ctx.pane->phase().error, ctx.parent);
    });
    parts.set(WindowPart::rightPane, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state) return nullptr;
        return new RightPane(*ctx.state, ctx.actions, ctx.parent);
    });
    parts.set(WindowPart::listView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane || !ctx.state || !ctx.actions) return nullptr;
        // Needs all three of pane, state and actions, unlike the empty and error views, which do
        // without actions.
        auto* table = new FileTableView(coordinatorFor(ctx.pane, ctx.state, ctx.actions), ctx.actions, ctx.parent);
        table->organize = menuOrganize(ctx.state);
        return table;
    });
    parts.set(WindowPart::sidebar, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.actions) return nullptr;
        auto* scroll = new QScrollArea(ctx.parent);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // There is no sideways scrolling, so the sidebar has to fit the width it is given; the
        // resizable setting above makes it follow the scroll area.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* sidebar = new Sidebar(*ctx.state, *ctx.actions, Store::shared(), nullptr, scroll);
        sidebar->findTable = tableFinder(scroll);
        // The scroll area takes ownership of the sidebar and is itself the part handed out.
        scroll->setWidget(sidebar);
        return scroll;
    });
    parts.set(WindowPart::tabBar, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.actions) return nullptr;
        return new TabBar(*ctx.state, *ctx.actions, ctx.index, ctx.parent);
    });
    parts.set(WindowPart::pathBar, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.actions) return nullptr;
        auto* bar = new PathBar(*ctx.state, *ctx.actions, ctx.index, ctx.parent);
        // The bar serves as its own anchor, which limits the search to the window it ends up in.
        bar->findTable = tableFinder(bar);
        return bar;
    });
    parts.set(WindowPart::goToSheet, [](const PartContext& ctx) -> QWidget* {
        return ctx.state ? new GoToSheet(*ctx.state, ctx.parent) : nullptr;
    });
    parts.set(WindowPart::connectServerSheet, [](const PartContext& ctx) -> QWidget* {
        return ctx.state ? new ConnectServerSheet(*ctx.state, ctx.parent) : nullptr;
    });
    parts.set(WindowPart::batchRenameSheet, [](const PartContext& ctx) -> QWidget* {
        return ctx.state ? new BatchRenameSheet(*ctx.state, ctx.parent) : nullptr;
    });
    // Registered apart from the other parts because it is built from a HistoryButtonSpec, not a
    // PartContext. PaneNav asks for a new button at every history change, so entries and enabled
    // state are set just once.
    parts.setHistoryButton([](const HistoryButtonSpec& spec, QWidget* parent) -> QWidget* {
        auto* button = new HistoryButton(spec.iconName, parent);
        button->setEntries(spec.entries);
        button->setEnabled(spec.enabled);
        // The callbacks are copied into the lambdas, since the spec is a reference to a local of
        // the caller and the button outlives it. An empty callback is skipped.
        QObject::connect(button, &HistoryButton::step, button, [step = spec.step] { if (step) step(); });
        QObject::connect(button, &HistoryButton::jump, button, [jump = spec.jump](int k) { if (jump) jump(k); });
        return button;
    });
    parts.set(WindowPart::iconView, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.pane || !ctx.state || !ctx.actions) return nullptr;
        auto* host = new IconViewHost(ctx.state, ctx.actions, ctx.parent);
        // The grid belongs to a host that is given its pane after construction, whereas the list
        // view receives its pane through the coordinator.
        host->setPane(ctx.pane);
        host->grid()->organize = menuOrganize(ctx.state);
        host->setFocusProxy(host->grid());  // the window's focusPaneTable reaches the grid
        return host;
    });
    parts.set(WindowPart::taskIndicator, [](const PartContext& ctx) -> QWidget* {
        return new FileTaskIndicator(ctx.parent);
    });
    // The host presents the sheets over the window; the part itself shows nothing.
    parts.set(WindowPart::taskSheetHost, [](const PartContext& ctx) -> QWidget* {
        if (!ctx.state || !ctx.parent) return nullptr;
        QPointer<BrowserState> state = ctx.state;
        // The window is taken from the parent at this moment, so the parent must already sit in
        // the window that is to show the sheets.
        FileTaskSheetHost::install(ctx.parent->window(), ctx.state->taskSheets(), WindowTaskHost::of(*ctx.state),
                                   [state](const QByteArray& path, bool isDir, bool isPackage) {
                                       // An invalid QVariant stands for no icon once the window's
                                       // state is gone.
                                       return state ? state->icon(path, isDir, isPackage, false) : QVariant();
                                   });
        // The registry expects a widget back, so an empty one is returned; the installed host does
        // the work.
        auto* anchor = new QWidget(ctx.parent);
        anchor->setObjectName(QStringLiteral("taskSheetHost"));
        return anchor;
    });
}

}  // namespace brindlex
