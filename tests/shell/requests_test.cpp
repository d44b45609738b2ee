// SPDX-License-Identifier: GPL-3.0-or-later
// Reveal and open requests: the intent of a list of paths, how AppHooks
// carries a request out or keeps it for the next window, the command line's
// paths, and the instance socket that forwards them from a later process.
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "browserstate/browserstate.h"
#include "browserstate/viewprefsmodel.h"
#include "browserstate/panestate.h"
#include "platform/instance.h"
#include "platform/pathtext.h"
#include "platform/spawn.h"
#include "shell/apphooks.h"
#include "shell/commandline.h"
#include "support.h"

using namespace brindlex;
namespace fs = std::filesystem;

namespace {

QByteArray q(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

struct Tree {
    fs::path root = shelltest::freshFolder("reveal");
    Tree() {
        for (const char* f : {"a/a.txt", "a/b.txt", "b/c.txt"}) shelltest::writeFile(root / f, "x");
        fs::create_directory_symlink(root / "a", root / "link");
    }
};

}  // namespace

TEST(RevealIntent, FromPaths) {
    Tree t;
    using K = RevealIntent::Kind;
    struct Case {
        QList<QByteArray> paths;
        RevealIntent intent;
    } cases[] = {
        {{q(t.root / "missing")}, {}},
        {{}, {}},
        {{q(t.root / "a")}, {K::enter, q(t.root / "a"), {}}},
        {{q(t.root / "a") + "/"}, {K::enter, q(t.root / "a"), {}}},
        {{q(t.root / "link")}, {K::enter, q(t.root / "link"), {}}},
        {{q(t.root / "a/a.txt"), q(t.root / "a/b.txt")},
         {K::locate, q(t.root / "a"), {q(t.root / "a/a.txt"), q(t.root / "a/b.txt")}}},
        // Files in other folders are dropped, folders beside files ignored.
        {{q(t.root / "b"), q(t.root / "a/a.txt"), q(t.root / "b/c.txt")},
         {K::locate, q(t.root / "a"), {q(t.root / "a/a.txt")}}},
        {{q(t.root / "missing"), q(t.root / "b/c.txt")}, {K::locate, q(t.root / "b"), {q(t.root / "b/c.txt")}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RevealIntent::of(c.paths), c.intent) << c.paths.join(' ').toStdString();
}

// The file manager's ShowItems and ShowFolders.
TEST(RevealIntent, ItemsToShow) {
    Tree t;
    using K = RevealIntent::Kind;
    struct Case {
        QList<QByteArray> paths;
        bool enterFolders;
        QList<RevealIntent> intents;
    } cases[] = {
        // A missing file opens its folder and selects nothing; with no
        // folder either, nothing happens.
        {{q(t.root / "a/gone.txt")}, false, {{K::locate, q(t.root / "a"), {}}}},
        {{q(t.root / "gone/gone.txt")}, false, {}},
        // A folder is selected in its parent, or entered when folders are asked for.
        {{q(t.root / "a") + "/"}, false, {{K::locate, q(t.root), {q(t.root / "a")}}}},
        {{q(t.root / "a")}, true, {{K::enter, q(t.root / "a"), {}}}},
        // Items of two folders: one intent each, in the order of first mention.
        {{q(t.root / "b/c.txt"), q(t.root / "a/a.txt"), q(t.root / "b"), q(t.root / "a/b.txt")},
         false,
         {{K::locate, q(t.root / "b"), {q(t.root / "b/c.txt")}},
          {K::locate, q(t.root / "a"), {q(t.root / "a/a.txt"), q(t.root / "a/b.txt")}},
          {K::locate, q(t.root), {q(t.root / "b")}}}},
        {{q(t.root / "a"), q(t.root / "b")}, true, {{K::enter, q(t.root / "a"), {}}, {K::enter, q(t.root / "b"), {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RevealIntent::ofItems(c.paths, c.enterFolders), c.intents) << c.paths.join(' ').toStdString();
}

TEST(AppHooks, ItemsOfSeveralFoldersTakeOneTabEach) {
    Tree t;
    AppHooks& hooks = AppHooks::shared();
    hooks = AppHooks();
    BrowserState state;
    state.bootstrap();
    hooks.active = &state;
    handleOpen(hooks, {q(t.root / "a/a.txt"), q(t.root / "b/c.txt")}, true, RevealMode::items);
    ASSERT_EQ(state.paneSlots().size(), 1);
    const auto& tabs = state.paneSlots().first().tabs;
    ASSERT_EQ(tabs.size(), 2);
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return tabs[0]->current() == q(t.root / "a") &&
               tabs[0]->selection() == QSet<QByteArray>{q(t.root / "a/a.txt")} && tabs[1]->current() == q(t.root / "b") &&
               tabs[1]->selection() == QSet<QByteArray>{q(t.root / "b/c.txt")};
    }));

    // Without a window the request waits with its kind: a folder is then
    // selected in its parent, not entered.
    hooks.active = nullptr;
    handleOpen(hooks, {q(t.root / "a")}, true, RevealMode::items);
    hooks.active = &state;
    QList<QByteArray> replay;
    replay.swap(hooks.pending);
    handleOpen(hooks, replay, false, static_cast<RevealMode>(hooks.pendingMode));
    PaneState* pane = state.activePane();
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return pane->current() == q(t.root) && pane->selection() == QSet<QByteArray>{q(t.root / "a")};
    }));
    hooks = AppHooks();
}

// The file manager's ShowItemProperties shows the item in its folder with
// the right pane's 简介, whatever the pane showed before.
TEST(AppHooks, ItemPropertiesOpenTheInformation) {
    Tree t;
    AppHooks& hooks = AppHooks::shared();
    hooks = AppHooks();
    BrowserState state;
    state.bootstrap();
    hooks.active = &state;
    ViewPrefsModel& prefs = state.viewPrefs();
    const RightPaneMode mode = prefs.rightPaneMode();
    const bool visible = prefs.rightPaneVisible();
    prefs.setRightPaneMode(RightPaneMode::preview);
    prefs.setRightPaneVisible(false);
    handleOpen(hooks, {q(t.root / "a/a.txt")}, true, RevealMode::properties);
    EXPECT_EQ(prefs.rightPaneMode(), RightPaneMode::info);
    EXPECT_TRUE(prefs.rightPaneVisible());
    PaneState* pane = state.activePane();
    EXPECT_TRUE(shelltest::waitUntil([&] {
        return pane->current() == q(t.root / "a") && pane->selection() == QSet<QByteArray>{q(t.root / "a/a.txt")};
    }));
    prefs.setRightPaneMode(mode);
    prefs.setRightPaneVisible(visible);
    hooks = AppHooks();
}

TEST(AppHooks, CarriesOutOrKeepsTheLatestRequest) {
    Tree t;
    AppHooks& hooks = AppHooks::shared();
    hooks.active = nullptr;
    hooks.pending.clear();
    int activated = 0, forwarded = 0;
    hooks.activateApplication = [&] { ++activated; };
    hooks.bringMainWindowForward = [&] {
        ++forwarded;
        return true;
    };

    // No window: the request waits; a second one replaces it.
    handleOpen(hooks, {q(t.root / "a/a.txt")}, true);
    handleOpen(hooks, {q(t.root / "b/c.txt")}, true);
    EXPECT_EQ(hooks.pending, QList<QByteArray>{q(t.root / "b/c.txt")});
    // A missing path does nothing at all.
    handleOpen(hooks, {q(t.root / "missing")}, true);
    EXPECT_EQ(hooks.pending, QList<QByteArray>{q(t.root / "b/c.txt")});
    EXPECT_EQ(activated, 0);

    // The window's start-up replays it.
    BrowserState state;
    state.bootstrap();
    hooks.active = &state;
    QList<QByteArray> replay;
    replay.swap(hooks.pending);
    handleOpen(hooks, replay, false);
    PaneState* pane = state.activePane();
    ASSERT_TRUE(shelltest::waitUntil([&] {
        return pane->current() == q(t.root / "b") && pane->selection() == QSet<QByteArray>{q(t.root / "b/c.txt")};
    }));
    EXPECT_EQ(forwarded, 0);
    EXPECT_EQ(activated, 1);

    // A folder is entered in the active pane.
    handleOpen(hooks, {q(t.root / "a")}, true);
    ASSERT_TRUE(shelltest::waitUntil([&] { return pane->current() == q(t.root / "a"); }));
    EXPECT_EQ(forwarded, 1);

    // No window on screen and a new one asked for: the request waits for it.
    hooks.bringMainWindowForward = [] { return false; };
    handleOpen(hooks, {q(t.root / "b/c.txt")}, true);
    EXPECT_EQ(hooks.pending, QList<QByteArray>{q(t.root / "b/c.txt")});
    hooks = AppHooks();
}

TEST(CommandLine, RequestedPaths) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } cases[] = {
        {{"brindlex"}, {}},
        {{"brindlex", "/a/b/", "rel/x"}, {"/a/b", "/work/rel/x"}},
        {{"brindlex", "--reveal", "../y.txt"}, {"/y.txt"}},
        {{"brindlex", "file:///tmp/a%20b.txt", "file://host/x", "http://x/y"}, {"/tmp/a b.txt"}},
        {{"brindlex", "-onboardingCompleted", "YES", "-BrindlexStateDump", "/tmp/d.json", "/f"}, {"/f"}},
        {{"brindlex", "--permission-probe", "microphone"}, {}},
        {{"brindlex", "file:///bytes/%FF%FE"}, {"/bytes/\xFF\xFE"}},
    };
    for (const Case& c : cases) EXPECT_EQ(requestedPaths(c.args, "/work"), c.paths) << c.args.back();
}

