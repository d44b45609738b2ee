// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/icons.h"

#include <memory>
#include <optional>
#include <utility>

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace brindlex {

namespace {

// The icons made so far, for the application's lifetime: views rebuilt on
// every selection change ask for the same few again and again, and each
// makes its pixmaps anew (files read and decoded, faded copies painted).
class IconCache : public QObject {
public:
    using QObject::QObject;
    static IconCache& shared() {
        static QPointer<IconCache> cache;
        if (!cache) cache = new IconCache(qApp);
        return *cache;
    }
    QHash<QString, QIcon> icons;
};

}  // namespace

QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback) {
    // The theme and the style decide what an icon looks like: a new one of
    // either makes new icons.
    const QString key = QIcon::themeName() + QLatin1Char('\n') + QApplication::style()->name() +
                        QLatin1Char('\n') + QString::number(int(fallback)) + QLatin1Char('\n') +
                        QString::fromLatin1(name);
    QHash<QString, QIcon>& icons = IconCache::shared().icons;
    if (const auto it = icons.constFind(key); it != icons.cend()) return *it;
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
    QIcon icon = fadedWhenDisabled(themed.isNull() ? QApplication::style()->standardIcon(fallback) : themed);
    icons.insert(key, icon);
    return icon;
}

namespace {

QIcon paintFaded(const QIcon& icon) {
    QIcon out;
    for (int side : {16, 22, 24, 32, 48}) {
        const QPixmap normal = icon.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
        if (normal.isNull()) continue;
        out.addPixmap(normal, QIcon::Normal);
        QPixmap faded(normal.size());
        faded.setDevicePixelRatio(normal.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.3);
        p.drawPixmap(0, 0, normal);
        p.end();
        out.addPixmap(faded, QIcon::Disabled);
    }
    return out.isNull() ? icon : out;
}

// The faded icon of a source, painted the first time something asks for its
// pixels or sizes: a window makes many icons that only a menu opened later
// shows, and each read its files and painted ten pixmaps when it was made.
// Every question goes to the icon paintFaded makes, at one device pixel per
// pixel, as QIcon asks its own engine.
class FadedIconEngine final : public QIconEngine {
public:
    explicit FadedIconEngine(QIcon source) : made_(std::make_shared<Made>(Made{std::move(source), {}})) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state).size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    // The source is not null, so neither is what it makes.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("brindlex.faded"); }
    QIconEngine* clone() const override { return new FadedIconEngine(*this); }

private:
    struct Made {
        QIcon source;
        std::optional<QIcon> icon;
    };
    const QIcon& icon() {
        if (!made_->icon) made_->icon = paintFaded(made_->source);
        return *made_->icon;
    }
    std::shared_ptr<Made> made_;  // shared by the copies
};

}  // namespace

QIcon fadedWhenDisabled(const QIcon& icon) {
    if (icon.isNull()) return icon;
    return QIcon(new FadedIconEngine(icon));
}

QIcon glyphIcon(const char* name, QStyle::StandardPixmap fallback) {
    QIcon source = QIcon::fromTheme(QString::fromLatin1(name) + QLatin1String("-symbolic"));
    if (source.isNull()) source = QIcon::fromTheme(QString::fromLatin1(name));
    if (source.isNull()) source = QApplication::style()->standardIcon(fallback);
    const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    QIcon out;
    for (int side : {16, 22, 24, 32, 48}) {
        const QPixmap shape = source.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
        if (shape.isNull()) continue;
        for (const auto& [mode, opacity] : {std::pair{QIcon::Normal, 1.0}, std::pair{QIcon::Disabled, 0.3}}) {
            QPixmap glyph(shape.size());
            glyph.setDevicePixelRatio(shape.devicePixelRatio());
            glyph.fill(Qt::transparent);
            QPainter p(&glyph);
            p.drawPixmap(0, 0, shape);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.setOpacity(opacity);
            p.fillRect(QRect(QPoint(0, 0), shape.size()), ink);
            p.end();
            out.addPixmap(glyph, mode);
        }
    }
    return out.isNull() ? fadedWhenDisabled(source) : out;
}

QIcon layoutIcon(PaneLayout layout) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QApplication::palette().color(QPalette::WindowText), 2.5);
    p.setPen(pen);
    const QRectF r(4, 6, 24, 20);
    p.drawRoundedRect(r, 3, 3);
    const double midX = r.center().x(), midY = r.center().y();
    switch (layout) {
        case PaneLayout::single: break;
        case PaneLayout::dual: p.drawLine(QPointF(midX, r.top()), QPointF(midX, r.bottom())); break;
        case PaneLayout::triPin:
            p.drawLine(QPointF(r.left(), midY), QPointF(r.right(), midY));
            p.drawLine(QPointF(midX, midY), QPointF(midX, r.bottom()));
            break;
        case PaneLayout::quad:
            p.drawLine(QPointF(r.left(), midY), QPointF(r.right(), midY));
            p.drawLine(QPointF(midX, r.top()), QPointF(midX, r.bottom()));
            break;
    }
    return QIcon(pm);
}

QIcon dotIcon(const QColor& color, int diameter) {
    const int size = diameter * 4;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, size, size));
    return QIcon(pm);
}

QIcon clearMarkIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QApplication::palette().color(QPalette::PlaceholderText));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    return QIcon(pm);
}

}  // namespace brindlex
