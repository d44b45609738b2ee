// SPDX-License-Identifier: GPL-3.0-or-later
// The tiles of the icon grid, painted by one delegate (no widget per item):
// the icon or thumbnail at the window's icon size, the name below it in the
// caption font on at most two lines (half opacity for a hidden item), the
// tag dots, the selection highlight and, on a folder only, the outline of a
// drop target. Thumbnails are asked for only for the tiles being painted.
// Main thread.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>

class QTextLayout;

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
    // Lays out the names of the rows that a scroll is about to bring into
    // view, as their tiles drawn with `option` in `direction` will show them,
    // unless the first is laid out already. A row laid out at each key
    // starts the text shaper cold each time; a few rows at once cost little
    // more than one.
    void layOutAhead(const std::vector<long long>& rows, const QStyleOptionViewItem& option,
                     Qt::LayoutDirection direction) const;
    // Names laid out so far (the tests count them).
    long long layouts() const { return layouts_; }

private:
    // An icon by kind of item, and its pixels at the size last painted.
    struct Icon {
        QIcon icon;
        QPixmap pixmap;
    };
    Icon& iconFor(const QString& name, bool isDir, bool isLink, const QString& iconName = QString()) const;
    void paintIcon(QPainter* painter, Icon& icon, const QRect& rect) const;
    // The selection's rounded fill over the cell.
    void paintHighlight(QPainter* painter, const QRect& cell, const QColor& fill) const;
    FileIconView* view_;
    mutable QHash<QString, Icon> icons_;
    // A name's label: its lines, the width of each in the label's font and
    // each shaped, so that drawing a tile again lays out no text.
    struct Label {
        QStringList lines;
        QList<int> widths;
        QList<std::shared_ptr<QTextLayout>> shaped;
    };
    static Label label(const QString& name, const QFont& font, int width, Qt::LayoutDirection direction);
    // The caption font for a view font, made once per view font.
    const QFont& captionFont(const QFont& viewFont) const;
    // The kept lines for a label of this width, font and direction, which
    // forget the others when one of them changed.
    void keepLinesFor(int width, const QFont& font, Qt::LayoutDirection direction) const;
    // A name's label from the kept ones, laid out when it is not.
    const Label& labelOf(const QString& shown) const;
    mutable QHash<QString, Label> lines_;
    mutable std::deque<QString> linesOrder_;  // the names of lines_, oldest first
    mutable int linesWidth_ = -1;
    mutable QFont linesFont_;
    mutable Qt::LayoutDirection linesDirection_ = Qt::LeftToRight;
    mutable long long paints_ = 0;
    mutable long long layouts_ = 0;
    struct Caption {
        QFont base;
        QFont font;
        QFontMetrics metrics;
    };
    mutable std::optional<Caption> caption_;
    // The highlight's pixels for one cell size, pixel ratio and colour.
    mutable QPixmap highlight_;
    mutable QRgb highlightColor_ = 0;
};

}  // namespace brindlex
