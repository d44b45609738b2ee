// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/widgets/iconcell.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "views/filetablemodel.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"

namespace brindlex {

namespace {
constexpr double kPad = 6;

// Up to two lines of the name, the second elided in the middle.
QStringList twoLines(const QString& name, const QFont& font, int width) {
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(name) <= width) return {name};
    QTextLayout layout(name, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int cut = std::max(1, first.textLength());
    const QString rest = name.mid(cut);
    return {name.left(cut), fm.elidedText(rest, Qt::ElideMiddle, width)};
}
}  // namespace

IconCellDelegate::IconCellDelegate(FileIconView* view) : QStyledItemDelegate(view), view_(view) {}

QIcon IconCellDelegate::iconFor(const QString& name, bool isDir, bool isLink, const QString& iconName) const {
    // By extension: the type lookup of the name runs once per kind of file;
    // an icon the item names for itself (an application's) once per name.
    const qsizetype dot = name.lastIndexOf('.');
    const QString key = !iconName.isEmpty() ? QStringLiteral("i") + iconName
                        : (isDir ? QStringLiteral("d") : QStringLiteral("f")) + (isLink ? QStringLiteral("l") : QString()) +
                              (isDir ? QString() : dot > 0 ? name.mid(dot).toLower() : QStringLiteral("/") + name);
    if (auto it = icons_.constFind(key); it != icons_.cend()) return *it;
    if (icons_.size() > 512) icons_.clear();
    return *icons_.insert(key, itemIcon(name, isDir, isLink, iconName));
}

QSize IconCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const IconGridLayout& g = view_->gridLayout();
    return QSize(int(g.cellWidth()), int(g.cellHeight()));
}

QRect IconCellDelegate::labelRect(const QRect& cell, double iconSize) {
    return QRect(cell.left() + int(kPad), cell.top() + int(kPad + iconSize + kPad), cell.width() - int(2 * kPad), 22);
}

void IconCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    ++paints_;
    const QRect cell = option.rect;
    const double size = view_->gridLayout().iconSize;
    const int row = index.row();
    const FileItem* item = view_->coordinator().model().item(row);
    if (!item) return;
    const QByteArray& url = item->url;
    const bool isDir = item->isDir || item->isPackage;
    const bool isLink = item->isSymlink || item->isAlias;
    const QColor accent = option.palette.color(QPalette::Highlight);
    // Hidden items and those cut but not yet pasted are drawn at half opacity.
    const double opacity = item->isHidden || index.data(IsCutRole).toBool() ? 0.5 : 1.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(cell), 8, 8);
    if (view_->isRowSelected(row)) {
        QColor fill = accent;
        fill.setAlphaF(0.2);
        p->fillPath(shape, fill);
    }
    if (isDir && view_->dropRow() == row) {
        p->setPen(QPen(accent, 2));
        p->drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 7, 7);
    }
    // The icon, or the thumbnail once it has arrived.
    const QRectF iconRect(cell.left() + (cell.width() - size) / 2, cell.top() + kPad, size, size);
    const QImage image = view_->thumbnailFor(url, isDir, row);
    p->setOpacity(opacity);
    if (!image.isNull()) {
        QSizeF s = image.deviceIndependentSize();
        s.scale(iconRect.size(), Qt::KeepAspectRatio);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(QRectF(iconRect.center().x() - s.width() / 2, iconRect.center().y() - s.height() / 2, s.width(),
                            s.height()),
                     image);
    } else {
        iconFor(item->name, isDir, isLink, item->iconName()).paint(p, iconRect.toAlignedRect());
    }
    p->setOpacity(1.0);
    // The name, unless the rename field covers it.
    QRect text = labelRect(cell, size);
    if (view_->renamingRow() != row) {
        QFont font = option.font;
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
        p->setFont(font);
        const QFontMetrics fm(font);
        // The split of a name and its lines' widths are kept while the
        // label's width and font stay.
        if (linesWidth_ != text.width() || linesFont_ != font || lines_.size() > 4096) {
            lines_.clear();
            linesWidth_ = text.width();
            linesFont_ = font;
        }
        const QString& shown = item->shownName();
        auto found = lines_.constFind(shown);
        if (found == lines_.cend()) {
            Label label{twoLines(shown, font, text.width()), {}};
            for (const QString& line : label.lines) label.widths.append(fm.horizontalAdvance(line));
            found = lines_.insert(shown, std::move(label));
        }
        const QStringList& lines = found->lines;
        text.setHeight(fm.height() * int(lines.size()));
        p->setOpacity(opacity);
        p->setPen(option.palette.color(QPalette::Text));
        // Line by line at computed places: no text layout per tile.
        for (int i = 0; i < lines.size(); ++i)
            p->drawText(QPointF(text.left() + (text.width() - found->widths[i]) / 2.0,
                                text.top() + fm.ascent() + i * fm.height()),
                        lines[i]);
        p->setOpacity(1.0);
    }
    const QStringList& tags = item->tags;
    if (!tags.isEmpty()) {
        const QSize dots = tagDotsSize(int(tags.size()));
        paintTagDots(*p, QRect(cell.left() + (cell.width() - dots.width()) / 2, text.bottom() + 4, dots.width(),
                               dots.height()),
                     tags);
    }
    p->restore();
}

}  // namespace brindlex
