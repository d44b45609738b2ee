// SPDX-License-Identifier: GPL-3.0-or-later
// Run inside its own session bus: "显示属性" reaches another program that
// owns FileManager1 with the item's file URI, and reaches nobody when no
// program owns the name (the view then shows the item in its pane).
// Exit 0 on success; a message and 1 otherwise.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/reveal.h"

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

bool eventually(const std::function<bool()>& ok) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (ok()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return ok();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return fail("usage: showinfo_probe FAKE_FILE_MANAGER");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail("no session bus");
    const QString name = QStringLiteral("org.freedesktop.FileManager1");
    if (platform::showItemPropertiesElsewhere("/tmp/a b.txt")) return fail("a request went out with no file manager");

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("calls"));
    QProcess fake;
    fake.start(QString::fromLocal8Bit(argv[1]), {out});
    if (!fake.waitForStarted()) return fail("the stand-in file manager did not start");
    if (!eventually([&] { return bus.interface()->isServiceRegistered(name).value(); }))
        return fail("the stand-in file manager took no name");
    if (!platform::showItemPropertiesElsewhere("/tmp/a b.txt")) return fail("the request was not sent");
    const auto recorded = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    if (!eventually([&] { return recorded() == "file:///tmp/a%20b.txt\n"; })) {
        std::fprintf(stderr, "recorded: %s\n", recorded().constData());
        return fail("the file manager did not get the item's URI");
    }
    fake.kill();
    fake.waitForFinished();
    if (!eventually([&] { return !bus.interface()->isServiceRegistered(name).value(); }))
        return fail("the name stayed after the stand-in ended");

    // This program as the owner: nothing goes to ourselves.
    if (!bus.registerService(name)) return fail("could not take the name here");
    if (platform::showItemPropertiesElsewhere("/tmp/a b.txt")) return fail("a request went to this very program");
    std::printf("ShowItemProperties reached the other file manager with the item's URI\n");
    return 0;
}
