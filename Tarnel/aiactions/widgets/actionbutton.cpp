// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/widgets/actionbutton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Maps symbol names to icons and paints the pane's buttons from them. The constructor resolves the
// symbol once through the table and stores the icon, label, tint and form; the paint step then
// reads these together with the enabled, focus and hover state. The size hint and the painting use
// the same font scale, margins and gaps, so a change to one needs the same change in the other.
// Eliding affects just the drawn text: the button's text and accessible name keep the full label.
struct SymbolIcon {
    std::string_view symbol;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// Names match whole, so "archivebox" and "archivebox.fill" are separate rows. Rows may share a
// theme icon and still differ in fallback, as the two with "folder-new" do.
constexpr SymbolIcon kSymbols[] = {
    {"hand.tap", "input-mouse", QStyle::SP_MessageBoxInformation},
    {"brain", "applications-science", QStyle::SP_ComputerIcon},
    {"arrow.down.circle", "download", QStyle::SP_ArrowDown},
    {"wand.and.stars", "tools-wizard", QStyle::SP_DialogApplyButton},
    {"checkmark.seal.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark.circle.fill", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"doc.text.magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"folder.badge.gearshape", "folder-new", QStyle::SP_DirIcon},
    {"info.circle", "dialog-information", QStyle::SP_MessageBoxInformation},
    {"lock.fill", "changes-prevent", QStyle::SP_MessageBoxWarning},
    {"arrow.up.right.square", "document-open", QStyle::SP_DialogOpenButton},
    {"folder", "folder-open", QStyle::SP_DirOpenIcon},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"eye", "document-print-preview", QStyle::SP_FileDialogContentsView},
    {"square.and.arrow.up", "document-send", QStyle::SP_ArrowUp},
    {"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"archivebox", "package-x-generic", QStyle::SP_DriveFDIcon},
    {"archivebox.fill", "archive-extract", QStyle::SP_DriveFDIcon},
    {"arrow.up.forward.app", "system-file-manager", QStyle::SP_DirLinkIcon},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"square.and.arrow.up.on.square", "document-open", QStyle::SP_DialogOpenButton},
    {"chevron.down", "pan-down-symbolic", QStyle::SP_ArrowDown},
    {"square.stack.3d.up.fill", "edit-select-all", QStyle::SP_FileDialogListView},
    {"folder.badge.plus", "folder-new", QStyle::SP_FileDialogNewFolder},
};

}  // namespace

QIcon paneSymbol(std::string_view symbol) {
    for (const SymbolIcon& s : kSymbols)
        if (s.symbol == symbol) return themedIcon(s.theme, s.fallback);
    // An unknown name still gives a generic document icon, so a misspelt symbol shows up as a
    // wrong picture, not as an error.
    return themedIcon("text-x-generic", QStyle::SP_FileIcon);
}

// Takes the theme name from the table, so it follows a change of that row's icon. If the
// "hand.tap" row were renamed, nothing would be read ahead.
void prefetchPaneSymbols() {
    for (const SymbolIcon& s : kSymbols)
        if (s.symbol == "hand.tap") prefetchThemedSide(s.theme, 32);
}

QColor panePurple() { return QColor(175, 82, 222); }
QColor panePink() { return QColor(255, 45, 85); }
QColor paneGreen() { return QColor(40, 160, 70); }
QColor paneOrange() { return QColor(230, 130, 0); }
QColor paneBlue() { return QColor(0, 122, 255); }
QColor paneRed() { return QColor(225, 45, 35); }

ActionButton::ActionButton(std::string_view icon, const QString& label, const QColor& tint, bool hero, QWidget* parent)
    : QAbstractButton(parent), tint_(tint), hero_(hero) {
    setIcon(paneSymbol(icon));
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    // The width stretches with the layout while the height stays at the size hint, which the
    // vertical centring in the painting counts on.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void ActionButton::setLabel(const QString& label) {
    // Both values are compared, since the accessible name can be set apart from the text.
    if (text() == label && accessibleName() == label) return;
    setText(label);
    setAccessibleName(label);
}

void ActionButton::setAvailable(bool available, const QString& reason) {
    setEnabled(available);
    // An available button drops the reason, so an old explanation can't linger after it is enabled
    // again.
    const QString tip = available ? QString() : reason;
    if (toolTip() != tip) setToolTip(tip);
}

QSize ActionButton::sizeHint() const {
    const QFontMetrics fm(font());
    // 18 for the icon, 10 for the gap and 16 of margin at each side. A label 100 wide asks for
    // 160; painting takes off 32 and then 28, which leaves exactly 100, so nothing is cut.
    if (hero_) return {fm.horizontalAdvance(text()) + 18 + 10 + 32, qMax(18, fm.height()) + 26};
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetrics sm(small);
    // The label gets 4 at each side plus 4 spare, and short labels still ask for 60. The 28 in the
    // height leaves 14 above the icon and 14 below the text.
    return {qMax(sm.horizontalAdvance(text()) + 12, 60), 19 + 7 + sm.height() + 28};
}

// Lets a layout squeeze the button below its label's width, where the text is elided; the height
// isn't given up.
QSize ActionButton::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ActionButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

const QString& ActionButton::elided(const QFont& font, int width) const {
    const QString key = font.key();
    // The starting width of -1 matches no real width, so the first call fills the cache. It holds
    // one entry, and the returned reference shows new text after the next miss.
    if (width != elidedWidth_ || text() != elidedFrom_ || key != elidedFont_) {
        elidedWidth_ = width;
        elidedFrom_ = text();
        elidedFont_ = key;
        elided_ = QFontMetrics(font).elidedText(elidedFrom_, Qt::ElideRight, width);
    }
    return elided_;
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor face = tint_;
    face.setAlphaF(hero_ ? (hover_ ? 0.28 : 0.18) : (hover_ ? 0.18 : 0.10));
    // Halves whichever alpha was chosen: a hovered wide button goes from 0.28 to 0.14.
    if (!isEnabled()) face.setAlphaF(face.alphaF() * 0.5);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), hero_ ? 12 : 11, hero_ ? 12 : 11);
    p.fillPath(path, face);
    if (hasFocus()) {
        p.setPen(QPen(tint_, 1.5));
        p.drawPath(path);
    }
    QColor ink = tint_;
    if (!isEnabled()) ink.setAlphaF(0.45);
    // Replaces the focus outline's pen, so the label is drawn in the ink colour whether or not the
    // button has focus.
    p.setPen(ink);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (hero_) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QRect inner = rect().adjusted(16, 0, -16, 0);
        icon().paint(&p, QRect(inner.left(), (height() - 18) / 2, 18, 18), Qt::AlignCenter, mode);
        p.drawText(inner.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   elided(bold, inner.width() - 28));
    } else {
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        p.setFont(small);
        const QFontMetrics sm(small);
        // Centres icon, gap and label as one block; the label starts 26 below its top, which is
        // the 19 of the icon plus the gap of 7.
        const int top = (height() - (19 + 7 + sm.height())) / 2;
        icon().paint(&p, QRect((width() - 19) / 2, top, 19, 19), Qt::AlignCenter, mode);
        p.drawText(QRect(4, top + 26, width() - 8, sm.height()), Qt::AlignCenter | Qt::TextSingleLine,
                   elided(small, width() - 8));
    }
}

}  // namespace brindlex
