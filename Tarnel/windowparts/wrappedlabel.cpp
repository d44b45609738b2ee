// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/wrappedlabel.h"

#include <QEnterEvent>
#include <QEvent>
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
        // QLabel keeps its size hint; one line at any width is its one-line height.
        hint_ = sizeHint();
        oneLine_ = QLabel::heightForWidth(QWIDGETSIZE_MAX) == hint_.height();
        measured_ = true;
    }
    if (oneLine_ && width >= hint_.width()) return hint_.height();
    if (auto it = heights_.constFind(width); it != heights_.constEnd()) return *it;
    const int height = QLabel::heightForWidth(width);
    heights_.insert(width, height);
    return height;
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

}  // namespace brindlex
