// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings benches share: the time until a widget's window has
// painted it (the median of a run is benchsupport's).
#pragma once

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

namespace benchtools {

// Waits until the window of `w` has painted `w`: its next update request
// (in which the widgets paint) has been handled.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest) painted = true;
        return false;
    }
};

inline double untilPainted(QWidget* w, const QElapsedTimer& timer) {
    PaintWatch watch;
    QWidget* top = w->window();
    top->installEventFilter(&watch);
    w->update();
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!watch.painted) std::fprintf(stderr, "no paint of %s\n", qPrintable(w->objectName()));
    top->removeEventFilter(&watch);
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace benchtools
