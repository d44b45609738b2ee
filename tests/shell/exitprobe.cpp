// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate serves the instance socket in FOLDER while a
// later process writes its request slowly: half of it before the window
// quits, the rest (an empty list: reopen) only after main has returned. The
// process must end cleanly while that read runs on its pool.
//   shell_exit_probe FOLDER
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "platform/instance.h"
#include "privatehome.h"
#include "shell/appdelegate.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = argv[1];
    const int listenFd = platform::listenInstanceSocket(folder / "instance");
    if (listenFd < 0) return 3;
    // The later process, forked before any thread exists.
    const pid_t client = ::fork();
    if (client == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (folder / "instance").native();
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
        (void)!::write(fd, "{\"uris\":[", 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        (void)!::write(fd, "]}\n", 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::_exit(0);
    }
    usePrivateHome(QString::fromStdString((folder / "home").native()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    brindlex::AppDelegate delegate;
    delegate.serveInstanceSocket(listenFd);
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}
