// SPDX-License-Identifier: GPL-3.0-or-later
// The file table against its peers on 100k rows, on the offscreen platform:
//  - first paint: from the listing published to the first painted table;
//  - paging: painting every page of the table, ms per page;
//  - memory per row: resident memory the table adds for its rows;
//  peers: a QStandardItemModel filled with the same texts and icon in a plain
//  QTableView, and a bare QAbstractTableModel over a string vector (the floor);
//  - type-select per key on 100k Chinese names (cold, warm) and 100k ASCII
//  names, against transliterating every name on every key.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <array>
#include <functional>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <unistd.h>

#include "benchsupport.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "views/filetablemodel.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/filetableview.h"
#include "recordingfileactions.h"

using namespace brindlex;
using Clock = std::chrono::steady_clock;

namespace {

// Measures three tables in turn over the same generated rows, then the cost of one type-select
// key. Each table gets a block of its own: an empty view is shown, the memory and clock baselines
// are taken, the rows are supplied and painted, and then the view is paged through. The
// first-paint and memory figures must be read before paging, which would add its own work and
// allocations. The type-select part needs no view; it runs the search directly on the listings
// with differently prepared key caches.
constexpr int kRows = 100000;

double ms(Clock::time_point a, Clock::time_point b) { return benchtools::ms(b - a); }

QList<FileItem> listing(bool chinese) {
    QList<FileItem> items;
    items.reserve(kRows);
    const QStringList words = {"报告", "项目", "资料", "合同", "发票", "照片", "会议", "记录"};
    for (int i = 0; i < kRows; ++i) {
        FileItem it;
        // The two word indexes vary at different rates and the row number keeps names unique: row
        // 9 takes words[1] twice and becomes 项目项目9.pdf. The ASCII number is padded to six digits,
        // so row 42 is file-000042.txt.
        it.name = chinese ? words[i % 8] + words[(i / 8) % 8] + QString::number(i) + ".pdf"
                          : QStringLiteral("file-%1.txt").arg(i, 6, 10, QChar('0'));
        it.url = "/bench/" + it.name.toUtf8();
        it.size = i * 37;
        it.kind = QStringLiteral("文本");
        it.modified = it.created = it.added = std::chrono::system_clock::now();
        items << it;
    }
    return items;
}

// The views call nothing of it while painting and scrolling.
using NullActions = testing_support::RecordingFileActions;

// The floor: a bare table model over a vector of strings.
class StringModel : public QAbstractTableModel {
public:
    // Filled directly, without model signals, so the rows have to be complete before a view is
    // attached.
    std::vector<std::array<QString, 4>> rows;
    // A valid parent is a cell, and cells have no children in a flat table.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& i, int role) const override {
        // Roles other than the text get an empty QVariant, so the view falls back to its defaults
        // and the floor carries no icon.
        if (role != Qt::DisplayRole) return {};
        return rows[i.row()][i.column()];
    }
};

struct Result {
    double firstPaint = 0, perPage = 0;
    double bytesPerRow = 0;
};

// render paints into the pixmap before it returns, so a clock read straight afterwards includes
// the painting. A requested repaint would wait for the event loop instead.
void paintNow(QTableView& view) {
    QPixmap pm(view.viewport()->size());
    view.viewport()->render(&pm);
}

// The time is averaged over the steps really taken, at most 2000. With nothing to scroll, maximum
// is 0 and y = 0 still paints once. A page of at least 1 keeps the loop advancing even if the
// viewport has no height.
double pageThrough(QTableView& view) {
    QScrollBar* bar = view.verticalScrollBar();
    const int page = std::max(1, view.viewport()->height());
    int pages = 0;
    const auto t0 = Clock::now();
    for (int y = 0; y <= bar->maximum() && pages < 2000; y += page, ++pages) {
        bar->setValue(y);
        paintNow(view);
    }
    return ms(t0, Clock::now()) / std::max(1, pages);
}

