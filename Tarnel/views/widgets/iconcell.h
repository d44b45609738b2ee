// SPDX-License-Identifier: GPL-3.0-or-later
// The tiles of the icon grid, painted by one delegate (no widget per item):
// the icon or thumbnail at the window's icon size, the name below it in the
// caption font on at most two lines (half opacity for a hidden item), the
// tag dots, the selection highlight and, on a folder only, the outline of a
// drop target. Thumbnails are asked for only for the tiles being painted.
// Main thread.
#pragma once

#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>

namespace brindlex {

class FileIconView;

class IconCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit IconCellDelegate(FileIconView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the name (or the rename field) goes inside a cell.
    static QRect labelRect(const QRect& cell, double iconSize);
    // Tiles painted so far (the benchmark and the tests count them).
    long long paints() const { return paints_; }

private:
    QIcon iconFor(const QString& name, bool isDir, bool isLink, const QString& iconName = QString()) const;
    FileIconView* view_;
    mutable QHash<QString, QIcon> icons_;
    // A name's label: its lines and the width of each in the label's font.
    struct Label {
        QStringList lines;
        QList<int> widths;
    };
    mutable QHash<QString, Label> lines_;
    mutable int linesWidth_ = -1;
    mutable QFont linesFont_;
    mutable long long paints_ = 0;
};

}  // namespace brindlex
