// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/widgets/iconcell.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include "views/filetablemodel.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"

namespace brindlex {

namespace {
constexpr double kPad = 6;

// A line shaped once, as a painter's drawText from a point would shape it:
// one line however long, in the painter's direction, from its left end.
std::shared_ptr<QTextLayout> shapedLine(const QString& line, const QFont& font, Qt::LayoutDirection direction) {
    auto layout = std::make_shared<QTextLayout>(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

// Draws kept pixels at a point. Qt's raster engine hands a tall image's
// rows to its worker threads and waits for them; drawn in bands of a few
// dozen rows it blends each pixel the same way on this thread. Bands only
// where the painter maps the pixmap's pixels one to one.
void drawKept(QPainter* p, const QPoint& at, const QPixmap& pixmap) {
    constexpr int kBand = 48;
    if (pixmap.height() <= kBand || p->deviceTransform().type() > QTransform::TxTranslate ||
        pixmap.devicePixelRatio() != 1.0) {
        p->drawPixmap(at, pixmap);
        return;
    }
    for (int y = 0; y < pixmap.height(); y += kBand) {
        const int h = std::min(kBand, pixmap.height() - y);
        p->drawPixmap(QPoint(at.x(), at.y() + y), pixmap, QRect(0, y, pixmap.width(), h));
    }
}

// The width of a shaped line as the font's metrics give it, which stop at
// the separator of a string's length variants.
int lineWidth(const QTextLayout& shaped, const QFontMetrics& fm) {
    if (shaped.text().contains(QChar(0x9C))) return fm.horizontalAdvance(shaped.text());
    return qRound(shaped.lineAt(0).horizontalAdvance());
}
}  // namespace

// Up to two lines of the name, the second elided in the middle; a name that
// fits is shaped once, for its width and its drawing.
IconCellDelegate::Label IconCellDelegate::label(const QString& name, const QFont& font, int width,
                                                Qt::LayoutDirection direction) {
    const QFontMetrics fm(font);
    Label out;
    auto whole = shapedLine(name, font, direction);
    if (const int w = lineWidth(*whole, fm); w <= width) {
        out.lines = {name};
        out.widths = {w};
        out.shaped = {std::move(whole)};
        return out;
    }
    QTextLayout layout(name, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const int cut = std::max(1, first.textLength());
    out.lines = {name.left(cut), fm.elidedText(name.mid(cut), Qt::ElideMiddle, width)};
    for (const QString& line : out.lines) {
        out.shaped.append(shapedLine(line, font, direction));
        out.widths.append(lineWidth(*out.shaped.back(), fm));
    }
    return out;
}

IconCellDelegate::IconCellDelegate(FileIconView* view) : QStyledItemDelegate(view), view_(view) {}

IconCellDelegate::Icon& IconCellDelegate::iconFor(const QString& name, bool isDir, bool isLink,
                                                  const QString& iconName) const {
    // By extension: the type lookup of the name runs once per kind of file;
    // an icon the item names for itself (an application's) once per name.
    const qsizetype dot = name.lastIndexOf('.');
    const QString key = !iconName.isEmpty() ? QStringLiteral("i") + iconName
                        : (isDir ? QStringLiteral("d") : QStringLiteral("f")) + (isLink ? QStringLiteral("l") : QString()) +
                              (isDir ? QString() : dot > 0 ? name.mid(dot).toLower() : QStringLiteral("/") + name);
    if (auto it = icons_.find(key); it != icons_.end()) return *it;
    if (icons_.size() > 512) icons_.clear();
    return *icons_.insert(key, Icon{itemIcon(name, isDir, isLink, iconName), {}});
}

void IconCellDelegate::paintIcon(QPainter* p, Icon& icon, const QRect& rect) const {
    // The icon as it paints itself into the rect, kept as the pixels it gave
    // on a clear pixmap of the rect's size; drawn over the tile they blend
    // as the icon's own drawing would.
    const qreal dpr = p->device()->devicePixelRatio();
    if (icon.pixmap.isNull() || icon.pixmap.deviceIndependentSize() != QSizeF(rect.size()) ||
        icon.pixmap.devicePixelRatio() != dpr) {
        icon.pixmap = QPixmap(rect.size() * dpr);
        icon.pixmap.setDevicePixelRatio(dpr);
        icon.pixmap.fill(Qt::transparent);
        QPainter q(&icon.pixmap);
        q.setRenderHints(p->renderHints());
        icon.icon.paint(&q, QRect(QPoint(0, 0), rect.size()));
    }
    drawKept(p, rect.topLeft(), icon.pixmap);
}

void IconCellDelegate::paintHighlight(QPainter* p, const QRect& cell, const QColor& fill) const {
    auto fillShape = [](QPainter* q, const QRectF& rect, const QColor& colour) {
        QPainterPath shape;
        shape.addRoundedRect(rect, 8, 8);
        q->fillPath(shape, colour);
    };
    // Rasterising the rounded shape hands its rows to Qt's worker threads
    // and waits for them, at every selected tile. Its pixels over a clear
    // pixmap are the same coverage blended the same way, so where the cell
    // starts on a whole device pixel at a whole pixel ratio (the rasteriser
    // then sees the same shape) they are drawn from the pixmap.
    const QTransform& t = p->deviceTransform();
    const QPointF at = t.map(QPointF(cell.topLeft()));
    const qreal dpr = p->device()->devicePixelRatio();
    const bool whole = dpr == std::floor(dpr) && t.type() <= QTransform::TxScale && t.m11() == dpr &&
                       t.m22() == dpr && at.x() == std::floor(at.x()) && at.y() == std::floor(at.y()) &&
                       p->opacity() == 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver &&
                       p->testRenderHint(QPainter::Antialiasing);
    if (!whole) {
        fillShape(p, QRectF(cell), fill);
        return;
    }
    if (highlight_.isNull() || highlight_.deviceIndependentSize() != QSizeF(cell.size()) ||
        highlight_.devicePixelRatio() != dpr || highlightColor_ != fill.rgba()) {
        highlight_ = QPixmap(cell.size() * dpr);
        highlight_.setDevicePixelRatio(dpr);
        highlight_.fill(Qt::transparent);
        QPainter q(&highlight_);
        q.setRenderHint(QPainter::Antialiasing);
        fillShape(&q, QRectF(QPointF(0, 0), cell.size()), fill);
        highlightColor_ = fill.rgba();
    }
    drawKept(p, cell.topLeft(), highlight_);
}

QSize IconCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const IconGridLayout& g = view_->gridLayout();
    return QSize(int(g.cellWidth()), int(g.cellHeight()));
}

QRect IconCellDelegate::labelRect(const QRect& cell, double iconSize) {
    return QRect(cell.left() + int(kPad), cell.top() + int(kPad + iconSize + kPad), cell.width() - int(2 * kPad), 22);
}

const QFont& IconCellDelegate::captionFont(const QFont& viewFont) const {
    // A point smaller than the view's; it and its metrics are made once per
    // view font.
    if (!caption_ || caption_->base != viewFont) {
        QFont font = viewFont;
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
        caption_.emplace(Caption{viewFont, font, QFontMetrics(font)});
    }
    return caption_->font;
}

void IconCellDelegate::keepLinesFor(int width, const QFont& font, Qt::LayoutDirection direction) const {
    // The split of a name, its lines' widths and their shaping are kept
    // while the label's width, font and direction stay, for the last
    // thousand names (a screenful at the smallest icons is a few hundred).
    if (linesWidth_ == width && linesFont_ == font && linesDirection_ == direction) return;
    // Freed after this paint: a thousand shaped names take a few
    // milliseconds to free, which a zoom step would wait for.
    if (!lines_.isEmpty())
        QTimer::singleShot(0, this, [dropped = std::exchange(lines_, {})]() mutable { dropped.clear(); });
    linesOrder_.clear();
    linesWidth_ = width;
    linesFont_ = font;
    linesDirection_ = direction;
}

const IconCellDelegate::Label& IconCellDelegate::labelOf(const QString& shown) const {
    auto found = lines_.constFind(shown);
    if (found != lines_.cend()) return *found;
    constexpr size_t kKeptLabels = 1024;
    if (linesOrder_.size() >= kKeptLabels) {  // the oldest goes, one name at a time
        lines_.remove(linesOrder_.front());
        linesOrder_.pop_front();
    }
    linesOrder_.push_back(shown);
    ++layouts_;
    return *lines_.emplace(shown, label(shown, linesFont_, linesWidth_, linesDirection_));
}

void IconCellDelegate::layOutAhead(const std::vector<long long>& rows, const QStyleOptionViewItem& option,
                                   Qt::LayoutDirection direction) const {
    const FileTableModel& model = view_->coordinator().model();
    const FileItem* first = rows.empty() ? nullptr : model.item(int(rows.front()));
    if (!first) return;
    const QFont& font = captionFont(option.font);
    keepLinesFor(labelRect(option.rect, view_->gridLayout().iconSize).width(), font, direction);
    if (lines_.contains(first->shownName())) return;
    for (long long row : rows)
        if (const FileItem* item = model.item(int(row))) labelOf(item->shownName());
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
    if (view_->isRowSelected(row)) {
        QColor fill = accent;
        fill.setAlphaF(0.2);
        paintHighlight(p, cell, fill);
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
        paintIcon(p, iconFor(item->name, isDir, isLink, item->iconName()), iconRect.toAlignedRect());
    }
    p->setOpacity(1.0);
    // The name, unless the rename field covers it.
    QRect text = labelRect(cell, size);
    if (view_->renamingRow() != row) {
        const QFont& font = captionFont(option.font);
        const QFontMetrics& fm = caption_->metrics;
        p->setFont(font);
        keepLinesFor(text.width(), font, p->layoutDirection());
        const Label& found = labelOf(item->shownName());
        const QStringList& lines = found.lines;
        text.setHeight(fm.height() * int(lines.size()));
        p->setOpacity(opacity);
        p->setPen(option.palette.color(QPalette::Text));
        // Line by line at computed places, each shaped when first seen.
        for (int i = 0; i < lines.size(); ++i) {
            const QTextLayout& line = *found.shaped[i];
            const QPointF baseline(text.left() + (text.width() - found.widths[i]) / 2.0,
                                   text.top() + fm.ascent() + i * fm.height());
            line.draw(p, baseline - QPointF(0, line.lineAt(0).ascent()));
        }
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
