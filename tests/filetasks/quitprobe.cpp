// SPDX-License-Identifier: GPL-3.0-or-later
// The program of the quit test: starts file tasks that run until they are
// cancelled (one plain, one copy of a large file) and returns from main
// while they run, as a user's quit does. It must end at once and cleanly:
// the tasks are cancelled as the application object goes and their workers
// are waited for, so that none is still inside Qt as Qt's statics go.
//   filetasks_quit_probe FOLDER
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "fileops/filetaskcenter.h"
#include "fileops/tasks/transfertask.h"
#include "fileops/undojournal.h"
#include "faketaskhost.h"

using namespace brindlex;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const fs::path dir = argv[1];
    fs::create_directories(dir / "dst");
    {
        std::ofstream big(dir / "big", std::ios::binary);
        big.seekp((1LL << 30) - 1);
        big.put('x');
    }
    UndoJournal journal(dir / "undo-journal.jsonl");
    auto host = std::make_shared<testsupport::FakeTaskHost>(journal);
    FileTaskCenter::shared().run<int>(
        QStringLiteral("等待"),
        [](FileTaskControl& c) {
            while (!c.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 0;
        },
        [](int) {});
    TransferRequest request;
    request.entries = {{QByteArray::fromStdString((dir / "big").string()),
                        QByteArray::fromStdString((dir / "dst" / "big").string()), false}};
    request.undoName = QStringLiteral("粘贴");
    transfer(host, std::move(request));
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    return app.exec();
}
