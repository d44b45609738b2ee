// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/panelabels.h"

#include <QVBoxLayout>

#include "aiactions/widgets/actionbutton.h"

namespace brindlex::pane {

QLabel* plainLabel(const QString& text, QWidget* parent, double scale, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

void setInk(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QColor secondary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.62);
    return c;
}
QColor tertiary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.38);
    return c;
}

QFrame* card(QWidget* parent, const QColor& tint, double alpha, int radius, QMargins margins, int spacing,
             const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    QColor face = tint;
    face.setAlphaF(alpha);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border-radius: %6px; }")
                             .arg(frame->objectName())
                             .arg(face.red())
                             .arg(face.green())
                             .arg(face.blue())
                             .arg(face.alphaF(), 0, 'f', 3)
                             .arg(radius));
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(margins);
    rows->setSpacing(spacing);
    return frame;
}

QLabel* symbolLabel(std::string_view symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(paneSymbol(symbol).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

void addSection(QBoxLayout* rows, const QString& heading, QWidget* page) {
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    rows->addWidget(divider);
    auto* label = plainLabel(heading, page, 0.95);
    setInk(label, secondary(page));
    rows->addWidget(label);
}

}  // namespace brindlex::pane
