// SPDX-License-Identifier: GPL-3.0-or-later
// Another file manager for the end-to-end tests: holds
// org.freedesktop.FileManager1 on the session bus until it is ended, and
// says "owned" on its standard output once the name is its own.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return 2;
    auto reply = bus.interface()->registerService(QStringLiteral("org.freedesktop.FileManager1"),
                                                  QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return 3;
    std::puts("owned");
    std::fflush(stdout);
    return app.exec();
}
