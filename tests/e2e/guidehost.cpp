// SPDX-License-Identifier: GPL-3.0-or-later
// A host of the permission guide for the end-to-end tests: opens the guide
// for accessibility (never granted here) with its real panel, and a window
// that takes drops. Says on its standard output what happens: "shown",
// "dropped <uri>", "skipped", "granted".
#include <cstdio>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include "permissionguide/guidecontroller.h"
#include "permissionguide/widgets/guidewindow.h"

namespace {

void say(const QString& line) {
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

class DropTarget : public QWidget {
public:
    DropTarget() {
        setWindowTitle(QStringLiteral("drop target"));
        setAcceptDrops(true);
        setGeometry(100, 100, 300, 300);
        setStyleSheet(QStringLiteral("background: #d8e8d8;"));
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        for (const QUrl& u : e->mimeData()->urls()) say(QStringLiteral("dropped ") + u.toString());
        e->acceptProposedAction();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DropTarget target;
    target.show();
    auto& guide = brindlex::PermissionGuideController::shared();
    guide.panelFactory = brindlex::PermissionGuideWindow::make;
    guide.show(brindlex::PermissionKind::accessibility, QStringLiteral("测试的原因"), [] { say("granted"); },
               [] {
                   say("skipped");
                   QTimer::singleShot(300, qApp, &QCoreApplication::quit);
               });
    say("shown");
    return app.exec();
}
