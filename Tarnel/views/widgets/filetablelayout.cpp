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
        }
        scheduleLayoutSave();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { scheduleLayoutSave(); });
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
