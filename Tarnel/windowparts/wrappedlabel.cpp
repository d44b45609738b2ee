// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/wrappedlabel.h"

#include <cmath>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace brindlex {

// The text as laid out here, for one text, font and width.
struct WrappedLabel::Broken {
    QString text;
    QFont font;
    Qt::Alignment alignment;
    // No layout has this width, so the first brokenAt lays the text out even at width 0.
    int width = -1;
    QTextLayout layout;
    // The height of the lines alone, without the contents margins.
    int height = 0;
};

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

// Defined here because broken_ can delete a Broken only where that type is complete.
WrappedLabel::~WrappedLabel() = default;

// Tells whether this class measures and draws the text itself, at a width without the contents
// margins. That needs plain wrapped text without margin, indent, frame or buddy, as brokenOrigin
// and paintEvent allow for none of these; otherwise QLabel does the work. An indent of -1, the
// default, counts as none.
bool WrappedLabel::breaksAt(int width) const {
    if (!breaksLongWords_ || !wordWrap() || text().isEmpty() || margin() != 0 || indent() > 0 || frameWidth() != 0 ||
        buddy())
        return false;
    if (textFormat() != Qt::PlainText && (textFormat() != Qt::AutoText || Qt::mightBeRichText(text()))) return false;
    // QLabel's narrowest width is that of the widest word: any width from
    // there up has every word whole on its line. A new text is painted
    // before its label's box asks for its size hints: those QLabel keeps
    // are made here then, and that ask finds them made.
    const QMargins m = contentsMargins();
    // While the kept measurements fit the text, a one-line label is answered without asking
    // QLabel: with a hint 80 wide and side margins of 5 each, a width of 70 is enough.
    if (measured_ && text_ == text() && margins_ == m && oneLine_ && width + m.left() + m.right() >= hint_.width())
        return false;
    // QLabel's own hint is named because the override gives width 0, with which this would never
    // be true. A hint of 120 with side margins of 10 leaves 100: a width of 99 breaks, 100 does
    // not.
    return width < QLabel::minimumSizeHint().width() - m.left() - m.right();
}

