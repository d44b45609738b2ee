// SPDX-License-Identifier: GPL-3.0-or-later
// The tray item over QSystemTrayIcon; see platform/tray.h.
#include "platform/tray.h"

#include <algorithm>

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace platform {

namespace {

// Shows an item in the system tray and paints its title onto the icon as a red badge. One
// process-wide slot can hold a substitute backend, which the availability check and the factory
// consult before falling back to QSystemTrayIcon. Setting the slot affects only items made
// afterwards. Clicks pass through a shared throttle before reaching onActivated, while the
// tooltip, badge and popup position are computed from their arguments alone.
std::optional<TrayBackend>& backendSlot() {
    static std::optional<TrayBackend> backend;
    return backend;
}

class SystemTrayItem : public TrayItem {
public:
    SystemTrayItem(const QString& name, const QIcon& icon) : name_(name), icon_(icon) {
        item_.setIcon(icon_);
        item_.setToolTip(trayToolTip(name_, QString()));
        QObject::connect(&item_, &QSystemTrayIcon::activated, &item_, [this](QSystemTrayIcon::ActivationReason why) {
            // A double click can arrive as Trigger followed by DoubleClick; the throttle in
            // activate() folds the pair into one call.
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) activate();
        });
        item_.show();
    }
    void setTitle(const QString& title) override {
        if (title == title_) return;
        title_ = title;
        item_.setToolTip(trayToolTip(name_, title_));
        // Painting starts from the plain icon_, so a new badge replaces the old one instead of
        // covering it.
        item_.setIcon(badgedTrayIcon(icon_, title_));
    }
    QString title() const override { return title_; }
    QString toolTip() const override { return item_.toolTip(); }
    QRect geometry() const override { return item_.geometry(); }

private:
    QString name_;
    QIcon icon_;
    QString title_;
    QSystemTrayIcon item_;
};

}  // namespace

void TrayItem::activate() {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Dropped clicks don't extend the window: of clicks at 0, 600 and 1100 ms, the first and third
    // pass. A negative difference, after the wall clock is set back, also passes.
    if (lastActivationMs_ && now - *lastActivationMs_ >= 0 && now - *lastActivationMs_ < 1000) return;
    lastActivationMs_ = now;
    if (onActivated) onActivated();
}

TrayAvailability trayAvailability() {
    const bool on = backendSlot() ? backendSlot()->available() : QSystemTrayIcon::isSystemTrayAvailable();
    if (on) return {true, {}};
    return {false, "桌面没有系统托盘，菜单栏图标无法显示。"};
}

// Returns null when there is no tray, so callers must check.
std::unique_ptr<TrayItem> makeTrayItem(const QString& name, const QIcon& icon) {
    if (!trayAvailable()) return nullptr;
    if (backendSlot()) return backendSlot()->make(name, icon);
    return std::make_unique<SystemTrayItem>(name, icon);
}

void setTrayBackend(std::optional<TrayBackend> backend) { backendSlot() = std::move(backend); }

QString trayToolTip(const QString& name, const QString& title) {
    // The title is appended untrimmed and without a separator: "Mail" and " 3" give "Mail 3".
    return title.trimmed().isEmpty() ? name : name + title;
}

QIcon badgedTrayIcon(const QIcon& icon, const QString& title) {
    const QString text = title.trimmed();
    if (text.isEmpty()) return icon;
    constexpr int kSide = 64;
    QPixmap pixmap = icon.pixmap(kSide, kSide);
    // The badge coordinates assume a 64-pixel side, so a pixmap of another width is scaled onto a
    // canvas, and a null one becomes a transparent background.
    if (pixmap.isNull() || pixmap.width() != kSide) {
        QPixmap canvas(kSide, kSide);
        canvas.fill(Qt::transparent);
        if (!pixmap.isNull()) {
            QPainter p(&canvas);
            p.drawPixmap(QRect(0, 0, kSide, kSide), pixmap);
        }
        pixmap = canvas;
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xd9, 0x30, 0x25));
    painter.setPen(Qt::NoPen);
    const QRect badge(28, 0, 36, 36);
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Three characters need the smaller font; "100" counts as three, which also suits the "99+"
    // drawn for it.
    font.setPixelSize(text.size() > 2 ? 15 : 22);
    font.setBold(true);
    painter.setFont(font);
    bool number = false;
    const long long n = text.toLongLong(&number);
    painter.drawText(badge, Qt::AlignCenter, number && n > 99 ? QStringLiteral("99+") : text);
    painter.end();
    return QIcon(pixmap);
}

QPoint trayPopupPosition(const QRect& item, const QPoint& cursor, const QSize& popup, const QRect& screen) {
    const QRect anchor = item.isValid() ? item : QRect(cursor, QSize(1, 1));
    int x = anchor.left();
    // QRect::bottom() is the last row inside: top 0 and height 24 give 23, so the popup starts at
    // 24.
    int y = anchor.bottom() + 1;
    // No room below (a panel at the bottom of the screen): open upwards.
    if (screen.isValid() && y + popup.height() > screen.bottom() + 1) y = anchor.top() - popup.height();
    if (screen.isValid()) {
        // The inner max keeps the upper bound from falling below the lower when the popup is wider
        // than the screen, which std::clamp doesn't allow; the left edge then wins.
        x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - popup.width()));
        y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - popup.height()));
    }
    return {x, y};
}

}  // namespace platform
