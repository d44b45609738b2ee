// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/cachedscrollbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace brindlex {

namespace {
// Paints a scroll bar from a short list of stored pixmaps and skips repaints that would change
// nothing. paintEvent builds a key for the bar's present look, finds or draws the matching
// picture, copies it to the screen and records the key in shownKey_. sliderChange builds the key
// for a new value and drops the update when it equals shownKey_. That key must therefore be reset
// whenever the screen may differ from it. At most this many pictures are kept.
constexpr qsizetype kPictures = 4;
}  // namespace

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// The area takes ownership of the bar, deletes its old one and carries the range and value over,
// so the returned pointer is only borrowed.
CachedScrollBar* CachedScrollBar::install(QAbstractScrollArea* area, Qt::Orientation orientation) {
    auto* bar = new CachedScrollBar(orientation, area);
    const bool vertical = orientation == Qt::Vertical;
    if (vertical) area->setVerticalScrollBar(bar);
    else area->setHorizontalScrollBar(bar);
    // The scroll area links its new bar again; the item view's links went
    // with the old one (its slots are protected, reached by name).
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        if (vertical) {
            // Links made by name are checked at run time only: a misspelt slot compiles and just
            // logs a warning.
            QObject::connect(bar, SIGNAL(actionTriggered(int)), view, SLOT(verticalScrollbarAction(int)));
            QObject::connect(bar, SIGNAL(valueChanged(int)), view, SLOT(verticalScrollbarValueChanged(int)));
        } else {
            QObject::connect(bar, SIGNAL(actionTriggered(int)), view, SLOT(horizontalScrollbarAction(int)));
            QObject::connect(bar, SIGNAL(valueChanged(int)), view, SLOT(horizontalScrollbarValueChanged(int)));
        }
    }
    return bar;
}

// The button test covers the whole application, so a press elsewhere also turns the store off for
// that time.
bool CachedScrollBar::drawnAsUsual() const {
    // Hovered and pressed parts are known only to QScrollBar itself.
    return underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton;
}

// Also fills the caller's option, so paintEvent draws from the very values the key was made of.
// The slider value itself is left out: two values with the same slider rectangle share a picture,
// unless one of them is at an end.
CachedScrollBar::PictureKey CachedScrollBar::pictureKey(QStyleOptionSlider& option) const {
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    PictureKey key;
    key.size = size();
    key.ratio = devicePixelRatioF();
    key.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    key.state = int(option.state);
    key.orientation = int(option.orientation);
    key.direction = int(option.direction);
    key.upsideDown = option.upsideDown;
    key.atMinimum = option.sliderValue == option.minimum;
    key.atMaximum = option.sliderValue == option.maximum;
    key.empty = option.minimum == option.maximum;
    key.palette = palette().cacheKey();
    return key;
}

void CachedScrollBar::sliderChange(SliderChange change) {
    if (change == SliderValueChange && shownKey_ && !drawnAsUsual()) {
        QStyleOptionSlider option;
        // Only the repaint is dropped: the slider already holds its new value and still emits
        // valueChanged.
        if (pictureKey(option) == shownKey_) return;
    }
    QScrollBar::sliderChange(change);
}

void CachedScrollBar::paintEvent(QPaintEvent* event) {
    if (drawnAsUsual()) {
        shownKey_.reset();
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    const PictureKey key = pictureKey(option);
    const qreal ratio = devicePixelRatioF();
    qsizetype at = 0;
    while (at < pictures_.size() && pictures_[at].key != key) ++at;
    if (at == pictures_.size()) {
        // Sized in device pixels: a bar of 14 by 600 at ratio 2 gets 28 by 1200, while the style
        // still paints in logical units.
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, this);
        p.end();
        pictures_.prepend({key, pixmap});
        if (pictures_.size() > kPictures) pictures_.removeLast();
        at = 0;
    } else if (at > 0) {
        // Moving a used picture to the front makes the one dropped at the limit the least recently
        // used.
        pictures_.move(at, 0);
        at = 0;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, pictures_[at].pixmap);
    // A paint of part of the bar shows the whole picture only once all of it was drawn.
    if (event->rect().contains(rect())) shownKey_ = key;
    else shownKey_.reset();
}

void CachedScrollBar::changeEvent(QEvent* event) {
    // The style is not part of the key, so old pictures would still match after a change of style.
    // A new palette needs no clearing, since its cache key is compared.
    if (event->type() == QEvent::StyleChange) pictures_.clear();
    shownKey_.reset();
    QScrollBar::changeEvent(event);
}

}  // namespace brindlex
