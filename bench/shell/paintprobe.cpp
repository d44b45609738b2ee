// SPDX-License-Identifier: GPL-3.0-or-later
// paintprobe: the brindlex window as the program makes it, with every paint
// event logged. The program itself never logs paints; this one is for
// finding out what an input repaints. Drive it from outside (xdotool, in
// Xvfb) and read the log on stderr: one line per key press reaching the
// window ("key" and the key's code) and per paint ("paint", the microseconds
// since start, the microseconds the paint took, the area of its region in
// pixels, the widget's class and its object name with those of its named
// ancestors, then the region's rects), per layout request ("layout", the class and names) and per
// move or resize ("move", "resize", the new geometry, the class and names),
// and per other event that took 50 µs or more outside any other ("event",
// the microseconds it took, its type, the receiver's class and names). At
// each key to a list or grid it also names the visible widgets that lie over
// its viewport ("overlap"), which make a scroll draw the viewport again
// rather than move what it shows.
//
//   paintprobe FOLDER [program arguments...]
#include <cstdio>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QWidget>

#include "platform/defaults.h"
#include "shell/appdelegate.h"
#include "shell/filetasksport.h"
#include "shell/shelltasks.h"

using namespace brindlex;

namespace {

QString nameOf(const QObject* o) {
    QString out = QString::fromLatin1(o->metaObject()->className());
    QString names;
    for (const QObject* p = o; p; p = p->parent())
        if (!p->objectName().isEmpty()) names += QLatin1Char(' ') + p->objectName();
    return out + names;
}

class ProbeApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::KeyPress && receiver->isWidgetType() && static_cast<QWidget*>(receiver)->hasFocus()) {
            std::fprintf(stderr, "key %lld %d\n", clock_.nsecsElapsed() / 1000,
                         static_cast<QKeyEvent*>(e)->key());
            logOverlaps(static_cast<QWidget*>(receiver));
        }
        if (t == QEvent::LayoutRequest)
            std::fprintf(stderr, "layout %lld %s\n", clock_.nsecsElapsed() / 1000, qPrintable(nameOf(receiver)));
        if ((t == QEvent::Move || t == QEvent::Resize) && receiver->isWidgetType()) {
            const QRect g = static_cast<QWidget*>(receiver)->geometry();
            std::fprintf(stderr, "%s %lld %d,%d %dx%d %s\n", t == QEvent::Move ? "move" : "resize",
                         clock_.nsecsElapsed() / 1000, g.x(), g.y(), g.width(), g.height(),
                         qPrintable(nameOf(receiver)));
        }
        if (t != QEvent::Paint && t != QEvent::UpdateRequest) {
            if (depth_ > 0) return QApplication::notify(receiver, e);
            ++depth_;
            const QPointer<QObject> alive = receiver;  // a deferred delete ends it
            const qint64 start = clock_.nsecsElapsed();
            const bool out = QApplication::notify(receiver, e);
            const qint64 took = clock_.nsecsElapsed() - start;
            --depth_;
            if (took >= 50000 && alive)
                std::fprintf(stderr, "event %lld %lld %d %s\n", start / 1000, took / 1000, int(t),
                             qPrintable(nameOf(receiver)));
            return out;
        }
        long long area = 0;
        if (t == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) area += qint64(r.width()) * r.height();
        const qint64 start = clock_.nsecsElapsed();
        const bool out = QApplication::notify(receiver, e);
        const qint64 end = clock_.nsecsElapsed();
        QString rects;
        if (t == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                rects += QStringLiteral(" [%1,%2 %3x%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        std::fprintf(stderr, "%s %lld %lld %lld %s%s\n", t == QEvent::Paint ? "paint" : "sync", start / 1000,
                     (end - start) / 1000, area, qPrintable(nameOf(receiver)), qPrintable(rects));
        return out;
    }

private:
    // The visible widgets over the focused view's viewport (or its
    // ancestors' parts over it), which keep a scroll from being a copy of
    // what is drawn ("overlap" and the names).
    static void logOverlaps(QWidget* focused) {
        auto* area = qobject_cast<QAbstractScrollArea*>(focused);
        if (!area) return;
        const QWidget* w = area->viewport();
        // Visible children move with a scroll, drawing their old and new places.
        for (const QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                std::fprintf(stderr, "overlap %d,%d %dx%d %s (a child)\n", child->x(), child->y(), child->width(),
                             child->height(), qPrintable(nameOf(child)));
        QRect r = w->rect().translated(w->pos());
        while (w && !w->isWindow() && w->parentWidget()) {
            const QWidget* parent = w->parentWidget();
            bool above = false;
            for (QObject* o : parent->children()) {
                auto* sibling = qobject_cast<QWidget*>(o);
                if (!sibling || !sibling->isVisible() || sibling->isWindow()) continue;
                if (!above) {
                    above = sibling == w;
                    continue;
                }
                if (sibling->geometry().intersects(r))
                    std::fprintf(stderr, "overlap %d,%d %dx%d %s\n", sibling->x(), sibling->y(), sibling->width(),
                                 sibling->height(), qPrintable(nameOf(sibling)));
            }
            r.translate(parent->pos());
            w = parent;
        }
    }

    int depth_ = 0;
    QElapsedTimer clock_ = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: paintprobe FOLDER [program arguments...]\n");
        return 2;
    }
    std::vector<std::string> args(argv, argv + argc);
    const std::string folder = args[1];
    args.erase(args.begin() + 1);
    platform::Defaults::standard().setLaunchArguments(args);
    ProbeApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlex"));
    QApplication::setDesktopFileName(QStringLiteral("brindlex"));
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    FileTasksPort fileTasks;
    setShellTasks(&fileTasks);
    AppDelegate delegate;
    delegate.launch({QByteArray::fromStdString(folder)});
    const int status = app.exec();
    delegate.shutdown();
    return status;
}
