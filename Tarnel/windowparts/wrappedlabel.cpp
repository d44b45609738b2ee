// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/wrappedlabel.h"

#include <QEnterEvent>
#include <QEvent>
#include <QResizeEvent>
#include <QShowEvent>

namespace brindlex {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

int WrappedLabel::heightForWidth(int width) const {
    if (!wordWrap()) return QLabel::heightForWidth(width);
    if (text() != text_ || contentsMargins() != margins_) {
        heights_.clear();
        measured_ = false;
        text_ = text();
        margins_ = contentsMargins();
    }
    if (!measured_) {
        // QLabel keeps its size hints, made together: for a text the
        // minimum's height is its height on one line (lower only were the
        // hint lower), so a hint that high is one line at any width from
        // there up. An empty label has no height for a width.
        hint_ = sizeHint();
        oneLine_ = !text().isEmpty() && minimumSizeHint().height() == hint_.height();
        measured_ = true;
    }
    if (oneLine_ && width >= hint_.width()) return hint_.height();
    if (auto it = heights_.constFind(width); it != heights_.constEnd()) return *it;
    const int height = QLabel::heightForWidth(width);
    heights_.insert(width, height);
    return height;
}

QSize WrappedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    if (wordsMayOverflow_ && wordWrap()) hint.setWidth(0);
    return hint;
}

void WrappedLabel::setWordsMayOverflow(bool overflow) {
    if (overflow == wordsMayOverflow_) return;
    wordsMayOverflow_ = overflow;
    updateGeometry();
}

void WrappedLabel::selectOnPointer() {
    if (textInteractionFlags() & Qt::TextSelectableByMouse) return;
    selectOnPointer_ = true;
    if (isVisible() && !wordWrap()) becomeSelectable();
}

void WrappedLabel::becomeSelectable() {
    if (!selectOnPointer_) return;
    selectOnPointer_ = false;
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse);
    heights_.clear();
    measured_ = false;
}

void WrappedLabel::enterEvent(QEnterEvent* event) {
    becomeSelectable();
    QLabel::enterEvent(event);
}

void WrappedLabel::showEvent(QShowEvent* event) {
    if (!wordWrap()) becomeSelectable();
    QLabel::showEvent(event);
}

void WrappedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heights_.clear();
        measured_ = false;
    }
    QLabel::changeEvent(event);
}

LabelBox::LabelBox(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label_->setParent(this);
    setSizePolicy(label_->sizePolicy());
}

// What the layout was given is kept, to be compared when the label changes.
QSize LabelBox::sizeHint() const { return hint_ = label_->sizeHint(); }
QSize LabelBox::minimumSizeHint() const { return minimum_ = label_->minimumSizeHint(); }
bool LabelBox::hasHeightForWidth() const { return label_->hasHeightForWidth(); }

int LabelBox::heightForWidth(int width) const {
    const int height = label_->heightForWidth(width);
    heights_.insert(width, height);
    return height;
}

void LabelBox::retell() {
    // Many widths asked (the pane being resized) are not worth comparing.
    bool same = heights_.size() <= 8 && label_->sizePolicy() == sizePolicy() && label_->sizeHint() == hint_ &&
                label_->minimumSizeHint() == minimum_;
    for (auto it = heights_.cbegin(); same && it != heights_.cend(); ++it)
        same = label_->heightForWidth(it.key()) == it.value();
    if (same) return;
    heights_.clear();
    setSizePolicy(label_->sizePolicy());
    updateGeometry();
}

bool LabelBox::event(QEvent* event) {
    // The label, outside any layout, asks its parent to be laid out again
    // when it measures anew; a box shown again may have missed that.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) retell();
    return QWidget::event(event);
}

void LabelBox::resizeEvent(QResizeEvent* event) {
    label_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace brindlex
