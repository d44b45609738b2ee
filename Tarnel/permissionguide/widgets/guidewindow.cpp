// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissionguide/widgets/guidewindow.h"

#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "permissionguide/guideplacement.h"
#include "platform/appicon.h"

namespace brindlex {

namespace {

// Builds and runs the guide panel as a frameless tool window. The constructor takes its frames
// from guideLayout and creates the labels, badges and buttons once; after that only the status
// line changes its text, through setStatus. User actions leave through GuidePanel's callbacks,
// which are read when the event happens and may be empty. In the other direction, place and follow
// receive the window to sit beside, share lastSettings_ and turn the placement functions' answers
// into moves.
const QColor kAccent = QColor::fromRgbF(0.353f, 0.322f, 0.851f);
const QColor kInk = QColor::fromRgbF(0.122f, 0.102f, 0.075f);
const QColor kSecondary = QColor::fromRgbF(0.431f, 0.4f, 0.357f);
const QColor kWarning = QColor::fromRgbF(0.8f, 0.42f, 0.1f);
const QColor kBackground = QColor::fromRgbF(0.985f, 0.985f, 0.992f);
const QColor kBorder = QColor::fromRgbF(0.906f, 0.914f, 0.929f);

QLabel* label(QWidget* parent, const QString& text, const QRect& frame, qreal points, const QColor& colour,
              bool bold = false, bool wraps = false) {
    auto* l = new QLabel(parent);
    // The layout's sizes are in device-independent pixels.
    QFont f = l->font();
    // Sizes may be fractional: 10.5 becomes 11 pixels and 11.5 becomes 12.
    f.setPixelSize(qRound(points));
    f.setBold(bold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setGeometry(frame);
    l->setWordWrap(wraps);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A single line too long for its frame ends in an ellipsis. It is measured with the final
    // font, bold included, and cut once, which is enough because the panel's size is fixed. A
    // wrapping label gets its full text.
    l->setText(wraps ? text : QFontMetrics(f).elidedText(text, Qt::ElideRight, frame.width()));
    return l;
}

void badge(QWidget* parent, const QString& digit, const QRect& frame) {
    auto* b = new QLabel(digit, parent);
    // Only the frame's position is used. The side is fixed at 18 so that the 9 px radius in the
    // style sheet gives a full circle.
    b->setGeometry(frame.x(), frame.y(), 18, 18);
    b->setAlignment(Qt::AlignCenter);
    b->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 9px; font-weight: bold; "
                                    "font-size: 11px; }")
                         .arg(kAccent.name()));
}

// The program's icon; a press drags the desktop entry as a file URI.
class DragIcon : public QLabel {
public:
    DragIcon(QWidget* parent, PermissionGuideWindow* panel) : QLabel(parent), panel_(panel) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::OpenHandCursor);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The base handler is not called, so the press stays accepted and does not travel up to
        // the panel, whose own handler would start moving the window.
        if (event->button() != Qt::LeftButton) return;
        // Both objects must be on the heap: the drag takes over the data, and Qt disposes of the
        // drag once it has ended.
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        // The path is kept as bytes in the file system's encoding; decodeName turns it into the
        // text a URL is made from.
        data->setUrls({QUrl::fromLocalFile(QFile::decodeName(panel_->dragBundlePath()))});
        drag->setMimeData(data);
        drag->setPixmap(pixmap());
        // Must come before exec, which returns only when the drag is over.
        if (panel_->onDragStarted) panel_->onDragStarted();
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
        // A drop that no target accepted comes back as Qt::IgnoreAction, whose value is 0, the
        // "dropped nowhere" of onDragEnded.
        if (panel_->onDragEnded) panel_->onDragEnded(int(done));
    }

private:
    PermissionGuideWindow* panel_;
};


}  // namespace

