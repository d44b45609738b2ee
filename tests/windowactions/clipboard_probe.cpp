// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the given paths on the X clipboard as a Cut, then reads the clipboard
// back through xclip (another X client) while serving it, and prints what
// xclip printed. Run by the clipboard test under an Xvfb it started.
// With --kde-cut first, it plays a KDE program instead: it offers the paths
// as text/uri-list with only KDE's cut marker (no GNOME one) and serves them
// until the clipboard is taken from it or 60 s have passed (the end-to-end
// test's other program; xclip offers one type at a time).
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <vector>

#include "platform/mimedata.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::vector<QByteArray> paths;
    const bool kde = argc > 1 && QByteArray(argv[1]) == "--kde-cut";
    for (int i = kde ? 2 : 1; i < argc; ++i) paths.push_back(argv[i]);
    if (kde) {
        auto* data = new QMimeData;
        data->setData("text/uri-list", platform::uriList(paths));
        data->setData("application/x-kde-cutselection", "1");
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &app, [] {
            if (!QGuiApplication::clipboard()->ownsClipboard()) QCoreApplication::quit();
        });
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        std::printf("serving\n");
        std::fflush(stdout);
        return app.exec();
    }
    platform::setClipboardData(platform::filesMimeData(paths, true));
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer::singleShot(100, &app, [&xclip] {
        xclip.start(QStringLiteral("xclip"),
                    {"-o", "-selection", "clipboard", "-t", "x-special/gnome-copied-files"});
    });
    loop.exec();
    QByteArray out = xclip.readAllStandardOutput();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return xclip.state() == QProcess::NotRunning && xclip.exitCode() == 0 ? 0 : 1;
}