// The ratio is against the QStandardItemModel alone; the floor is printed for orientation. 50 ms
// against 200 ms gives 0.25x, and a peer figure of zero or less prints 0 instead of dividing by
// it.
void report(const char* what, double ours, double peer, double floor, const char* unit) {
    std::printf("%-26s ours %10.2f %s   QStandardItemModel %10.2f   floor %10.2f   ratio %.2fx\n", what, ours, unit,
                peer, floor, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchtools::Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const QList<FileItem> items = listing(false);

    // The results outlive the blocks below, while each block destroys its view before the next
    // table is measured.
    Result ours, peer, floor;
    {  // ours
        NullActions actions;
        BrowserState state;
        PaneSlot slot;
        slot.tabs.append(state.makePane("/bench"));
        state.setPaneSlots({slot});
        PaneState* pane = state.paneSlots()[0].tabs[0].get();
        FileTableView view(pane, &state, &actions);
        view.resize(1000, 700);
        view.show();
        // Handles the events of showing the empty view now, so that they are not charged to the
        // first paint.
        app.processEvents();
        const long before = benchtools::residentBytes();
        const auto t0 = Clock::now();
        pane->setItems(items);  // the listing is published
        view.coordinator().refresh();
        paintNow(view);
        ours.firstPaint = ms(t0, Clock::now());
        ours.bytesPerRow = double(benchtools::residentBytes() - before) / kRows;
        ours.perPage = pageThrough(view);
        // Waited for here so that the warm-up does not run on into the peers' timings.
        view.coordinator().waitForWarmup();
    }
    {  // QStandardItemModel with the same texts and icon
        QTableView view;
        view.resize(1000, 700);
        view.verticalHeader()->setDefaultSectionSize(22);
        view.show();
        app.processEvents();
        // Looked up before the clock starts. The items share this one QIcon's data, so the peer
        // pays for no lookup per row.
        const QIcon icon = itemIcon("a.txt", false, false);
        const long before = benchtools::residentBytes();
        const auto t0 = Clock::now();
        // The view is the model's parent and deletes it. The model is filled before setModel, so
        // the view does not react to each setItem, yet the filling counts towards the first paint.
        auto* model = new QStandardItemModel(kRows, 4, &view);
        for (int r = 0; r < kRows; ++r) {
            const FileItem& i = items[r];
            model->setItem(r, 0, new QStandardItem(icon, i.name));
            model->setItem(r, 1, new QStandardItem(formatSize(i.size, false)));
            model->setItem(r, 2, new QStandardItem(i.kind));
            model->setItem(r, 3, new QStandardItem(dateText(i.modified)));
        }
        view.setModel(model);
        paintNow(view);
        peer.firstPaint = ms(t0, Clock::now());
        peer.bytesPerRow = double(benchtools::residentBytes() - before) / kRows;
        peer.perPage = pageThrough(view);
    }
    {  // the floor
        QTableView view;
        view.resize(1000, 700);
        view.verticalHeader()->setDefaultSectionSize(22);
        view.show();
        app.processEvents();
        const long before = benchtools::residentBytes();
        const auto t0 = Clock::now();
        auto* model = new StringModel;
        model->rows.reserve(kRows);
        for (const FileItem& i : items)
            model->rows.push_back({i.name, formatSize(i.size, false), i.kind, dateText(i.modified)});
        view.setModel(model);
        paintNow(view);
        floor.firstPaint = ms(t0, Clock::now());
        floor.bytesPerRow = double(benchtools::residentBytes() - before) / kRows;
        floor.perPage = pageThrough(view);
        // setModel takes no ownership and this model has no parent, so it is deleted by hand once
        // the last figure is read.
        delete model;
    }
    std::printf("file table, %d rows (goals: first paint <= 0.5x, per page <= 1.5x, memory <= 0.5x)\n", kRows);
    report("first paint", ours.firstPaint, peer.firstPaint, floor.firstPaint, "ms");
    report("per page", ours.perPage, peer.perPage, floor.perPage, "ms");
    report("memory per row", ours.bytesPerRow, peer.bytesPerRow, floor.bytesPerRow, "B ");

    // Type-select: a key that finds the last row walks every name.
    auto perKey = [](const std::function<void()>& key) {
        // The mean of 20 keys includes the first one, so work done just once is spread over all of
        // them.
        const int n = 20;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) key();
        return ms(t0, Clock::now()) / n;
    };
    const QList<FileItem> chinese = listing(true);
    // Row 99999 is 记录合同99999.pdf; its full key, number included, is what makes the search go to
    // the end.
    const QString last = NameKeys(chinese.last().name).pinyin;
    NameKeyCache cold;
    // Decided once, outside the timed keys, so the cold figure does not contain the count.
    const bool storeCold = cold.missingCount(chinese, 200) <= 200;
    const double coldMs = perKey([&] { typeSelectRow(last, chinese, cold, std::nullopt, storeCold); });
    NameKeyCache warm;
    const auto w0 = Clock::now();
    // Called directly on this thread, so the warm-up is complete, and its whole cost measured,
    // before the warm keys start.
    warm.warm(chinese, warm.beginWarmup());
    const double warmUp = ms(w0, Clock::now());
    const double warmMs = perKey([&] { typeSelectRow(last, chinese, warm, std::nullopt, true); });
    NameKeyCache ascii;
    const QString lastAscii = items.last().name;
    const double asciiMs = perKey([&] {
        // The result is dropped; the call is here for its cost, which belongs to the timed key.
        ascii.missingCount(items, 200);
        typeSelectRow(lastAscii, items, ascii, std::nullopt, true);
    });
    // The prefix is the last name's key, so each of the 20 keys transliterates up to 100,000 names
    // with nothing cached.
    const double naiveMs = perKey([&] {
        for (const FileItem& i : chinese)
            if (NameKeys(i.name).pinyin.startsWith(last)) break;
    }) ;
    std::printf("type-select per key, %d names (peer: transliterating every name on every key %.1f ms)\n", kRows, naiveMs);
    std::printf("  Chinese cold %8.2f ms  ratio %.3fx\n", coldMs, coldMs / naiveMs);
    std::printf("  Chinese warm %8.2f ms  ratio %.3fx  (warm-up %.0f ms, off the main thread)\n", warmMs,
                warmMs / naiveMs, warmUp);
    // The ASCII ratio also divides by the naive time over the Chinese names, not by an ASCII one.
    std::printf("  ASCII        %8.2f ms  ratio %.3fx  (with the pre-search count)\n", asciiMs, asciiMs / naiveMs);
    return 0;
}
