// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting to a real server: a loopback FTP server this test starts
// (pyftpdlib on 127.0.0.1, a free port, a user with a password) is mounted
// through gvfs in a session bus of its own (dbus-run-session running this
// program again with the live cases). The share is entered, mapped to its
// host and ejected; a wrong password ends promptly; the password reaches
// neither the defaults file nor any log. Without a bus the unavailable text
// is shown.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include "common/loctext.h"
#include "platform/defaults.h"
#include "platform/netmount.h"
#include "platform/volumes.h"
#include "common/display.h"
#include "support.h"

// Runs a mount test in two processes. The outer test starts the server, waits for its port, and
// starts this same program again under dbus-run-session, passing port, password and runtime folder
// in the environment; the inner test connects, enters and ejects. The outer one then judges the
// inner by its exit status and its log, after stopping the server and clearing up. In a plain run
// the inner test finds no port and skips itself.
extern char** environ;

using namespace brindlex;
using namespace bxtest;

namespace {

// Also the text searched for in the child's log, so it has to be unlikely to occur there by
// chance.
const char* const kPassword = "pw-7f3a-Secret";

// A file that cannot be opened gives an empty string, not an error. The wait for the port file
// relies on this.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Tells whether something listens on the loopback port by connecting once and closing again; no
// FTP command is sent.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Starts argv in its own process group with stdout and stderr into `log`.
pid_t start(const std::vector<std::string>& args, const std::string& log, const std::vector<std::string>& extraEnv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: stdout is opened on the log first, and stderr
    // is then made a copy of it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why finish() can kill
    // the child and its descendants through -pid.
    posix_spawnattr_setpgroup(&at, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only when `env` is complete. Adding a string later could move the others
    // and leave these pointers dangling.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does no search in PATH, so args[0] has to be
    // a full path. On failure callers get -1.
    if (posix_spawn(&pid, args[0].c_str(), &fa, &at, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    return pid;
}

// Waits for the child at most `seconds`, then kills its group; its status.
int finish(pid_t pid, int seconds) {
    int status = -1;
    // Twenty polls of 50 ms make a second, so a limit of 90 is 1800 polls.
    for (int i = 0; i < seconds * 20; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(50000);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Means the time ran out and the group was killed; otherwise the raw wait status is returned,
    // which the caller takes apart with WIFEXITED and WEXITSTATUS.
    return -1;
}

// Detaches every mount whose path starts with `folder`, as a gvfs FUSE mount may outlast the
// session that made it.
void unmountBelow(const std::string& folder) {
    std::istringstream table(readAll("/proc/self/mountinfo"));
    std::string line;
    std::vector<std::string> points;
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string id, parent, dev, root, point;
        // The mount point is the fifth field of a mountinfo line; the rest of the line is not
        // needed.
        f >> id >> parent >> dev >> root >> point;
        // The kernel writes blanks and similar characters in a mount point as octal escapes, a
        // space as \040, and umount2 needs the real path.
        if (point.rfind(folder, 0) == 0) points.push_back(platform::unescapeMountField(point));
    }
    // Goes from the last mount to the first, so that a mount made inside another is taken off
    // before the one that holds it. MNT_DETACH works even while the mount is in use.
    for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

}  // namespace

TEST(NetShares, WithoutASessionBusConnectingIsUnavailable) {
    // Kept to be put back below, because the environment is shared by all tests of this program.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    Rig rig;
    rig.singlePane(rig.mkdir("here"));
    rig.window->connectToServer(QStringLiteral("smb://fileserver/share"));
    // The connecting text is there as soon as the call returns; the failure arrives later, so it
    // is waited for.
    EXPECT_EQ(rig.window->status(), Lq("正在连接 %@…", QStringLiteral("fileserver")));
    EXPECT_TRUE(waitUntil([&] { return rig.window->status() == Lq("无法连接服务器：%@", Lq("没有会话总线")); }));
    if (!saved.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);

    // The status still shows the earlier failure, which proves that blank input did not even start
    // an attempt.
    rig.window->connectToServer(QStringLiteral("   "));
    EXPECT_EQ(rig.window->status(), Lq("无法连接服务器：%@", Lq("没有会话总线"))) << "nothing typed, nothing happens";
    const auto before = platform::Defaults::standard().texts("recentServers");
    // A scheme without a host is turned down before the bus matters, so the address text appears
    // and not the one about the bus.
    rig.window->connectToServer(QStringLiteral(" smb:// "));
    EXPECT_EQ(rig.window->status(), Lq("地址格式不对（例：smb://192.168.1.2/共享）"));
    EXPECT_EQ(platform::Defaults::standard().texts("recentServers"), before) << "a rejected address is not remembered";
}

TEST(NetShares, RealFtpMountUnderItsOwnSession) {
    const char* py = "/usr/bin/python3";
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/libexec/gvfsd-ftp", X_OK) != 0 ||
        ::access("/usr/libexec/gvfsd-fuse", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "needs dbus-run-session, gvfs-backends, gvfs-fuse and python3-pyftpdlib (scripts/install-deps.sh)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/usr/bin/fusermount3", X_OK) != 0)
        GTEST_SKIP() << "no FUSE here (/dev/fuse, fusermount3): gvfs cannot give shares a local folder";
    char tmpl[] = "/tmp/bx-ftp-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    const std::string share = root + "/share", run = root + "/run", log = root + "/log";
    std::filesystem::create_directories(share);
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    std::ofstream(share + "/hello.txt") << "hello";
    // The server takes a free port itself and writes it down once listening:
    // a port found free beforehand may be taken by anyone before the server
    // binds it, and the test would then talk to some other listener.
    const std::string portFile = root + "/port";
    // Port 0 lets the system choose. The number is written to a second file and then renamed, so a
    // reader finds either no port file or the whole number, never half of it.
    const std::string script =
        "import os, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "a = DummyAuthorizer()\n"
        "a.add_user('bob', sys.argv[1], sys.argv[2], perm='elradfmw')\n"
        "FTPHandler.authorizer = a\n"
        "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
        "with open(sys.argv[3] + '.new', 'w') as f: f.write(str(s.address[1]))\n"
        "os.rename(sys.argv[3] + '.new', sys.argv[3])\n"
        "s.serve_forever()\n";
    // After `-c` the extra arguments reach the script as sys.argv[1] to [3]: password, shared
    // folder and port file.
    const pid_t server = start({py, "-c", script, kPassword, share, portFile}, root + "/server.log", {});
    ASSERT_GT(server, 0);
    int port = 0;
    bool up = false;
    // Python and pyftpdlib can take many seconds to start on a busy machine.
    for (int i = 0; i < 1200 && !up; ++i) {
        // Until the file exists the text is empty and atoi gives 0, which counts as not up. 1200
        // rounds of 50 ms allow about a minute.
        port = std::atoi(readAll(portFile).c_str());
        up = port > 0 && accepts(port);
        if (!up) ::usleep(50000);
    }

    int status = -1;
    if (up) {
        // readlink adds no end mark; a zeroed buffer with one byte held back keeps the path
        // terminated.
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        // The filter picks the live test alone, so the child does not start another server and
        // another child.
        const pid_t child = start({"/usr/bin/dbus-run-session", "--", self, "--gtest_filter=NetSharesLive.*"}, log,
                                  {"BX_LIVE_FTP_PORT=" + std::to_string(port), "BX_LIVE_FTP_PASSWORD=" + std::string(kPassword),
                                   "XDG_RUNTIME_DIR=" + run, "GIO_USE_VOLUME_MONITOR=unix"});
        ASSERT_GT(child, 0);
        status = finish(child, 90);
    }
    ::kill(server, SIGTERM);
    if (finish(server, 3) == -1) ::kill(server, SIGKILL);
    // Must come before the folder is removed: remove_all would otherwise walk into a share that is
    // still mounted.
    unmountBelow(run);
    // The log lies under `root`, so it is read before that is deleted.
    const std::string output = readAll(log);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    // Checked only now, because a failed ASSERT leaves the test at once and would have left the
    // server and the folder behind.
    ASSERT_TRUE(up) << "the FTP server did not start";
    // The inner test's skip message carries this marker. A skipped test also ends with status 0,
    // so the status alone would not show it.
    if (output.find("bx-no-fuse-folder") != std::string::npos) GTEST_SKIP() << "gvfs mounted the share without a FUSE folder here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output.find(kPassword), std::string::npos) << "the password reached a log";
    // Makes sure one test really ran and passed; a filter that matches nothing would end with
    // status 0 too.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(NetSharesLive, MountEnterMapEjectAndAWrongPassword) {
    const QByteArray port = qgetenv("BX_LIVE_FTP_PORT");
    const QByteArray password = qgetenv("BX_LIVE_FTP_PASSWORD");
    if (port.isEmpty()) GTEST_SKIP() << "run by NetShares.RealFtpMountUnderItsOwnSession";
    // Taken out of the environment once read, so processes started from here on do not inherit it.
    qunsetenv("BX_LIVE_FTP_PASSWORD");
    ASSERT_EQ(platform::netmountAvailability(), platform::NetmountUnavailable::none);
    Rig rig;
    PaneState* pane = rig.singlePane(rig.mkdir("start"));
    const QByteArray start = pane->current();
    // Blanks around the address and a password inside it are both on purpose: the first must be
    // trimmed, the second must not be stored.
    const QString typed = QStringLiteral(" ftp://bob:%1@127.0.0.1:%2/ ").arg(QString::fromUtf8(password), QString::fromUtf8(port));
    rig.window->connectToServer(typed);
    // Waits for the connecting text to go away, whatever follows it, so a failure is seen by the
    // checks below and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return rig.window->status() != Lq("正在连接 %@…", QStringLiteral("127.0.0.1")); }, 45000));
    if (rig.window->status() == Lq("已连接 %@，但无法进入（没有本地文件夹）", QStringLiteral("127.0.0.1")))
        GTEST_SKIP() << "bx-no-fuse-folder";
    const QByteArray folder = pane->current();
    // gvfs shows its mounts as ordinary folders below the runtime folder through FUSE; the pane
    // must have gone there.
    ASSERT_TRUE(folder.startsWith(qgetenv("XDG_RUNTIME_DIR") + "/gvfs/")) << rig.window->status().toStdString() << " " << folder.toStdString();
    // Listed at once: the mount is reported only once its folder answers.
    EXPECT_TRUE(QFileInfo(QFile::decodeName(folder + "/hello.txt")).isFile());
    // Entering the share is a normal navigation, so the folder left behind is in the history.
    EXPECT_EQ(pane->back(), (QList<QByteArray>{start}));
    EXPECT_EQ(rig.window->connectedServerHosts().value(QString::fromUtf8(folder)), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(VolumeEvents::shownMountPoints().contains(folder)) << "gvfs shares join the volumes";

    // Writes pending values out, as the check for the password reads the file itself.
    platform::Defaults::standard().flush();
    const auto recent = platform::Defaults::standard().texts("recentServers").value_or(std::vector<std::string>{});
    ASSERT_FALSE(recent.empty());
    // The user name stays in the remembered address and the password is cut out: "bob:…@" becomes
    // "bob@".
    EXPECT_EQ(recent.front(), "ftp://bob@127.0.0.1:" + port.toStdString() + "/");
    EXPECT_EQ(readAll(platform::Defaults::standard().file()).find(password.toStdString()), std::string::npos);
    EXPECT_FALSE(rig.window->status().contains(QString::fromUtf8(password)));

    // A wrong password ends promptly with the password text.
    QElapsedTimer t;
    t.start();
    // Here the name and password come as arguments instead of in the address.
    rig.window->connectToServer(QStringLiteral("ftp://127.0.0.1:%1/other").arg(QString::fromUtf8(port)),
                                QStringLiteral("bob"), QStringLiteral("wrong"));
    EXPECT_TRUE(waitUntil([&] { return rig.window->status() == Lq("连接失败：用户名或密码不对"); }, 20000))
        << rig.window->status().toStdString();
    EXPECT_LT(t.elapsed(), 20000);

    // Ejecting the share moves the pane home and unmounts it; the texts name
    // the share by its GIO name.
    QString name = folderDisplayName(folder);
    for (const platform::ShareMount& m : platform::shareMounts())
        if (m.folder.native() == folder.toStdString()) name = QString::fromStdString(m.name);
    EXPECT_NE(name, folderDisplayName(folder));
    // The sidebar's lookup of every GIO mount sees the share by that name.
    const auto named = platform::mountNames(std::chrono::seconds(5));
    // The lookup has a time limit of five seconds and may come back without a value, so that is
    // checked before the list is used.
    ASSERT_TRUE(named);
    EXPECT_TRUE(std::any_of(named->begin(), named->end(), [&](const platform::ShareMount& m) {
        return m.folder.native() == folder.toStdString() && QString::fromStdString(m.name) == name;
    }));
    // Has to exist before eject() is called, since it collects the status texts that pass and the
    // first comes at the start.
    const StatusTexts texts(*rig.window);
    rig.window->eject(folder);
    // The pane has left the share as soon as eject() returns, before the unmount is reported.
    EXPECT_EQ(pane->current(), rig.path("home"));
    ASSERT_TRUE(waitUntil([&] { return texts.seen.size() >= 2; }, 20000)) << texts.seen.join(" | ").toStdString();
    EXPECT_EQ(texts.seen, QStringList({Lq("正在推出 %@…", name), Lq("已推出 %@", name)}));
    EXPECT_FALSE(QFileInfo(QFile::decodeName(folder + "/hello.txt")).exists()) << "unmounted";
}
