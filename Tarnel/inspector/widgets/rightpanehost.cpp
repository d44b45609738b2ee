// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/rightpanehost.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "browserstate/viewprefsmodel.h"
#include "inspector/rightpanewidth.h"

namespace brindlex {

// Places a browser area and a right pane next to each other and lets a drag on the line between
// them change the pane's width. The resizer moves nothing itself: it writes a width to the
// preferences, whose signal makes the host lay out again and hand the resizer its new position and
// measures. The stored width is a wish, while paneWidth gives what the host's present width makes
// of it.
RightPaneResizer::RightPaneResizer(ViewPrefsModel& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    setObjectName(QStringLiteral("rightPaneResizer"));
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void RightPaneResizer::setGeometryOfPane(double width, double available) {
    width_ = width;
    available_ = available;
}

void RightPaneResizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    // The width and the pointer are frozen at the press. width_ changes with each layout during
    // the drag, so adding the whole distance to it would count earlier steps twice.
    startWidth_ = width_;
    // Global coordinates are needed because the strip moves along with the edge under the pointer.
    startX_ = event->globalPosition().x();
    event->accept();
}

void RightPaneResizer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const double moved = event->globalPosition().x() - startX_;
    if (std::abs(moved) < 1) return;
    prefs_.setRightPaneWidth(std::round(rightPaneDraggedWidth(startWidth_, moved, available_)));
    event->accept();
}

void RightPaneResizer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

RightPaneHost::RightPaneHost(ViewPrefsModel& prefs, QWidget* browser, QWidget* pane, QWidget* parent)
    : QWidget(parent), prefs_(prefs), browser_(browser), pane_(pane) {
    setObjectName(QStringLiteral("rightPaneHost"));
    browser->setParent(this);
    pane->setParent(this);
    // relayout uses resizer_ without a check, so it must exist before the first call below.
    resizer_ = new RightPaneResizer(prefs, this);
    for (auto signal : {&ViewPrefsModel::rightPaneVisibleChanged, &ViewPrefsModel::rightPaneWidthChanged})
        connect(&prefs_, signal, this, [this] {
            relayout();
            // Both size hints depend on these preferences, so a surrounding layout has to ask for
            // them again.
            updateGeometry();
        });
    relayout();
}

int RightPaneHost::paneWidth() const {
    return prefs_.rightPaneVisible() ? int(rightPaneLaidOutWidth(width(), prefs_.rightPaneWidth())) : 0;
}

QSize RightPaneHost::minimumSizeHint() const {
    const int pane = prefs_.rightPaneVisible() ? int(kRightPaneMinWidth + kRightPaneSeparator) : 0;
    const int browserHeight = browser_ ? browser_->minimumSizeHint().height() : 0;
    return {int(kBrowserMinWidth) + pane, std::max(browserHeight, 0)};
}

QSize RightPaneHost::sizeHint() const {
    const int pane = prefs_.rightPaneVisible() ? int(prefs_.rightPaneWidth() + kRightPaneSeparator) : 0;
    return {800 + pane, 600};
}

void RightPaneHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void RightPaneHost::relayout() {
    const int w = width();
    const int h = height();
    // A pane that has been deleted is laid out like a hidden one, and the browser gets the full
    // width.
    const bool visible = prefs_.rightPaneVisible() && pane_;
    if (pane_) pane_->setVisible(visible);
    resizer_->setVisible(visible);
    if (!visible) {
        if (browser_) browser_->setGeometry(0, 0, w, h);
        update();
        return;
    }
    const int paneW = paneWidth();
    // In a host too narrow for both, the browser shrinks to 0 and never gets a negative width.
    const int browserW = std::max(0, w - paneW - int(kRightPaneSeparator));
    if (browser_) browser_->setGeometry(0, 0, browserW, h);
    pane_->setGeometry(browserW + int(kRightPaneSeparator), 0, paneW, h);
    // With a host of 1000, a pane of 300 and a separator of 1, the browser takes 0 to 698, the
    // separator 699 and the pane starts at 700. The strip then starts at 695 and covers 695 to
    // 703, with 699 in its middle.
    resizer_->setGeometryOfPane(paneW, w);
    // The strip is centred on the separator and lies over both neighbours.
    resizer_->setGeometry(browserW - RightPaneResizer::hitWidth / 2, 0, RightPaneResizer::hitWidth, h);
    resizer_->raise();
    // The host paints the separator itself, so a move of the edge needs a repaint.
    update();
}

void RightPaneHost::paintEvent(QPaintEvent*) {
    if (!prefs_.rightPaneVisible() || !pane_) return;
    QPainter painter(this);
    const int x = std::max(0, width() - paneWidth() - int(kRightPaneSeparator));
    painter.fillRect(QRect(x, 0, int(kRightPaneSeparator), height()), palette().color(QPalette::Mid));
}

}  // namespace brindlex
