// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/panelabels.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "aiactions/widgets/actionbutton.h"
#include "windowparts/wrappedlabel.h"

namespace brindlex::pane {

QLabel* plainLabel(const QString& text, QWidget* parent, double scale, bool bold) {
    // Its heights are kept: the pane is laid out again as cards come and go.
    auto* label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // A name with no space in it never widens the pane: it is broken
    // across lines.
    label->setBreaksLongWords(true);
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

namespace {

// A card: its rows on the tint at `alpha` behind a rounded face. Painted
// here rather than by a style sheet, which would put every widget of the card
// under the style sheet style: slower to make and to paint, and a document
// card is made for every analysed file a user moves to.
class Card : public QFrame {
public:
    Card(QWidget* parent, const QColor& face, int radius) : QFrame(parent), face_(face), radius_(radius) {}

    // The rounded face, in the card's own coordinates on `p`.
    void paintFace(QPainter& p) const {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(face_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        p.restore();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFace(p);
    }

private:
    QColor face_;
    int radius_;
};

class BusyBar : public QProgressBar {
public:
    explicit BusyBar(QWidget* parent) : QProgressBar(parent) {
        setRange(0, 0);
        setTextVisible(false);
    }

protected:
    bool event(QEvent* e) override {
        // What lies behind is known once the bar is placed: its page fills
        // its background only inside the scroll area.
        if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
            setAttribute(Qt::WA_OpaquePaintEvent, behind(nullptr));
        return QProgressBar::event(e);
    }
    void paintEvent(QPaintEvent* e) override {
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            QPainter p(this);
            p.setClipRegion(e->region());
            behind(&p);
        }
        QProgressBar::paintEvent(e);
    }

private:
    // Paints on `p` what the parents paint behind the bar: the first one
    // that fills its background, then each card's face over it, as they
    // paint them. False (and nothing painted) when a parent in between is
    // one whose painting is not known here.
    bool behind(QPainter* p) const {
        QList<const Card*> cards;
        const QWidget* base = nullptr;
        for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (w->autoFillBackground()) {
                base = w;
                break;
            }
            if (const auto* c = dynamic_cast<const Card*>(w))
                cards.prepend(c);
            else if (w->metaObject() != &QWidget::staticMetaObject || w->isWindow())
                return false;
        }
        if (!base) return false;
        const QBrush fill = base->palette().brush(base->backgroundRole());
        if (fill.style() != Qt::SolidPattern || !fill.isOpaque()) return false;
        if (!p) return true;
        p->fillRect(rect(), fill);
        for (const Card* c : cards) {
            p->save();
            p->translate(mapFrom(c, QPoint(0, 0)));
            c->paintFace(*p);
            p->restore();
        }
        return true;
    }
};

}  // namespace

QFrame* card(QWidget* parent, const QColor& tint, double alpha, int radius, QMargins margins, int spacing,
             const char* name) {
    QColor face = tint;
    face.setAlphaF(float(alpha));
    auto* frame = new Card(parent, face, radius);
    frame->setObjectName(QString::fromLatin1(name));
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(margins);
    rows->setSpacing(spacing);
    return frame;
}

QProgressBar* busyBar(QWidget* parent) { return new BusyBar(parent); }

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