PermissionGuideWindow::PermissionGuideWindow(PermissionKind kind, const QString& reason,
                                             const PermissionGuideStrings& strings,
                                             const std::optional<QByteArray>& bundlePath)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      kind_(kind),
      strings_(strings),
      bundlePath_(guideBundlePath(bundlePath)) {
    setObjectName(QStringLiteral("permissionGuide"));
    // Showing the panel must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Lets the corners outside the rounded shape drawn by paintEvent show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(strings_.filled(strings_.title, kind_));
    // The emptiness test must match the one that adds the reason label below; otherwise the label
    // would get an empty frame or the layout would leave a gap.
    const GuideLayout l = guideLayout(kind, !reason.isEmpty());
    setFixedSize(l.size);
    auto fill = [&](const QString& t) { return strings_.filled(t, kind_); };

    label(this, fill(strings_.title), l.title, 13, kInk, true)->setObjectName(QStringLiteral("guideTitle"));
    if (!reason.isEmpty())
        label(this, strings_.filled(strings_.reasonFormat, kind_, reason), l.reason, 10.5, kSecondary)
            ->setObjectName(QStringLiteral("guideReason"));
    const bool drags = guideKindDragsIcon(kind);
    badge(this, QStringLiteral("1"), l.badge1);
    if (drags) {
        auto* icon = new DragIcon(this, this);
        icon->setObjectName(QStringLiteral("guideIcon"));
        icon->setGeometry(l.icon);
        icon->setToolTip(fill(strings_.dragTooltip));
        QIcon app = platform::applicationIcon();
        icon->setPixmap(app.pixmap(48, 48));
        label(this, fill(strings_.step1Drag), l.step1, 11.5, kInk, false, true);
    } else {
        label(this, fill(strings_.step1Find), l.step1, 11.5, kInk)->setObjectName(QStringLiteral("guideStep1"));
    }
    badge(this, QStringLiteral("2"), l.badge2);
    label(this, fill(strings_.step2), l.step2, 11.5, kInk);
    badge(this, QStringLiteral("3"), l.badge3);
    label(this, fill(strings_.step3), l.step3, 11.5, kInk);
    // Created empty, since setStatus at the end of the constructor writes the first text. It wraps
    // because the status frame is 32 high, room for a second line.
    statusLabel_ = label(this, QString(), l.status, 11.5, kSecondary, true, true);
    statusLabel_->setObjectName(QStringLiteral("guideStatus"));
    QStringList notes;
    // Two notes for kinds that drag, one for the others, the same counts as guideLayout's `notes`,
    // which the loop indexes without a check.
    if (drags) notes << strings_.noteStale;
    notes << strings_.noteRestart;
    for (int i = 0; i < notes.size(); ++i)
        label(this, QStringLiteral("· ") + fill(notes[i]), l.notes[i], 10.5, kSecondary)
            ->setObjectName(QStringLiteral("guideNote"));

    // Holds a pointer to the callback member, not the callback itself, because the callbacks are
    // normally assigned after construction. The title refers to the string in strings_ and is
    // copied by the button.
    struct Button { const QString& title; QRect frame; const char* name; std::function<void()> GuidePanel::*callback; };
    for (const Button& b : {Button{strings_.buttonReveal, l.reveal, "guideReveal", &GuidePanel::onReveal},
                            Button{strings_.buttonSkip, l.skip, "guideSkip", &GuidePanel::onSkip},
                            Button{strings_.buttonReopen, l.reopen, "guideReopen", &GuidePanel::onReopen}}) {
        auto* button = new QPushButton(b.title, this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(b.frame);
        QFont f = button->font();
        f.setPixelSize(12);
        button->setFont(f);
        // Copied out so that the lambda can capture it by value; `b` is gone once the loop ends.
        auto callback = b.callback;
        connect(button, &QPushButton::clicked, this, [this, callback] {
            // Looked up at each click, so a handler assigned or replaced later takes effect; an
            // empty one makes the click do nothing.
            if (auto& run = this->*callback) run();
        });
    }
    setStatus(GuideStatus::waiting);
}

std::unique_ptr<GuidePanel> PermissionGuideWindow::make(PermissionKind kind, const QString& reason) {
    // Reads the current texts at this moment, so others must be installed before the panel is
    // made.
    return std::make_unique<PermissionGuideWindow>(kind, reason, PermissionGuideStrings::current());
}

void PermissionGuideWindow::setStatus(GuideStatus status) {
    status_ = status;
    // The status is recorded even without a label, so status() does not depend on the widgets.
    if (!statusLabel_) return;
    // Waiting is the starting choice, and its case below changes nothing. Text and colour are
    // chosen together so that no colour is left over from an earlier status.
    const QString* text = &strings_.statusWaiting;
    QColor colour = kSecondary;
    switch (status) {
        case GuideStatus::waiting: break;
        case GuideStatus::granted: text = &strings_.statusGranted, colour = kAccent; break;
        case GuideStatus::dropped: text = &strings_.statusDropped, colour = kAccent; break;
        case GuideStatus::dropMissed: text = &strings_.statusDropMissed, colour = kWarning; break;
    }
    statusLabel_->setText(strings_.filled(*text, kind_));
    QPalette p = statusLabel_->palette();
    p.setColor(QPalette::WindowText, colour);
    statusLabel_->setPalette(p);
}

void PermissionGuideWindow::orderFront() {
    // With WA_ShowWithoutActivating set, show() leaves the focus alone, and raise() only changes
    // the stacking. Calling this on a visible panel just brings it to the top.
    show();
    raise();
}

void PermissionGuideWindow::orderOut() { hide(); }

QRectF PermissionGuideWindow::visibleArea(const std::optional<QRectF>& settingsWindow) const {
    // The window's centre decides, so one that spans two screens counts for the screen holding its
    // middle.
    const QPoint at = settingsWindow ? settingsWindow->center().toPoint() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(at);
    // The point can lie on no screen, for instance when the window's centre is off the edge. With
    // no screen at all, a fixed area keeps the arithmetic going.
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1440, 900);
}

