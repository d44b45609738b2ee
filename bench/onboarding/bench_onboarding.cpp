// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding against its floor. No other program has a first-run sheet
// that a script can open and time, so the peer is a bare QDialog holding
// the same widgets with the same texts, copied from the real sheet (labels
// wrapped as ours, in the same font; no flow, defaults, models or lookups).
// Measured, median of several rounds:
//   sheet: construction and open() over a shown window until the sheet has
//   painted;
//   render: `brindlex -BrindlexRenderOnboarding DIR` writing its eight PNGs,
//   against this program started with --floor-render LIST DIR rendering
//   the floor's copies of the same eight screens the same way (the shell's
//   renderImage, scale 2),
//   from the widgets' kinds, texts and fonts written to LIST beforehand.
// Prints each time and the ratio to the floor.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "../settings/paintwatch.h"
#include "benchsupport.h"
#include "brindlex/loc.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "onboarding/widgets/renderscreens.h"
#include "shell/onboardingrender.h"

using namespace brindlex;
using benchtools::median;
using benchtools::untilPainted;
namespace fs = std::filesystem;

namespace {

// The floor's copy of a view: its labels and buttons, in order, with their
// texts, in a plain column as wide as the view.
QWidget* copyOf(QWidget* view, QWidget* into) {
    auto* column = new QVBoxLayout(into);
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) {
            auto* copy = new QLabel(l->text());
            copy->setWordWrap(l->wordWrap());
            copy->setFont(l->font());
            column->addWidget(copy);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            column->addWidget(new QPushButton(b->text()));
        } else if (auto* t = qobject_cast<QToolButton*>(w)) {
            auto* copy = new QToolButton;
            copy->setText(t->text());
            column->addWidget(copy);
        }
    }
    into->setFixedWidth(view->width() > 0 ? view->width() : 520);
    return into;
}

OnboardingFlow::Ports ports() {
    OnboardingFlow::Ports p;
    p.hasFDA = [] { return true; };
    p.ollamaUp = [] { return false; };
    p.send = [](const Telemetry::Event&) {};
    return p;
}

// What the floor program draws, written by the bench beforehand so that
// the floor never builds our screens: per screen its file name, then per
// widget its kind (label, push or tool button), text, wrap and font.
void writeFloorScreens(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QDataStream out(&file);
    auto screens = onboardingRenderScreens();
    out << qint32(screens.size());
    for (OnboardingScreen& s : screens) {
        QList<QWidget*> parts;
        for (QWidget* w : s.view->findChildren<QWidget*>())
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) parts.append(w);
        out << s.file << qint32(parts.size());
        for (QWidget* w : parts) {
            auto* l = qobject_cast<QLabel*>(w);
            const qint32 kind = l ? 0 : qobject_cast<QPushButton*>(w) ? 1 : 2;
            out << kind << (l ? l->text() : static_cast<QAbstractButton*>(w)->text()) << bool(l && l->wordWrap())
                << w->font();
        }
    }
}

int floorRender(const QString& list, const QString& folder) {
    QDir().mkpath(folder);
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    QDataStream in(&file);
    qint32 screens = 0;
    in >> screens;
    for (int i = 0; i < screens; ++i) {
        QString name;
        qint32 count = 0;
        in >> name >> count;
        QWidget floor;
        auto* column = new QVBoxLayout(&floor);
        for (int k = 0; k < count; ++k) {
            qint32 kind = 0;
            QString text;
            bool wrap = false;
            QFont font;
            in >> kind >> text >> wrap >> font;
            if (kind == 0) {
                auto* l = new QLabel(text);
                l->setWordWrap(wrap);
                l->setFont(font);
                column->addWidget(l);
            } else if (kind == 1) {
                column->addWidget(new QPushButton(text));
            } else {
                auto* t = new QToolButton;
                t->setText(text);
                column->addWidget(t);
            }
        }
        if (!name.startsWith(QLatin1String("08"))) floor.setMinimumHeight(300);
        const int width = name.startsWith(QLatin1String("08")) ? 620 : 520;
        floor.setAttribute(Qt::WA_DontShowOnScreen);
        renderImage(floor, width, 0, 2).save(QDir(folder).filePath(name), "PNG");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--floor-render") {
        QApplication app(argc, argv);
        return floorRender(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    const int rounds = int(benchtools::argValue(argc, argv, "--rounds", 15));
    const fs::path root = fs::temp_directory_path() / ("bench-onboarding-" + std::to_string(::getpid()));
    fs::create_directories(root / "config");
    // Every program here runs on a private home, off screen.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("BRINDLEX_HOME", (root / "base").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LANGUAGE", "zh_CN", 1);
    QApplication app(argc, argv);
    Loc::shared().installForRendering("zh-Hans");

    QWidget window;
    window.resize(1100, 680);
    window.show();
    QCoreApplication::processEvents();
    // The texts and widgets the floor copies: a sheet built once.
    OnboardingSheet model(nullptr, OnboardingStep::permission, ports(), &window);
    model.show();
    QCoreApplication::processEvents();

    std::vector<double> ours, floor;
    for (int r = 0; r < rounds + 1; ++r) {
        {
            QElapsedTimer t;
            t.start();
            auto* sheet = new OnboardingSheet(nullptr, OnboardingStep::permission, ports(), &window);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            const double ms = untilPainted(&sheet->body(), t);
            if (r) ours.push_back(ms);
            delete sheet;
        }
        {
            QElapsedTimer t;
            t.start();
            auto* dialog = new QDialog(&window);
            copyOf(&model.body(), dialog);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->open();
            const double ms = untilPainted(dialog, t);
            if (r) floor.push_back(ms);
            delete dialog;
        }
    }
    benchtools::reportRatio("sheet open to first paint", median(ours), median(floor), "bare QDialog", 1.5);

    const int runs = std::max(3, rounds / 3);
    const auto rendered = benchtools::medianRun({BRINDLEX_PROGRAM, "-BrindlexRenderOnboarding", (root / "ours").string()}, runs);
    writeFloorScreens(QString::fromStdString((root / "floor.screens").string()));
    const auto floorRun = benchtools::medianRun(
        {fs::absolute(argv[0]).string(), "--floor-render", (root / "floor.screens").string(), (root / "floor").string()}, runs);
    int files = 0;
    for (const auto& e : fs::directory_iterator(root / "ours")) files += e.path().extension() == ".png";
    std::printf("render mode wrote %d PNGs\n", files);
    if (rendered) benchtools::reportRatio("render mode, eight PNGs", *rendered, floorRun, "floor program", 1.5);
    else std::printf("render mode did not exit 0\n");
    fs::remove_all(root);
    return 0;
}