const WrappedLabel::Broken& WrappedLabel::brokenAt(int width) const {
    const Qt::Alignment alignment = this->alignment();
    // A new text or font starts a new layout; a new width or alignment below only breaks the same
    // text into lines again.
    if (!broken_ || broken_->text != text() || broken_->font != font()) {
        broken_ = std::make_unique<Broken>();
        broken_->text = text();
        broken_->font = font();
        // As QLabel draws plain text, a line feed ends a line.
        QString shown = text();
        // One character replaces one, so positions in the layout are also positions in text(), on
        // which selection() relies.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        broken_->layout.setText(shown);
        broken_->layout.setFont(font());
        broken_->layout.setCacheEnabled(true);
        // The old positions could lie past the end of a new text, so the selection is dropped.
        anchor_ = position_ = 0;
    }
    Broken& b = *broken_;
    if (b.width == width && b.alignment == alignment) return b;
    b.width = width;
    b.alignment = alignment;
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // Breaks between words where it can and inside a word only when that word is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    b.layout.setTextOption(option);
    // The lines are stacked as QPainter stacks wrapped text: the font's
    // leading between them, each on a whole pixel.
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = -leading;
    b.layout.beginLayout();
    for (QTextLine line = b.layout.createLine(); line.isValid(); line = b.layout.createLine()) {
        line.setLineWidth(width);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    b.layout.endLayout();
    b.height = int(std::ceil(std::max<qreal>(height, 0)));
    return b;
}

// Where the layout's top left corner goes. Only the vertical alignment counts here, as the text
// option handles the horizontal one. In a contents box 50 high, text of 32 starts 9 down when
// centred; in one of 20 it starts 6 above.
QPointF WrappedLabel::brokenOrigin(const Broken& broken) const {
    const QRect r = contentsRect();
    qreal y = r.y();
    if (alignment() & Qt::AlignVCenter)
        y += (r.height() - broken.height) / 2.0;
    else if (alignment() & Qt::AlignBottom)
        y += r.height() - broken.height;
    return QPointF(r.x(), y);
}

// Finds the text position nearest a point, using the same origin as paintEvent so that clicks
// match what is drawn. A point above the text takes the first line, one below it the last, and one
// between two lines the lower.
int WrappedLabel::positionAt(QPointF point) const {
    const Broken& b = brokenAt(contentsRect().width());
    const QPointF at = point - brokenOrigin(b);
    for (int i = 0; i < b.layout.lineCount(); ++i) {
        const QTextLine line = b.layout.lineAt(i);
        if (at.y() < line.y() + line.height() || i == b.layout.lineCount() - 1) return line.xToCursor(at.x());
    }
    return 0;
}

// Each input handler asks this first and leaves the event to QLabel when false. The answer can
// change with the label's width, so it is not kept.
bool WrappedLabel::selectsHere() const {
    return (textInteractionFlags() & Qt::TextSelectableByMouse) && breaksAt(contentsRect().width());
}

QString WrappedLabel::selection() const {
    // A drag to the left leaves the anchor behind the position: anchor 8 and position 3 give the
    // five characters from 3.
    return text().mid(std::min(anchor_, position_), std::abs(position_ - anchor_));
}

void WrappedLabel::select(int anchor, int position) {
    if (anchor == anchor_ && position == position_) return;
    anchor_ = anchor;
    position_ = position;
    update();
}

void WrappedLabel::copy() const {
    // With nothing selected the clipboard keeps what it has.
    if (anchor_ != position_) QGuiApplication::clipboard()->setText(selection());
}

void WrappedLabel::paintEvent(QPaintEvent* event) {
    const QRect r = contentsRect();
    if (!breaksAt(r.width())) {
        QLabel::paintEvent(event);
        return;
    }
    // Before the selection is read below, as brokenAt resets it for a new text or font.
    const Broken& b = brokenAt(r.width());
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // The drawing does not go through QLabel here, so the colour of the label's foreground role is
    // set by hand.
    painter.setPen(option.palette.color(foregroundRole()));
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != position_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, position_);
        range.length = std::abs(position_ - anchor_);
        range.format.setBackground(option.palette.brush(QPalette::Highlight));
        range.format.setForeground(option.palette.brush(QPalette::HighlightedText));
        selections.append(range);
    }
    b.layout.draw(&painter, brokenOrigin(b), selections);
}

void WrappedLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectsHere()) {
        QLabel::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    // Found before anchor_ is read, since it may reset the selection. A shift-click keeps the
    // anchor: anchor 4 and a click at 10 select 4 to 10.
    const int at = positionAt(event->position());
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
    event->accept();
}

void WrappedLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectsHere()) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // Only a drag that began with a press on this label extends the selection.
    if (pressed_ && (event->buttons() & Qt::LeftButton)) select(anchor_, positionAt(event->position()));
    event->accept();
}

void WrappedLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectsHere()) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Where the platform has a selection clipboard, letting go fills it, ready for a
        // middle-click paste.
        if (anchor_ != position_ && clipboard->supportsSelection())
            clipboard->setText(selection(), QClipboard::Selection);
    }
    event->accept();
}

void WrappedLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectsHere()) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // The word under the pointer.
    const int at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text());
    words.setPosition(at);
    // In "ab cd", position 4 lies inside "cd" and moves back to 3; position 3 starts the word and
    // stays; position 2, the end of "ab", moves back to 0. At the very start, toPreviousBoundary
    // gives -1, which becomes 0.
    const qsizetype start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                                ? at
                                : std::max<qsizetype>(words.toPreviousBoundary(), 0);
    // The search above may have moved the finder off the text, so it is set again before looking
    // for the end.
    words.setPosition(start);
    const qsizetype end = words.toNextBoundary();
    select(int(start), int(end < 0 ? text().size() : end));
    // Pointer moves before the button is let go then leave the whole word selected.
    pressed_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (anchor_ != position_ && clipboard->supportsSelection()) clipboard->setText(selection(), QClipboard::Selection);
    event->accept();
}

void WrappedLabel::keyPressEvent(QKeyEvent* event) {
    if (!selectsHere()) {
        QLabel::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        select(0, int(text().size()));
        event->accept();
    } else {
        // Other keys go on to the parent widget.
        event->ignore();
    }
}

void WrappedLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectsHere()) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // The same two entries, in the same words, as QLabel's own menu.
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")),
                                    QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                    [this] { this->copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(anchor_ != position_);
    menu->addSeparator();
    QAction* all = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-select-all")),
                                   QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                                   [this] { select(0, int(text().size())); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!text().isEmpty());
    event->accept();
    menu->popup(event->globalPos());
}

void WrappedLabel::focusOutEvent(QFocusEvent* event) {
    // Switching windows or opening a menu keeps the selection, or the context menu's Copy would
    // find nothing; losing the focus otherwise collapses it.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        select(position_, position_);
    QLabel::focusOutEvent(event);
}

// Answers for a full width, contents margins included, and keeps each answer, as layouts ask for
// the same widths repeatedly.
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
        // The override changes only the hint's width, so this height is still QLabel's.
        oneLine_ = !text().isEmpty() && minimumSizeHint().height() == hint_.height();
        measured_ = true;
    }
    // With a hint of 80 by 16, a width of 300 gives 16 without laying out any text.
    if (oneLine_ && width >= hint_.width()) return hint_.height();
    if (auto it = heights_.constFind(width); it != heights_.constEnd()) return *it;
    const QMargins m = contentsMargins();
    const int inner = std::max(width - m.left() - m.right(), 0);
    // Only the own layout needs the margins added; QLabel's answer includes them. A width of 60
    // with margins of 5 is laid out at 50, and 32 of text gives 42.
    const int height = breaksAt(inner) ? brokenAt(inner).height + m.top() + m.bottom() : QLabel::heightForWidth(width);
    heights_.insert(width, height);
    return height;
}

QSize WrappedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Lets a layout make the label narrower than its longest word, which is then broken.
    if (breaksLongWords_ && wordWrap()) hint.setWidth(0);
    return hint;
}

void WrappedLabel::setBreaksLongWords(bool breaks) {
    if (breaks == breaksLongWords_) return;
    breaksLongWords_ = breaks;
    // These were measured under the other rule. hint_ and oneLine_ stay, as the flag changes only
    // the minimum width.
    heights_.clear();
    updateGeometry();
    update();
}

// Puts off making the text selectable until the pointer enters, or until the label is shown if it
// does not wrap.
void WrappedLabel::selectOnPointer() {
    if (textInteractionFlags() & Qt::TextSelectableByMouse) return;
    selectOnPointer_ = true;
    // A label already on screen gets no show event soon, so it is changed now.
    if (isVisible() && !wordWrap()) becomeSelectable();
}

void WrappedLabel::becomeSelectable() {
    if (!selectOnPointer_) return;
    selectOnPointer_ = false;
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse);
    // Measured before the flags changed, so they are taken anew at the next ask.
    heights_.clear();
    measured_ = false;
}

void WrappedLabel::enterEvent(QEnterEvent* event) {
    // Before any press can arrive, so the first drag already selects.
    becomeSelectable();
    QLabel::enterEvent(event);
}

void WrappedLabel::showEvent(QShowEvent* event) {
    if (!wordWrap()) becomeSelectable();
    QLabel::showEvent(event);
}

void WrappedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // broken_ can stay: brokenAt compares the font itself.
        heights_.clear();
        measured_ = false;
    }
    QLabel::changeEvent(event);
}

// Takes over the label and stands for it in a layout: size questions are passed on and the answers
// kept, so that retell can tell whether a change in the label matters to the layout.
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

// Asks the label again for what the layout was told and stays quiet if nothing differs. If 200
// gave 32 and a new text also gives 32, no layout follows; 48, or more than eight recorded widths,
// leads to updateGeometry.
void LabelBox::retell() {
    // Many widths asked (the pane being resized) are not worth comparing.
    bool same = heights_.size() <= 8 && label_->sizePolicy() == sizePolicy() && label_->sizeHint() == hint_ &&
                label_->minimumSizeHint() == minimum_;
    for (auto it = heights_.cbegin(); same && it != heights_.cend(); ++it)
        same = label_->heightForWidth(it.key()) == it.value();
    if (same) return;
    // The old answers no longer hold; the coming layout pass records new ones.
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
    // No layout manages the label, so the box keeps it at its own size.
    label_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace brindlex