TEST(Instance, ForwardsPathsToTheHolder) {
    auto sock = platform::instanceSocketPath();
    ASSERT_TRUE(sock);
    const fs::path lockFile = shelltest::freshFolder("instance") / "instance.lock";
    int lock = platform::acquireInstanceLock(lockFile);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(platform::acquireInstanceLock(lockFile), -EWOULDBLOCK);
    int listenFd = platform::listenInstanceSocket(*sock);
    ASSERT_GE(listenFd, 0);
    EXPECT_EQ((fs::status(sock->parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);

    std::optional<std::vector<std::string>> got;
    std::thread server([&] {
        int client = -EAGAIN;
        for (int i = 0; i < 200 && client == -EAGAIN; ++i) {
            client = platform::acceptInstanceClient(listenFd);
            if (client == -EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (client >= 0) got = platform::readInstanceRequest(client, std::chrono::milliseconds(2000));
    });
    const std::vector<std::string> uris{platform::fileUriOfPath("/x/a.txt"), platform::fileUriOfPath("/y")};
    EXPECT_EQ(platform::forwardToInstance(*sock, uris, std::chrono::milliseconds(2000)), 0);
    server.join();
    EXPECT_EQ(got, uris);

    ::close(listenFd);

    // A peer of another user is turned away (the server answers nothing),
    // even where the socket's folder and mode would let it connect.
    char folder[] = "/tmp/bx-instance-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const fs::path open = fs::path(folder) / "instance";
    fs::permissions(open.parent_path(), fs::perms::all);
    listenFd = platform::listenInstanceSocket(open);
    ASSERT_GE(listenFd, 0);
    fs::permissions(open, fs::perms::all);
    sock = open;
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(platform::forwardToInstance(*sock, uris, std::chrono::milliseconds(500)) == 0 ? 0 : 1);
    }
    int refused = -EAGAIN;
    for (int i = 0; i < 200 && refused == -EAGAIN; ++i) {
        refused = platform::acceptInstanceClient(listenFd);
        if (refused == -EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(refused, -EPERM);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
    ::close(listenFd);
    ::close(lock);
    fs::remove_all(folder);
}

// The read of a later process's request is pool work the exit waits for: a
// request that completes after main returned reaches no torn-down Qt.
TEST(Instance, QuittingWhileARequestIsReadExitsCleanly) {
    const fs::path folder = shelltest::freshFolder("instance-exit");
    QElapsedTimer t;
    t.start();
    platform::RunOptions options;
    options.deadline = std::chrono::seconds(20);
    const platform::RunResult r = platform::runProcess(EXIT_PROBE, {folder.native()}, options);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(r.succeeded()) << "status " << r.exitStatus << ", signal " << r.signal << ": " << r.lastErrorLine;
}

TEST(Instance, RequestsThatAreNotOneShortLineAreDropped) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::string big = "{\"uris\":[\"" + std::string(platform::kMaxInstanceRequest, 'a') + "\"]}\n";
    std::thread writer([&] {
        size_t off = 0;
        while (off < big.size()) {
            ssize_t n = ::send(pair[1], big.data() + off, big.size() - off, MSG_NOSIGNAL);
            if (n > 0) off += n;
            else if (errno != EAGAIN) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_FALSE(platform::readInstanceRequest(pair[0], std::chrono::milliseconds(2000)));
    writer.join();
    ::close(pair[1]);

    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    ASSERT_EQ(::write(pair[1], "{\"uris\":[1]}\n", 13), 13);
    EXPECT_FALSE(platform::readInstanceRequest(pair[0], std::chrono::milliseconds(500)));
    ::close(pair[1]);

    // A client that never finishes its line is dropped at the deadline.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(platform::readInstanceRequest(pair[0], std::chrono::milliseconds(200)));
    EXPECT_LT(t.elapsed(), 1500);
    ::close(pair[1]);
}

// A later process whose instance holds the lock but stays silent gives up
// after 2 s with a message and status 1.
TEST(Instance, SilentHolderMeansExitOne) {
    const fs::path root = shelltest::freshFolder("silent");
    const std::string data = (root / "data").string(), run = (root / "run").string();
    fs::create_directories(root / "data" / "Brindlex");
    fs::create_directories(root / "run" / "brindlex");
    fs::permissions(root / "run", fs::perms::owner_all);
    int lock = platform::acquireInstanceLock(root / "data" / "Brindlex" / "instance.lock");
    ASSERT_GE(lock, 0);
    int listenFd = platform::listenInstanceSocket(root / "run" / "brindlex" / "instance");
    ASSERT_GE(listenFd, 0);
    QElapsedTimer t;
    t.start();
    int status = shelltest::runProgram(BRINDLEX_PROGRAM, {"/tmp"},
                                       {"XDG_DATA_HOME=" + data, "XDG_RUNTIME_DIR=" + run, "QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 5000);
    ::close(listenFd);
    ::close(lock);
}
