// SPDX-License-Identifier: GPL-3.0-or-later
// The brindlex program. In this order: the permission probe (prints one line
// and exits), the single-instance check (a later process forwards its paths
// to the running one and exits; it needs no display), the crash marker of
// the previous run and this run's crash handlers, the application object,
// and the launch steps.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QThreadPool>

#include "aiactions/widgets/actionbutton.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "common/telemetry.h"
#include "platform/defaults.h"
#include "platform/fs.h"
#include "platform/fswatch.h"
#include "platform/instance.h"
#include "platform/pathtext.h"
#include "platform/permissions.h"
#include "platform/signals.h"
#include "platform/xdgpaths.h"
#include "shell/appdelegate.h"
#include "shell/commandline.h"
#include "shell/crashmarker.h"
#include "shell/telemetrysender.h"
#include "shell/filetasksport.h"

using namespace brindlex;

namespace {

// The first image Qt reads loads every image format plugin with its
// libraries, since each plugin is asked whether it reads the format: the
// menu bar's first icon does that on the main thread. A worker asks first,
// while the window is being built; Qt's plugin loader serialises the two.
void loadImageFormatsAside() {
    QThreadPool::globalInstance()->start([] {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader reader(&nothing, QByteArrayLiteral("png"));
        (void)reader.canRead();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Four malloc arenas instead of one per busy thread: the listing and
    // sorting workers of a large folder otherwise leave megabytes each in
    // arenas of their own that no later allocation on the GUI thread reuses;
    // with two, the listing threads of a large folder queue on their locks.
    ::mallopt(M_ARENA_MAX, 4);
    // A fixed trim threshold: freeing a large folder's old item block would
    // otherwise raise it, and the heap would keep megabytes it no longer uses.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    if (auto answer = platform::permissionProbeAnswer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    platform::ignoreSigpipe();
    // Every item the file primitives place or create is announced, so that
    // the watchers that ignore this program's own changes (the watch agent)
    // leave it out.
    platform::setPlacementObserver(&platform::OwnChangeRegistry::noteShared);
    std::vector<std::string> args(argv, argv + argc);
    if (auto text = informationRequested(args, BRINDLEX_APP_VERSION)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 || errno == EPIPE ? 0 : 1;
    }
    platform::Defaults::standard().setLaunchArguments(args);
    std::string cwd = std::filesystem::current_path().string();
    const std::vector<std::string> paths = requestedPaths(args, cwd);

    // One instance per user.
    platform::ensureAppFolder();
    auto socketPath = platform::instanceSocketPath();
    int lock = platform::acquireInstanceLock(platform::instanceLockPath());
    if (lock == -EWOULDBLOCK) {
        std::vector<std::string> uris;
        for (const std::string& p : paths) uris.push_back(platform::fileUriOfPath(p));
        int err = socketPath ? platform::forwardToInstance(*socketPath, uris, std::chrono::milliseconds(2000)) : ENOENT;
        if (err == 0) return 0;
        std::fprintf(stderr, "brindlex: %s\n",
                     L("另一个 Brindlex 正在运行，但没有响应（%@）", std::string(std::strerror(err))).c_str());
        return 1;
    }
    int listenFd = socketPath ? platform::listenInstanceSocket(*socketPath) : -1;

    auto previous = CrashMarker::checkPreviousRun();
    CrashMarker::install();

    QApplication app(argc, argv);
    loadImageFormatsAside();
    QApplication::setApplicationName(QStringLiteral("Brindlex"));
    QApplication::setApplicationVersion(QStringLiteral(BRINDLEX_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brindlex"));
    // Outside a desktop that names its icon theme, Qt looks only in hicolor,
    // which has no place or device icons: fill the gaps from Adwaita, which
    // the package depends on. A theme the desktop names still comes first.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brindlex")));
    prefetchPaneSymbols();

    // The first window's folder is known now: list it while the window is
    // built (its pane takes the listing over).
    if (paths.empty())
        PaneState::startEarlyListing(BrowserState::firstListing(StateStore::shared(), *WindowServices::standard()));

    installTelemetrySender(telemetryOrigin());
    if (previous && previous->top) Telemetry::send(Telemetry::Event::clientCrash(*previous->top));

    FileTasksPort fileTasks;
    setShellTasks(&fileTasks);
    AppDelegate delegate;
    if (listenFd >= 0) delegate.serveInstanceSocket(listenFd);
    QList<QByteArray> requested;
    for (const std::string& p : paths) requested.append(QByteArray::fromStdString(p));
    delegate.launch(requested);
    int status = app.exec();
    PaneState::dropEarlyListing();
    delegate.shutdown();
    return status;
}
