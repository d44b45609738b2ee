// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Trash questions for real: "trash_demo empty" asks before
// emptying the home trash of $XDG_DATA_HOME and prints each status;
// "trash_demo putback PATH…" puts the items back and prints what the alert
// asked to reveal. Exit status 0 when the action ran to its end.
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include "browserstate/browserstate.h"
#include "fileops/widgets/trashdialogs.h"
#include "windowactions/trashactions.h"

using namespace brindlex;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    // The dialogs are the only windows here; closing one ends nothing.
    app.setQuitOnLastWindowClosed(false);
    BrowserState window;
    TrashActions actions(window);
    actions.trashes = [] { return std::vector<platform::TrashFolder>{platform::homeTrash()}; };
    actions.confirmEmpty = [](long long n) { return presentEmptyTrashConfirmation(n, nullptr); };
    actions.alertUnknownOrigins = [](const std::vector<QByteArray>& items) {
        return presentUnknownOriginsAlert(items, nullptr);
    };
    actions.reveal = [](const QList<QByteArray>& items) {
        for (const QByteArray& i : items) std::printf("reveal %s\n", i.constData());
        std::fflush(stdout);
    };
    const QByteArray mode = argv[1];
    if (mode == "empty") {
        QObject::connect(&window, &BrowserState::statusChanged, &app, [&] {
            std::printf("status %s\n", window.status().toUtf8().constData());
            std::fflush(stdout);
            if (window.status() != QStringLiteral("正在清空废纸篓…")) app.quit();
        });
        actions.emptyTrash();
        QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(1); });
        return app.exec();
    }
    if (mode == "putback") {
        std::vector<QByteArray> items;
        for (int i = 2; i < argc; ++i) items.push_back(argv[i]);
        actions.putBack(items);
        return 0;
    }
    return 2;
}
