// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the given paths on the X clipboard as a Cut, then reads the clipboard
// back through xclip (another X client) while serving it, and prints what
// xclip printed. Run by the clipboard test under an Xvfb it started.
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <vector>

#include "platform/mimedata.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::vector<QByteArray> paths;
    for (int i = 1; i < argc; ++i) paths.push_back(argv[i]);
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
