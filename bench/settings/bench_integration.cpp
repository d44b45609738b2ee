// SPDX-License-Identifier: GPL-3.0-or-later
// The About window and the "系统集成" page against their floors: a bare
// QDialog holding the same widgets with the same texts, copied from ours
// (no models, defaults, files or lookups). Open to first paint, median of
// several rounds; the page also with a FileManager1 holder whose answer
// comes 2 s later (the page must not wait for it). Prints each time and the
// ratio to the floor.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "benchsupport.h"
#include "paintwatch.h"
#include "platform/xdgpaths.h"
#include "settings/integrationpage.h"
#include "settings/widgets/aboutwindow.h"
#include "settings/widgets/integrationview.h"

using namespace brindlex;
using benchtools::median;
using benchtools::untilPainted;

namespace {

// The same widgets, plainly, in one column.
QDialog* floorOf(QWidget* model) {
    auto* d = new QDialog;
    d->setFixedSize(model->size().expandedTo(QSize(400, 470)));
    auto* column = new QVBoxLayout(d);
    for (QWidget* w : model->findChildren<QWidget*>()) {
        if (auto* c = qobject_cast<QCheckBox*>(w)) column->addWidget(new QCheckBox(c->text()));
        else if (auto* b = qobject_cast<QPushButton*>(w)) column->addWidget(new QPushButton(b->text()));
        else if (auto* l = qobject_cast<QLabel*>(w)) {
            auto* copy = new QLabel(l->text());
            copy->setWordWrap(l->wordWrap());
            copy->setFont(l->font());
            if (!l->pixmap().isNull()) copy->setPixmap(l->pixmap());
            column->addWidget(copy);
        }
    }
    return d;
}

template <class Make>
void measure(const char* what, Make make, int rounds) {
    std::vector<double> ours, floor;
    QWidget* model = make();
    model->show();
    QCoreApplication::processEvents();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QWidget* w = make();
        w->show();
        ours.push_back(untilPainted(w, t));
        delete w;
        t.start();
        QDialog* d = floorOf(model);
        d->show();
        floor.push_back(untilPainted(d, t));
        delete d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete model;
    std::printf("%-34s %8.2f ms  floor %8.2f ms  ratio %.2f (limit 1.5)\n", what, median(ours), median(floor),
                median(ours) / median(floor));
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const int rounds = 15;
    // Installed and the default, so that the page asks who holds FileManager1.
    {
        const auto apps = platform::xdgDataHome() / "applications";
        std::filesystem::create_directories(apps);
        std::ofstream(apps / "brindlex.desktop") << "[Desktop Entry]\nType=Application\nName=Brindlex\nExec=true %U\n";
        std::filesystem::create_directories(platform::xdgConfigHome());
        std::ofstream(platform::xdgConfigHome() / "mimeapps.list")
            << "[Default Applications]\ninode/directory=brindlex.desktop;\n";
    }
    measure("About, open to first paint", [] { return static_cast<QWidget*>(new AboutWindow); }, rounds);
    // The page in a window of the settings window's size.
    auto page = [] {
        auto* w = new IntegrationSettings;
        w->resize(660, 520);
        return static_cast<QWidget*>(w);
    };
    IntegrationPage::ownerAsker() = [](QObject*, std::function<void(std::optional<QString>)> done) {
        done(std::nullopt);
    };
    measure("系统集成, open to first paint", page, rounds);
    IntegrationPage::ownerAsker() = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        QTimer::singleShot(2000, context, [done] { done(QStringLiteral("slow-holder")); });
    };
    measure("系统集成, holder answering after 2 s", page, rounds);
    return 0;
}
