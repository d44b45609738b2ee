// SPDX-License-Identifier: GPL-3.0-or-later
// The icon grid against a plain QListView in icon mode over a
// QStandardItemModel of the same names and icon (the floor peer), on the
// offscreen platform, 100k items, same viewport and icon size:
//  - first paint: from the listing published to the first painted grid (the
//    peer lays out its first batch only; the rest is reported apart);
//  - paging: painting every page while scrolling, ms per page;
//  - zoom: one icon-size step, relaid out and repainted;
//  - memory per item: resident memory growth over the listing / count.
#include <chrono>
#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <unistd.h>

#include "benchsupport.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "recordingfileactions.h"
#include "views/icongridlayout.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"

using namespace brindlex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 100000;
constexpr double kIcon = 84;
const QSize kViewport(1000, 700);

double ms(Clock::time_point a, Clock::time_point b) { return benchtools::ms(b - a); }

QList<FileItem> listing() {
    QList<FileItem> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        FileItem it;
        it.name = QStringLiteral("file-%1.txt").arg(i, 6, 10, QChar('0'));
        it.url = "/bench/" + it.name.toUtf8();
        it.size = i;
        items << it;
    }
    return items;
}

void paintNow(QAbstractItemView& view) {
    QPixmap pm(view.viewport()->size());
    view.viewport()->render(&pm);
}

double pageThrough(QAbstractItemView& view, int maxPages = 400) {
    QScrollBar* bar = view.verticalScrollBar();
    const int page = std::max(1, view.viewport()->height());
    int pages = 0;
    const auto t0 = Clock::now();
    for (int y = 0; y <= bar->maximum() && pages < maxPages; y += page, ++pages) {
        bar->setValue(y);
        paintNow(view);
    }
    return ms(t0, Clock::now()) / std::max(1, pages);
}

struct Result {
    double firstPaint = 0, perPage = 0, zoom = 0, bytesPerItem = 0;
};

void report(const char* what, double ours, double peer, const char* unit, double goal) {
    std::printf("%-18s ours %10.2f %s   QListView %10.2f %s   ratio %.3fx (goal <= %.1fx)\n", what, ours, unit, peer, unit,
                peer > 0 ? ours / peer : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchtools::Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const QList<FileItem> items = listing();
    const IconGridLayout cell{kIcon, double(kViewport.width())};
    // The file-type icon both views show, looked up and drawn once before
    // either is timed: the type database and the icon theme load once per
    // process, not per view.
    const auto w0 = Clock::now();
    const QIcon icon = itemIcon("a.txt", false, false);
    icon.pixmap(int(kIcon), int(kIcon));
    std::printf("  icon lookup and first drawing (untimed for both) %.1f ms\n", ms(w0, Clock::now()));

    Result ours, peer;
    {
        testing_support::RecordingFileActions actions;
        BrowserState state;
        state.setIconSize(kIcon);
        PaneSlot slot;
        slot.tabs.append(state.makePane("/bench"));
        state.setPaneSlots({slot});
        PaneState* pane = state.paneSlots()[0].tabs[0].get();
        FileIconView view(pane, &state, &actions);
        view.resize(kViewport);
        view.show();
        app.processEvents();
        const long before = benchtools::residentBytes();
        const auto t0 = Clock::now();
        pane->setItems(items);  // the listing is published
        const auto t1 = Clock::now();
        view.coordinator().refresh();
        const auto t2 = Clock::now();
        paintNow(view);
        ours.firstPaint = ms(t0, Clock::now());
        std::printf("  ours: publishing %.1f ms, model %.1f ms, paint %.1f ms\n", ms(t0, t1), ms(t1, t2),
                    ms(t2, Clock::now()));
        ours.bytesPerItem = double(benchtools::residentBytes() - before) / kItems;
        // The path-to-row index is built on the first lookup (a thumbnail
        // arriving, a reveal), after the first paint: its cost, apart.
        const long beforeIndex = benchtools::residentBytes();
        const auto i0 = Clock::now();
        const bool found = view.coordinator().row(items[kItems / 2].url).has_value();
        std::printf("  ours: row index on the first lookup %.1f ms, %.1f B per item%s\n", ms(i0, Clock::now()),
                    double(benchtools::residentBytes() - beforeIndex) / kItems, found ? "" : " (NOT FOUND)");
        ours.perPage = pageThrough(view);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const auto z0 = Clock::now();
        state.setIconSize(kIcon + 16);
        paintNow(view);
        ours.zoom = ms(z0, Clock::now());
        view.coordinator().waitForWarmup();
        state.setIconSize(kIcon);
    }
    {
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setResizeMode(QListView::Adjust);
        view.setMovement(QListView::Static);
        view.setIconSize(QSize(int(kIcon), int(kIcon)));
        view.setGridSize(QSize(int(cell.columnPitch()), int(cell.rowPitch())));
        view.resize(kViewport);
        view.show();
        app.processEvents();
        const long before = benchtools::residentBytes();
        const auto t0 = Clock::now();
        auto* model = new QStandardItemModel(&view);
        for (const FileItem& i : items) model->appendRow(new QStandardItem(icon, i.name));
        view.setModel(model);
        paintNow(view);
        peer.firstPaint = ms(t0, Clock::now());
        // QListView lays its items out in batches after the first paint;
        // paging needs them all laid out (a full scroll range).
        const auto l0 = Clock::now();
        view.doItemsLayout();
        const double layoutMs = ms(l0, Clock::now());
        peer.bytesPerItem = double(benchtools::residentBytes() - before) / kItems;
        std::printf("  QListView: laying out every item after the first paint %.1f ms (first paint and layout %.1f ms)\n",
                    layoutMs, peer.firstPaint + layoutMs);
        peer.perPage = pageThrough(view);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const IconGridLayout bigger{kIcon + 16, double(kViewport.width())};
        const auto z0 = Clock::now();
        view.setIconSize(QSize(int(kIcon + 16), int(kIcon + 16)));
        view.setGridSize(QSize(int(bigger.columnPitch()), int(bigger.rowPitch())));
        view.doItemsLayout();
        paintNow(view);
        peer.zoom = ms(z0, Clock::now());
    }
    std::printf("icon grid, %d items, viewport %dx%d, icon %.0f\n", kItems, kViewport.width(), kViewport.height(), kIcon);
    report("first paint", ours.firstPaint, peer.firstPaint, "ms", 0.5);
    report("per page", ours.perPage, peer.perPage, "ms", 1.5);
    report("zoom step", ours.zoom, peer.zoom, "ms", 0.5);
    report("memory per item", ours.bytesPerItem, peer.bytesPerItem, "B ", 0.5);
    return 0;
}
