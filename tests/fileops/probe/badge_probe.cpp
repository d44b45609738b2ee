// SPDX-License-Identifier: GPL-3.0-or-later
// Sends a run of launcher progress values and prints how many Update
// signals a dbus-monitor on the same session bus saw, then "sent=N" with
// the number the layer reported as sent. Run under dbus-run-session by the
// badge test; without a bus it must print "sent=0".
#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <optional>

#include "platform/launcherbadge.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool monitor = argc > 1 && QByteArray(argv[1]) == "monitor";
    QProcess mon;
    if (monitor) {
        mon.start(QStringLiteral("dbus-monitor"),
                  {"--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
        mon.waitForStarted(5000);
        QThread::msleep(400);
    }
    int sent = 0;
    for (std::optional<int> p : {std::optional<int>(50), std::optional<int>(50), std::optional<int>(51),
                                 std::optional<int>(), std::optional<int>()})
        sent += platform::setLauncherProgress(p) ? 1 : 0;
    if (monitor) {
        QThread::msleep(400);
        mon.terminate();
        mon.waitForFinished(3000);
        QByteArray out = mon.readAllStandardOutput();
        std::printf("updates=%d\n", static_cast<int>(out.count("member=Update")));
    }
    std::printf("sent=%d\n", sent);
    return 0;
}
