// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/sheetparts.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace brindlex {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    // Ignoring the width hint lets the layout make the label narrower than its text, so a long
    // name is cut instead of widening the sheet.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    // The whole text is kept apart from the label's own, which holds the cut one. Each elide()
    // starts from full_, so a label that grows again gets its text back.
    full_ = text;
    setToolTip(text);
    elide();
}

// QLabel would ask for the width of the text it shows at the moment; zero lets the label shrink
// freely.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // Measured on full_, not on the cut text, or a shortened label would never ask for more room.
    // A text of 100 pixels without margins gives 102.
    return QSize(fontMetrics().horizontalAdvance(full_) + 2 * margin() + m.left() + m.right() + 2,
                 QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, mode_, std::max(width(), 1))); }

void styleText(QWidget* label, TextStyle style, TextTone tone) {
    QFont f = label->font();
    // The point size is -1 when the default font is set in pixels; 10 then stands in. With a base
    // of 10, a headline gets 10.5, a caption 8.8 and a caption2 8.
    const double base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::headline:
        f.setBold(true);
        f.setPointSizeF(base * 1.05);
        break;
    case TextStyle::callout: f.setPointSizeF(base); break;
    case TextStyle::caption: f.setPointSizeF(base * 0.88); break;
    case TextStyle::caption2: f.setPointSizeF(base * 0.8); break;
    }
    label->setFont(f);
    // Leaves the palette untouched, so a label muted by an earlier call is not restored by this
    // one.
    if (tone == TextTone::primary) return;
    QPalette p = label->palette();
    QColor c = p.color(QPalette::WindowText);
    // Fades the label's own text colour instead of setting a fixed grey, which suits light and
    // dark themes alike.
    c.setAlphaF(tone == TextTone::secondary ? 0.65 : 0.45);
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

QVBoxLayout* sheetColumn(QDialog* sheet, int width, int spacing) {
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(width);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    return column;
}

QLabel* warningMark(int size, QWidget* parent) {
    // A filled orange triangle with a white mark, drawn rather than taken
    // from the icon theme so that it is orange in every theme.
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    // The pixmap has size times dpr real pixels, 52 for size 26 at a ratio of 2. Setting the ratio
    // before painting lets the drawing below use logical coordinates from 0 to size.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(size / 2.0, size * 0.06);
    tri.lineTo(size * 0.97, size * 0.92);
    tri.lineTo(size * 0.03, size * 0.92);
    tri.closeSubpath();
    p.fillPath(tri, QColor(255, 149, 0));
    // The round cap also turns the single point drawn below into a dot as wide as the pen.
    p.setPen(QPen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size / 2.0, size * 0.36), QPointF(size / 2.0, size * 0.62));
    p.drawPoint(QPointF(size / 2.0, size * 0.78));
    p.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pm);
    label->setFixedSize(size, size);
    return label;
}

}  // namespace brindlex
