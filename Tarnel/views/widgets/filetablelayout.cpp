// SPDX-License-Identifier: GPL-3.0-or-later
// Column layout of the file table: the stored order and widths restored at
// creation, saved 0.3 s after the last change the user makes by dragging on
// the header (changes the program or the window makes are never saved), and
// the header menu that shows or hides the user's columns in every table.
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include "views/columns.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

void FileTableView::restoreColumnLayout() {
    restoringLayout_ = true;
    const ColumnStore::Layout layout = ColumnStore().loadColumnLayout();
    QHeaderView* header = horizontalHeader();
    for (auto it = layout.widths.begin(); it != layout.widths.end(); ++it) {
        const auto c = fileColumnFromRaw(it.key());
        if (!c || !columnSpec(*c).resizable) continue;
        header->resizeSection(int(*c), int(std::max(it.value(), columnSpec(*c).minWidth)));
        userSized_.insert(int(*c));
    }
    const QList<FileColumn> order = displayOrder(layout.order);
    for (int visual = 0; visual < order.size(); ++visual) {
        const int from = header->visualIndex(int(order[visual]));
        if (from != visual) header->moveSection(from, visual);
    }
    for (FileColumn c : allFileColumns()) shownWidths_[int(c)] = header->sectionSize(int(c));
    restoringLayout_ = false;
}

void FileTableView::observeColumnLayout() {
    QHeaderView* header = horizontalHeader();
    layoutSave_.setSingleShot(true);
    connect(&layoutSave_, &QTimer::timeout, this, &FileTableView::saveLayoutNow);
    connect(header, &QHeaderView::sectionResized, this, [this, header](int section, int, int size) {
        // Hidden sections report 0: their last shown width is kept.
        if (size > 0) {
            const auto c = FileColumn(section);
            if (size < columnSpec(c).minWidth && !restoringLayout_) {
                header->resizeSection(section, int(columnSpec(c).minWidth));
                return;
            }
            shownWidths_[section] = size;
            if (headerPressed_ && !fitting_) userSized_.insert(section);
        }
        scheduleLayoutSave();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        scheduleLayoutSave();
        fitTimer_.start();
    });
    // Refitted once the rows or the shown columns change.
    fitTimer_.setSingleShot(true);
    fitTimer_.setInterval(0);
    connect(&fitTimer_, &QTimer::timeout, this, &FileTableView::fitColumns);
    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::modelReset, &fitTimer_, qOverload<>(&QTimer::start));
    connect(m, &QAbstractItemModel::layoutChanged, &fitTimer_, qOverload<>(&QTimer::start));
    connect(m, &QAbstractItemModel::rowsInserted, &fitTimer_, qOverload<>(&QTimer::start));
    connect(m, &QAbstractItemModel::dataChanged, &fitTimer_, qOverload<>(&QTimer::start));
    connect(header, &QHeaderView::sectionCountChanged, &fitTimer_, qOverload<>(&QTimer::start));
}

void FileTableView::fitColumns() {
    QHeaderView* header = horizontalHeader();
    if (restoringLayout_ || headerPressed_ || fitting_) return;
    fitting_ = true;
    QList<int> shown;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) shown << logical;
    }
    if (shown.isEmpty()) {
        fitting_ = false;
        return;
    }
    const int last = shown.last();
    // What a column needs: its title and the widest of the rows Qt samples.
    const auto content = [&](int logical) {
        // The title, its margins and the sort mark.
        const int title = header->fontMetrics().horizontalAdvance(
                              model()->headerData(logical, Qt::Horizontal).toString()) + 28;
        const int rows = model()->rowCount() ? sizeHintForColumn(logical) + 8 : 0;
        return std::max(title, rows);
    };
    const auto cap = [](FileColumn c) {
        switch (c) {
        case FileColumn::name: return 480;
        case FileColumn::kind: return 280;
        case FileColumn::location: case FileColumn::snippet: case FileColumn::read:
        case FileColumn::suggestion: return 360;
        default: return 220;
        }
    };
    const ColumnSpec& lastSpec = columnSpec(FileColumn(last));
    // (its stored width is whatever rest it once filled: only its content counts)
    const int lastNeeds = std::max(int(lastSpec.minWidth), std::min(content(last), cap(FileColumn(last))));
    int used = lastNeeds;
    for (int logical : shown) {
        const auto c = FileColumn(logical);
        const ColumnSpec& spec = columnSpec(c);
        if (logical == last) continue;
        if (spec.resizable && !userSized_.contains(logical)) {
            const int floor = c == FileColumn::name ? int(spec.width) : int(spec.minWidth);
            header->resizeSection(logical, std::clamp(content(logical), floor, std::max(floor, cap(c))));
        }
        used += header->sectionSize(logical);
    }
    // Too wide for the table: the name column gives way first, then the
    // other fitted columns, each down to its minimum (their texts then end in
    // an ellipsis, the whole text in the tooltip).
    int over = used - viewport()->width();
    QList<int> givers{int(FileColumn::name)};
    for (int logical : shown)
        if (logical != int(FileColumn::name)) givers << logical;
    for (int logical : givers) {
        if (over <= 0) break;
        if (logical == last || !shown.contains(logical) || userSized_.contains(logical)) continue;
        const ColumnSpec& spec = columnSpec(FileColumn(logical));
        if (!spec.resizable) continue;
        const int now = header->sectionSize(logical);
        const int to = std::max(int(spec.minWidth), now - over);
        header->resizeSection(logical, to);
        over -= now - to;
    }
    // The last column takes the rest of the width.
    int others = 0;
    for (int logical : shown)
        if (logical != last) others += header->sectionSize(logical);
    if (lastSpec.resizable) header->resizeSection(last, std::max(lastNeeds, viewport()->width() - others));
    fitting_ = false;
}

bool FileTableView::eventFilter(QObject* object, QEvent* event) {
    if (object == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) headerPressed_ = true;
        else if (event->type() == QEvent::MouseButtonRelease) headerPressed_ = false;
    }
    return QTableView::eventFilter(object, event);
}

void FileTableView::scheduleLayoutSave() {
    if (restoringLayout_ || !headerPressed_) return;
    layoutSave_.start(layoutSaveDelayMs);
}

void FileTableView::saveLayoutNow() {
    if (restoringLayout_) return;
    QHeaderView* header = horizontalHeader();
    QStringList order;
    QHash<QString, double> widths;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString id = rawValue(FileColumn(logical));
        order << id;
        const int size = header->isSectionHidden(logical) ? shownWidths_.value(logical) : header->sectionSize(logical);
        widths.insert(id, size > 0 ? size : columnSpec(FileColumn(logical)).width);
    }
    ColumnStore().saveColumnLayout(order, widths);
    ++layoutWrites_;
}

void FileTableView::headerMenu(const QPoint& pos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ColumnStore store;
    for (FileColumn c : userFileColumns()) {
        QAction* a = menu->addAction(title(c));
        a->setCheckable(true);
        const bool visible = store.isColumnVisible(c);
        a->setChecked(visible);
        connect(a, &QAction::triggered, this, [c, visible] { ColumnStore().setColumnVisible(c, !visible); });
    }
    menu->popup(horizontalHeader()->mapToGlobal(pos));
}

}  // namespace brindlex
