// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/icons.h"

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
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

namespace {

// A side of a themed icon read ahead on a worker (prefetchThemedSide).
struct ReadAhead {
    QString name;
    int side = 0;
    std::shared_future<QImage> image;
};

// Main thread only.
std::vector<ReadAhead>& readAheads() {
    static std::vector<ReadAhead> all;
    return all;
}

// The file the theme's lookup ends at for `name` when its one picture is a
// PNG of `size`: the first theme (the named one, then the fallback) with a
// folder of that size holding it, in the order of the search paths.
QString soleThemeFile(const QString& name, QSize size) {
    const QString sizeFolder = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
    for (const QString& theme : {QIcon::themeName(), QIcon::fallbackThemeName()}) {
        if (theme.isEmpty()) continue;
        for (const QString& root : QIcon::themeSearchPaths()) {
            const QDir folder(root + QLatin1Char('/') + theme + QLatin1Char('/') + sizeFolder);
            for (const QString& context : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                const QString file = folder.filePath(context + QLatin1Char('/') + name + QLatin1String(".png"));
                if (QFileInfo(file).isFile()) return file;
            }
        }
    }
    return {};
}

}  // namespace

namespace {

// The sides a drawn icon holds, each with its normal and its disabled form.
constexpr int kSides[] = {16, 22, 24, 32, 48};

// The normal and disabled pixmaps of one side, or none where the source has
// nothing at that side.
using SidePainter = std::function<std::optional<std::pair<QPixmap, QPixmap>>(const QIcon& source, int side)>;

std::optional<std::pair<QPixmap, QPixmap>> fadedPair(const QPixmap& normal) {
    QPixmap faded(normal.size());
    faded.setDevicePixelRatio(normal.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(0.3);
    p.drawPixmap(0, 0, normal);
    p.end();
    return std::pair{normal, faded};
}

std::optional<std::pair<QPixmap, QPixmap>> fadedSide(const QIcon& source, int side) {
    const QPixmap normal = source.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
    if (normal.isNull()) return std::nullopt;
    return fadedPair(normal);
}

void addSide(QIcon& icon, const std::pair<QPixmap, QPixmap>& side) {
    icon.addPixmap(side.first, QIcon::Normal);
    icon.addPixmap(side.second, QIcon::Disabled);
}

// An icon drawn from a source at each of kSides, painted the first time
// something asks for its pixels or sizes: a window makes many icons that
// only a menu opened later shows. A question at one of the sides, square,
// paints that side alone when the source fills it: QIcon's pixmap engine
// would answer it from that side's pixmaps, the smallest that are not
// smaller than asked, so the answer is the same. Any other question paints
// every side, and is answered as QIcon answers from all of them, at one
// device pixel per pixel. An icon with no side at all is `empty`.
class SidedIconEngine final : public QIconEngine {
public:
    SidedIconEngine(QIcon source, SidePainter paintSide, QIcon empty)
        : made_(std::make_shared<Made>(std::move(source), std::move(paintSide), std::move(empty))) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        iconFor(rect.size()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).pixmap(size, 1.0, mode, state).size();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return whole().availableSizes(mode, state);
    }
    // The source is not null, so neither is what it makes.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("brindlex.sided"); }
    QIconEngine* clone() const override { return new SidedIconEngine(*this); }

private:
    struct Made {
        Made(QIcon s, SidePainter p, QIcon e) : source(std::move(s)), paintSide(std::move(p)), empty(std::move(e)) {}
        QIcon source;
        SidePainter paintSide;
        QIcon empty;
        std::optional<QIcon> whole;
        std::optional<QIcon> single[std::size(kSides)];  // null: the side does not stand alone
    };
    const QIcon& whole() {
        if (!made_->whole) {
            QIcon out;
            for (int side : kSides)
                if (const auto painted = made_->paintSide(made_->source, side)) addSide(out, *painted);
            made_->whole = out.isNull() ? made_->empty : out;
        }
        return *made_->whole;
    }
    const QIcon& iconFor(const QSize& size) {
        if (made_->whole || size.width() != size.height()) return whole();
        const auto at = std::find(std::begin(kSides), std::end(kSides), size.width());
        if (at == std::end(kSides)) return whole();
        std::optional<QIcon>& single = made_->single[at - std::begin(kSides)];
        if (!single) {
            QIcon one;
            if (const auto painted = made_->paintSide(made_->source, *at); painted && painted->first.size() == size)
                addSide(one, *painted);
            single = one;
        }
        return single->isNull() ? whole() : *single;
    }
    std::shared_ptr<Made> made_;  // shared by the copies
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
    QIcon icon;
    const auto ahead = std::find_if(readAheads().begin(), readAheads().end(),
                                    [&](const ReadAhead& r) { return r.name == QLatin1String(name); });
    if (!themed.isNull() && ahead != readAheads().end()) {
        auto paint = [side = ahead->side, image = ahead->image](const QIcon& source, int asked) {
            if (asked == side) {
                if (const QImage read = image.get(); !read.isNull()) return fadedPair(QPixmap::fromImage(read));
            }
            return fadedSide(source, asked);
        };
        icon = QIcon(new SidedIconEngine(themed, paint, themed));
    } else {
        icon = fadedWhenDisabled(themed.isNull() ? QApplication::style()->standardIcon(fallback) : themed);
    }
    icons.insert(key, icon);
    return icon;
}

void prefetchThemedSide(const char* name, int side) {
    const QString icon = QString::fromLatin1(name);
    const QList<QSize> sizes = QIcon::fromTheme(icon).availableSizes();
    // Only a lone picture far larger than the side costs a visible time to
    // scale down.
    if (sizes.size() != 1 || sizes.front().width() < 4 * side || sizes.front().height() < 4 * side) return;
    const QString file = soleThemeFile(icon, sizes.front());
    if (file.isEmpty()) return;
    // As the theme's icon engine makes it: the file as a pixmap (premultiplied),
    // scaled smoothly to the side.
    auto read = [file, size = sizes.front(), side] {
        QImage image(file);
        if (image.size() != size) return QImage();
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    readAheads().push_back({icon, side, std::async(std::launch::async, read).share()});
}

QIcon fadedWhenDisabled(const QIcon& icon) {
    if (icon.isNull()) return icon;
    return QIcon(new SidedIconEngine(icon, fadedSide, icon));
}

QIcon glyphIcon(const char* name, QStyle::StandardPixmap fallback) {
    QIcon source = QIcon::fromTheme(QString::fromLatin1(name) + QLatin1String("-symbolic"));
    if (source.isNull()) source = QIcon::fromTheme(QString::fromLatin1(name));
    if (source.isNull()) source = QApplication::style()->standardIcon(fallback);
    if (source.isNull()) return source;
    const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    auto paintGlyph = [ink](const QIcon& from, int side) -> std::optional<std::pair<QPixmap, QPixmap>> {
        const QPixmap shape = from.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
        if (shape.isNull()) return std::nullopt;
        QPixmap forms[2];
        for (int i : {0, 1}) {
            QPixmap glyph(shape.size());
            glyph.setDevicePixelRatio(shape.devicePixelRatio());
            glyph.fill(Qt::transparent);
            QPainter p(&glyph);
            p.drawPixmap(0, 0, shape);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.setOpacity(i == 0 ? 1.0 : 0.3);
            p.fillRect(QRect(QPoint(0, 0), shape.size()), ink);
            p.end();
            forms[i] = glyph;
        }
        return std::pair{forms[0], forms[1]};
    };
    return QIcon(new SidedIconEngine(source, paintGlyph, fadedWhenDisabled(source)));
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