void PermissionGuideWindow::place(const std::optional<QRectF>& settingsWindow) {
    // Remembered so that the next follow sees this window as unchanged and leaves the panel where
    // it was put, unless the two overlap. Placing without a window keeps the earlier value.
    if (settingsWindow) lastSettings_ = settingsWindow;
    move(guidePanelTarget(settingsWindow, visibleArea(settingsWindow), size()).toPoint());
}

bool PermissionGuideWindow::follow(const std::optional<QRectF>& settingsWindow) {
    // guideFollow updates lastSettings_ even when it answers none, so this call matters also when
    // the panel stays. Without a window it gives none and changes nothing.
    auto target = guideFollow(settingsWindow, lastSettings_, QRectF(frameGeometry()), visibleArea(settingsWindow));
    if (!target) return false;
    move(target->toPoint());
    guideLog("permission guide follows settings: " + std::to_string(x()) + "," + std::to_string(y()) + " " +
             std::to_string(width()) + "x" + std::to_string(height()));
    return true;
}

void PermissionGuideWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A 1 px pen is centred on its path. Moving the path in by half a pixel puts the border on
    // whole pixels and keeps it from being clipped at the window's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, kBackground);
    p.setPen(QPen(kBorder, 1));
    p.drawPath(path);
}

void PermissionGuideWindow::mousePressEvent(QMouseEvent* event) {
    // Where in the panel the pointer took hold: a press at (500, 300) on a panel at (400, 250)
    // stores (100, 50). Moving to (520, 310) then puts the panel at (420, 260), so it does not
    // jump under the pointer.
    if (event->button() == Qt::LeftButton) pressOffset_ = event->globalPosition().toPoint() - pos();
}

void PermissionGuideWindow::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no single button, so the held ones are tested.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - pressOffset_);
}

void PermissionGuideWindow::keyPressEvent(QKeyEvent* event) {
    // Return and the keypad's Enter act as the reopen button. Without a handler they go to the
    // base class like other keys.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReopen) {
        onReopen();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace brindlex
