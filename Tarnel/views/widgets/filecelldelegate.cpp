// SPDX-License-Identifier: GPL-3.0-or-later
// Cell painting and the inline editor of the file table.
#include "views/widgets/filecelldelegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVarLengthArray>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "browser/iconkeys.h"
#include "common/loctext.h"
#include "views/filetablemodel.h"
#include "views/windowops.h"

namespace brindlex {

QSize tagDotsSize(int tagCount) {
    const int n = std::min(tagCount, 4);
    return QSize(n == 0 ? 0 : n * 8 + (n - 1) * 2, 8);
}

QColor colorOf(TagColor color) {
    // The colours are the shared tag table's (common/display.h).
    if (color == TagColor::secondary) return QApplication::palette().color(QPalette::PlaceholderText);
    return QColor(tagColorName(standardTagNames()[int(color)]));
}

void paintEmptyCaption(QWidget* viewport) {
    QPainter p(viewport);
    p.setPen(viewport->palette().color(QPalette::PlaceholderText));
    p.drawText(viewport->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, Lq("这个文件夹是空的"));
}

void paintTagDots(QPainter& p, const QRect& rect, const QStringList& tags) {
    const int n = std::min<int>(int(tags.size()), 4);
    if (n == 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int top = rect.top() + (rect.height() - 8) / 2;
    for (int i = 0; i < n; ++i) {
        p.setBrush(colorOf(tagColor(tags[i])));
        p.drawEllipse(QRectF(rect.left() + i * 10, top, 8, 8));
    }
    p.restore();
}

namespace {
// Whether a layout of `text` is as wide as the font metrics measure it: its
// layout leaves out trailing spaces, and the metrics give tabs, controls
// (U+009C separates length variants for the metrics) and line separators a
// meaning of their own.
bool measuresAsLaidOut(const QString& text) {
    if (!text.isEmpty() && text.back().isSpace()) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

// What two fonts' metrics are compared by, besides their sizes: letters and
// digits any font has. A character the font lacks (a Chinese one in a Latin
// font) would load a fallback font, megabytes, for this alone.
QString probeText() { return QStringLiteral("Wi 09 abc"); }
}  // namespace

namespace {
// The widest line a text layout takes: a line this wide is laid out from
// its left whatever the text's direction.
constexpr int kUnboundedWidth = INT_MAX / 256;

// Counts the changes of the font database (fonts added or removed): a
// layout made before one may name glyphs of a font no longer used for it.
int fontDatabaseChanges() {
    static std::atomic<int> changes = 0;
    static const bool watched = [] {
        if (qGuiApp)
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp,
                             [] { changes.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    Q_UNUSED(watched);
    return changes.load(std::memory_order_relaxed);
}
}  // namespace

void CellTextCache::layOut(Entry& entry, const QString& shown, const QFont& font) {
    // As QStaticText lays a plain text out: lines as wide as a layout
    // goes, leading included, one under the other.
    auto layout = std::make_unique<QTextLayout>();
    layout->setText(shown);
    layout->setFont(font);
    layout->setTextOption(QTextOption());
    layout->setCacheEnabled(true);
    qreal height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(kUnboundedWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (line.leading() < 0) height += std::ceil(line.leading());
    }
    layout->endLayout();
    entry.shown = shown;
    entry.size = layout->boundingRect().size();
    entry.layout = std::move(layout);
    entry.text.reset();
}

void CellTextCache::drawGlyphs(QPainter& p, Entry& entry, QPointF origin) {
    if (entry.shown.isEmpty() || p.pen().style() == Qt::NoPen) return;
    // On a raster image under a translation by whole pixels the layout's
    // glyphs land where a static text puts them: both round the origin to
    // the glyphs' fixed point grid and add the same offsets.
    const QTransform& t = p.deviceTransform();
    const QPaintEngine* engine = p.paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster && t.type() <= QTransform::TxTranslate &&
        t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) && p.device() &&
        p.device()->logicalDpiY() == entry.dpi) {
        entry.layout->draw(&p, origin);
        return;
    }
    if (!entry.text) {
        ++staticTexts_;
        entry.text.emplace(entry.shown);
        entry.text->setTextFormat(Qt::PlainText);
        entry.text->prepare(QTransform(), p.font());
    }
    p.drawStaticText(origin, *entry.text);
}

int CellTextCache::fontIndex(const QFont& font) {
    if (lastFont_ >= 0 && fonts_[lastFont_] == font) return lastFont_;
    for (int i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == font) return lastFont_ = i;
    fonts_.append(font);
    return lastFont_ = int(fonts_.size()) - 1;
}

int CellTextCache::metricsIndex(const QFontMetrics& metrics) {
    if (lastMetrics_ >= 0 && metrics_[lastMetrics_] == metrics) return lastMetrics_;
    const int height = metrics.height();
    const int charWidth = metrics.averageCharWidth();
    // Metrics of equal fonts measure alike; a new font's metrics are compared by value.
    for (int i = 0; i < metrics_.size(); ++i)
        if (metrics_[i] == metrics ||
            (metrics_[i].height() == height && metrics_[i].averageCharWidth() == charWidth &&
             metrics_[i].ascent() == metrics.ascent() && metrics_[i].descent() == metrics.descent() &&
             metrics_[i].leading() == metrics.leading() &&
             metrics_[i].horizontalAdvance(probeText()) == metrics.horizontalAdvance(probeText()))) {
            metrics_[i] = metrics;
            return lastMetrics_ = i;
        }
    metrics_.append(metrics);
    return lastMetrics_ = int(metrics_.size()) - 1;
}

void CellTextCache::draw(QPainter& p, const QRect& rect, int align, const QString& text, Qt::TextElideMode elide,
                         const QFontMetrics& metrics) {
    const QFont& font = p.font();
    const int fontChanges = fontDatabaseChanges();
    // Fonts keep changing (zooming), or the fonts that draw them changed:
    // start again.
    if (fonts_.size() >= 32 || metrics_.size() >= 32 || fontChanges != fontChanges_) {
        fontChanges_ = fontChanges;
        entries_.clear();
        pictures_.clear();
        fonts_.clear();
        metrics_.clear();
        sameWidths_.clear();
        lastFont_ = lastMetrics_ = -1;
    }
    // The elision follows `metrics`, the drawing the painter's font.
    const int metricsAt = metricsIndex(metrics);
    const int fontAt = fontIndex(font);
    const Key key{text, fontAt, metricsAt, rect.width(), int(elide)};
    Entry* entry = entries_.object(key);
    if (!entry) {
        bool same = false;
        if (auto it = sameWidths_.constFind({fontAt, metricsAt}); it != sameWidths_.cend()) {
            same = *it;
        } else {
            const QFontMetrics painted(font, p.device());
            same = painted.height() == metrics.height() && painted.ascent() == metrics.ascent() &&
                   painted.averageCharWidth() == metrics.averageCharWidth() &&
                   painted.horizontalAdvance(probeText()) == metrics.horizontalAdvance(probeText());
            sameWidths_.insert({fontAt, metricsAt}, same);
        }
        auto* made = new Entry;
        made->dpi = p.device() ? p.device()->logicalDpiY() : 0;
        layOut(*made, text, font);
        // A text that fits with a pixel to spare stands as it is; the others
        // are elided as the metrics say (most then stand as they are too).
        const bool fits = same && measuresAsLaidOut(text) && made->size.width() <= rect.width() - 1;
        if (!fits) {
            ++elisions_;
            const QString elided = metrics.elidedText(text, elide, rect.width());
            if (elided != text) layOut(*made, elided, font);
        }
        entries_.insert(key, made);
        entry = made;
    }
    // Where drawText would put one line: centred on the rect's height, on
    // the side the (visual) alignment names.
    const QSizeF size = entry->size;
    const Qt::Alignment visual = QStyle::visualAlignment(p.layoutDirection(), Qt::Alignment(align));
    qreal x = rect.left();
    if (visual & Qt::AlignRight) x = rect.left() + rect.width() - size.width();
    else if (visual & Qt::AlignHCenter) x = rect.left() + (rect.width() - size.width()) / 2;
    qreal y = rect.top();
    if (visual & Qt::AlignVCenter) y = rect.top() + (rect.height() - size.height()) / 2;
    else if (visual & Qt::AlignBottom) y = rect.top() + rect.height() - size.height();
    drawEntry(p, key, *entry, QPointF(x, y));
}

namespace {
// The image a painter draws on, where what it draws there can be read back
// and copied one to one: 32-bit pixels of a raster engine, under a
// translation by whole pixels, without a clip of the painter's own, drawing
// a plain colour over what is there. Null otherwise.
QImage* copyTarget(const QPainter& p, QPoint* offset) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    const QPen& pen = p.pen();
    if (p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.backgroundMode() != Qt::TransparentMode || pen.style() == Qt::NoPen ||
        pen.brush().style() != Qt::SolidPattern)
        return nullptr;
    *offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

// Whether every pixel of `area` (inside the image) is `color`.
bool allPixels(const QImage& image, const QRect& area, QRgb color) {
    QVarLengthArray<QRgb, 256> row(area.width());
    std::fill(row.begin(), row.end(), color);
    const size_t bytes = size_t(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (std::memcmp(image.constScanLine(y) + area.left() * sizeof(QRgb), row.constData(), bytes) != 0) return false;
    return true;
}

// The pixels a static text's glyphs may touch, relative to its top left,
// with two pixels around them for antialiasing and subpixel placing: the
// glyphs' bounds as the font metrics shape the text, on each baseline the
// text's line may have (a fallback font for some of its characters may
// lower it by its larger ascent). None for a text the metrics may measure
// otherwise than its layout (tabs, controls, line separators).
QRectF inkOf(const QString& shown, QSizeF size, const QFont& font, QPaintDevice* device) {
    if (!measuresAsLaidOut(shown)) return {};
    const QFontMetricsF metrics(font, device);
    const QRectF glyphs = metrics.boundingRect(shown);
    if (glyphs.isEmpty()) return {};
    const qreal height = size.height();
    const QRectF highest = glyphs.translated(0, metrics.ascent());
    const QRectF lowest = glyphs.translated(0, std::max(metrics.ascent(), height - metrics.descent()));
    return (highest | lowest).adjusted(-2, -2, 2, 2);
}

// Pictures are kept of texts drawn this often: a name seen on two pages in
// a row (the row the pages share) is not worth one.
constexpr int kDrawsBeforePicture = 2;
// At most this many pictures a text (its backgrounds and tones), each of at
// most this many pixels.
constexpr int kPicturesPerText = 4;
constexpr int kPicturePixels = 64 * 1024;
}  // namespace

void CellTextCache::drawEntry(QPainter& p, const Key& key, Entry& entry, QPointF origin) {
    QPoint offset;
    QImage* target = copiesPictures && entry.draws++ >= kDrawsBeforePicture ? copyTarget(p, &offset) : nullptr;
    if (!target) {
        drawGlyphs(p, entry, origin);
        return;
    }
    const QPointF at = origin + offset;
    const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
    const QPointF phase = at - pixel;
    const QColor& pen = p.pen().color();
    const qreal opacity = p.opacity();
    const QPainter::RenderHints hints = p.renderHints();
    const QList<Picture>* kept = entry.pictured ? pictures_.object(key) : nullptr;
    const QList<Picture> none;
    for (const Picture& picture : kept ? *kept : none) {
        const QRect area = picture.area.translated(pixel);
        if (picture.phase != phase || picture.opacity != opacity || picture.hints != hints || picture.pen != pen ||
            picture.pixels.format() != target->format() || !target->rect().contains(area) ||
            !allPixels(*target, area, picture.background))
            continue;
        // The copy goes where the painting goes: inside the system clip.
        const QRegion painted = p.paintEngine()->systemClip();
        const size_t rowBytes = size_t(area.width()) * sizeof(QRgb);
        if (painted.isEmpty() || (painted.rectCount() == 1 && painted.boundingRect().contains(area))) {
            for (int y = 0; y < area.height(); ++y)
                std::memcpy(const_cast<uchar*>(target->constScanLine(area.top() + y)) + area.left() * sizeof(QRgb),
                            picture.pixels.constScanLine(y), rowBytes);
        } else {
            for (const QRect& part : painted & area)
                for (int y = part.top(); y <= part.bottom(); ++y)
                    std::memcpy(const_cast<uchar*>(target->constScanLine(y)) + part.left() * sizeof(QRgb),
                                picture.pixels.constScanLine(y - area.top()) + (part.left() - area.left()) * sizeof(QRgb),
                                size_t(part.width()) * sizeof(QRgb));
        }
        ++copied_;
        return;
    }
    if (kept && kept->size() >= kPicturesPerText) {  // its usual backgrounds are known
        drawGlyphs(p, entry, origin);
        return;
    }
    // What the glyphs leave over one opaque colour, wholly inside what is
    // being painted, can be copied back.
    if (!entry.ink) entry.ink = inkOf(entry.shown, entry.size, p.font(), p.device());
    const QRect area = entry.ink->translated(at).toAlignedRect();
    const QRegion painted = p.paintEngine()->systemClip();
    const QRgb background =
        area.isEmpty() || area.width() * area.height() > kPicturePixels || !target->rect().contains(area)
            ? 0
            : target->pixel(area.topLeft());
    const bool keep = qAlpha(background) == 255 && allPixels(*target, area, background) &&
                      (painted.isEmpty() || (QRegion(area) - painted).isEmpty());
    drawGlyphs(p, entry, origin);
    if (!keep) return;
    QList<Picture>* pictures = pictures_.take(key);
    if (!pictures) pictures = new QList<Picture>;
    pictures->append({target->copy(area), area.translated(-pixel), background, pen, opacity, phase, hints});
    qsizetype bytes = 0;
    for (const Picture& picture : std::as_const(*pictures)) bytes += picture.pixels.sizeInBytes();
    entry.pictured = pictures_.insert(key, pictures, qsizetype(1 + bytes / 1024));
}

void CellIcons::paint(QPainter& p, const QIcon& icon, const QRect& rect) {
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const Key key{icon.cacheKey(), rect.size(), ratio};
    auto it = pictures_.constFind(key);
    if (it == pictures_.cend()) {
        if (pictures_.size() >= 256) pictures_.clear();  // icons keep changing (themes, sizes)
        QImage picture((QSizeF(rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter drawn(&picture);
        icon.paint(&drawn, QRect(QPoint(), rect.size()));
        drawn.end();
        it = pictures_.insert(key, picture);
    }
    p.drawImage(rect, *it);
}

QIcon itemIcon(const QString& name, bool isDir, bool /*isLink*/, const QString& iconName) {
    return kindIcon(name, isDir, iconName);
}

void NameEditor::inputMethodEvent(QInputMethodEvent* event) {
    preedit_ = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void NameEditor::confirmComposition() {
    if (preedit_.isEmpty()) return;
    QInputMethodEvent commit;
    commit.setCommitString(preedit_);
    preedit_.clear();
    QLineEdit::inputMethodEvent(&commit);
}

FileCellDelegate::FileCellDelegate(FileTableCoordinator* coordinator, QObject* parent)
    : QStyledItemDelegate(parent), coordinator_(coordinator) {}

QSize FileCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(22);
    return s;
}

namespace {
QColor toneColor(CellTone tone, const QStyleOptionViewItem& o) {
    const bool selected = o.state & QStyle::State_Selected;
    if (selected) return o.palette.color(QPalette::HighlightedText);
    switch (tone) {
    case CellTone::secondary: return o.palette.color(QPalette::PlaceholderText);
    case CellTone::aiRead:
        return o.palette.color(QPalette::Window).lightness() < 128 ? QColor::fromRgbF(0.4, 0.66, 0.98)
                                                                   : QColor(21, 95, 190);
    case CellTone::normal:
    case CellTone::strong: break;
    }
    return o.palette.color(QPalette::Text);
}

void drawBadge(QPainter& p, const QRect& r, const QString& iconName, const QString& fallback, const QColor& c) {
    const QIcon icon = QIcon::fromTheme(iconName);
    if (!icon.isNull()) {
        icon.paint(&p, r);
        return;
    }
    p.save();
    p.setPen(c);
    QFont f = p.font();
    f.setPointSizeF(8);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, fallback);
    p.restore();
}
}  // namespace

bool FileCellDelegate::panelsBlankUnlessSelected(const QStyle* style) const {
    if (style != panelStyle_) {
        panelStyle_ = style;
        panelsBlank_ = !forceStylePanels && style && style->inherits("QFusionStyle");
    }
    return panelsBlank_;
}

const QFont& FileCellDelegate::cellFont(const QFont& font, bool strong) const {
    if (!fontsFor_ || !(*fontsFor_ == font)) {
        fontsFor_ = font;
        plainFont_ = font;
        plainFont_.setPointSizeF(std::max(9.0, font.pointSizeF()));
        strongFont_ = plainFont_;
        strongFont_.setWeight(QFont::DemiBold);
        painterFont_.reset();
    }
    return strong ? strongFont_ : plainFont_;
}

void FileCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cells read their item itself, not its roles one by one.
    const auto* model = qobject_cast<const FileTableModel*>(index.model());
    const FileItem* item = model ? model->item(index.row()) : nullptr;
    if (!item || index.column() < 0 || index.column() >= kFileColumnCount) return;
    const auto column = FileColumn(index.column());
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The item's panel: the style draws one only for a selected cell (the
    // model gives no background brush), so an unselected cell of a style
    // known for it skips the call and the options it reads.
    if ((option.state & QStyle::State_Selected) || !panelsBlankUnlessSelected(style)) {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, p, o.widget);
    }
    const QStyleOptionViewItem& o = option;
    // No save and restore of the painter's whole state per cell: each cell
    // sets the font and pen it draws with, and gives the opacity back.
    const qreal opacity = p->opacity();
    if (model->isDimmed(*item)) p->setOpacity(0.5);
    const QRect r = o.rect;
    const CellTone tone = FileTableModel::cellTone(*item, column);
    const QFont& font = cellFont(o.font, tone == CellTone::strong);
    // The painter keeps the font the last cell set while nothing else set
    // another one.
    if (forceStylePanels || painterFontFor_ != &font || !painterFont_ || !p->font().isCopyOf(*painterFont_)) {
        p->setFont(font);
        painterFont_ = p->font();
        painterFontFor_ = &font;
    }
    p->setPen(toneColor(tone, o));
    const QString text = model->cellText(*item, column);

    switch (column) {
    case FileColumn::name: {
        const QString& name = text;
        const bool isLink = item->isSymlink || item->isAlias;
        const bool online = item->isOnline;
        const QStringList& tags = item->tags.get();
        const QRect iconRect(r.left() + 2, r.top() + (r.height() - 16) / 2, 16, 16);
        icons_.paint(*p, itemIcon(item->name, item->isDir, isLink, item->iconName()), iconRect);
        // Trailing stack: dots, link badge, cloud badge; the name gives way.
        int right = r.right() - 4;
        const QColor muted = o.palette.color(QPalette::PlaceholderText);
        if (online) {
            drawBadge(*p, QRect(right - 11, r.top() + (r.height() - 12) / 2, 12, 12), "weather-overcast", "☁", muted);
            right -= 12 + 4;
        }
        if (isLink) {
            drawBadge(*p, QRect(right - 11, r.top() + (r.height() - 12) / 2, 12, 12), "emblem-symbolic-link", "↗", muted);
            right -= 12 + 4;
        }
        const QSize dots = tagDotsSize(int(tags.size()));
        if (dots.width() > 0) {
            paintTagDots(*p, QRect(right - dots.width() + 1, r.top(), dots.width(), r.height()), tags);
            right -= dots.width() + 4;
        }
        const QRect textRect(iconRect.right() + 7, r.top(), std::max(0, right - iconRect.right() - 7), r.height());
        texts_.draw(*p, textRect, Qt::AlignVCenter | Qt::AlignLeft, name, Qt::ElideMiddle, o.fontMetrics);
        break;
    }
    case FileColumn::tags:
        paintTagDots(*p, r.adjusted(4, 0, 0, 0), item->tags.get());
        break;
    case FileColumn::accept:
        if (item->suggestion()) {
            QStyleOptionButton box;
            box.rect = QRect(r.left() + (r.width() - 16) / 2, r.top() + (r.height() - 16) / 2, 16, 16);
            box.state = QStyle::State_Enabled | (item->accept ? QStyle::State_On : QStyle::State_Off);
            style->drawControl(QStyle::CE_CheckBox, &box, p, o.widget);
        }
        break;
    case FileColumn::confidence:
        if (item->suggestion()) {
            const QString& conf = item->conf();
            const QColor dot = conf == "high" ? QColor(52, 199, 89) : conf == "medium" ? QColor(255, 149, 0)
                                                                                         : o.palette.color(QPalette::PlaceholderText);
            QFont small = font;
            small.setPointSizeF(9);
            p->setFont(small);
            p->setPen(dot);
            const QRect tr = r.adjusted(4, 0, -4, 0);
            p->drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("● "));
            const int w = QFontMetrics(small).horizontalAdvance(QStringLiteral("● "));
            p->setFont(font);
            p->setPen(o.palette.color(QPalette::PlaceholderText));
            p->drawText(tr.adjusted(w, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        break;
    default: {
        const QRect tr = r.adjusted(4, 0, -4, 0);
        const int align = int(FileTableModel::cellAlignment(column));
        // Paths keep their ends, proposed names their extensions; the rest
        // (kinds, dates, sizes) read from the start.
        const Qt::TextElideMode elide = column == FileColumn::location     ? Qt::ElideLeft
                                        : column == FileColumn::suggestion ? Qt::ElideMiddle
                                                                           : Qt::ElideRight;
        QString shown = text;
        if (shown.isEmpty() && column == FileColumn::suggestion) {
            p->setPen(o.palette.color(QPalette::PlaceholderText));
            shown = QStringLiteral("—");
        }
        texts_.draw(*p, tr, align, shown, elide, o.fontMetrics);
    }
    }
    p->setOpacity(opacity);
}

bool FileCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (FileColumn(index.data(ColumnRole).toInt()) == FileColumn::accept && event->type() == QEvent::MouseButtonRelease &&
        index.data(HasSuggestionRole).toBool() && coordinator_ && coordinator_->state()) {
        setAccept(*coordinator_->state(), index.data(PathRole).toByteArray(), !index.data(AcceptRole).toBool());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget* FileCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* editor = new NameEditor(parent);
    editor->setFrame(false);
    editor->setProperty("row", index.row());
    editor->setProperty("column", index.data(ColumnRole).toInt());
    return editor;
}

void FileCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<NameEditor*>(editor);
    if (!line) return;
    if (line->property("primed").toBool()) return;  // keep what the user typed
    line->setProperty("primed", true);
    const QString text = index.data(Qt::EditRole).toString();
    line->setText(text);
    const int length = FileColumn(index.data(ColumnRole).toInt()) == FileColumn::name
                           ? baseNameLength(text, index.data(IsDirRole).toBool())
                           : int(text.size());
    line->setSelection(0, length);
    // The view selects the whole text once the editor is shown: select the
    // base name again on the next turn.
    QPointer<NameEditor> guard(line);
    QTimer::singleShot(0, line, [guard, text, length] {
        if (guard && guard->text() == text) guard->setSelection(0, length);
    });
}

void FileCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    QRect r = option.rect;
    if (FileColumn(index.data(ColumnRole).toInt()) == FileColumn::name) r.setLeft(r.left() + 22);
    editor->setGeometry(r);
}

bool FileCellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<NameEditor*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && editor->composing()) {
            editor->confirmComposition();  // the composition ends, the edit goes on
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Ends the edit; the key must not reach the table, where Return
            // would start renaming again.
            QStyledItemDelegate::eventFilter(object, event);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace brindlex
