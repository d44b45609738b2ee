// SPDX-License-Identifier: GPL-3.0-or-later
// fadedWhenDisabled: the normal pixmaps are the source's, the disabled ones
// the same at 30% opacity, at the listed sizes and between them, and the
// icon paints nothing until something asks for its pixels; a question at one
// listed size paints that size alone and answers as the icon of every size.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>

#include "windowparts/icons.h"

using namespace brindlex;

namespace {

// A source that counts the pixmaps asked of it: opaque red at any size.
class CountingEngine final : public QIconEngine {
public:
    explicit CountingEngine(int* asked) : asked_(asked) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        painter->fillRect(rect, Qt::red);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        ++*asked_;
        QPixmap pm(size);
        pm.fill(Qt::red);
        return pm;
    }
    QIconEngine* clone() const override { return new CountingEngine(asked_); }

private:
    int* asked_;
};

// A source whose pixmaps tell their sizes apart (a colour per side), at most
// `largest` pixels wide, giving for some sides another side's pixmap (0:
// none): a theme with a few sizes.
class ThemeLikeEngine final : public QIconEngine {
public:
    ThemeLikeEngine(int largest, QHash<int, int> instead, int* asked)
        : largest_(largest), instead_(std::move(instead)), asked_(asked) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        ++*asked_;
        const int side = std::min({instead_.value(size.width(), size.width()), size.height(), largest_});
        if (side == 0) return {};
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.fillRect(QRect(1, 1, side - 2, side - 2), QColor::fromHsv((side * 37) % 360, 200, 230));
        p.end();
        return pm;
    }
    QIconEngine* clone() const override { return new ThemeLikeEngine(largest_, instead_, asked_); }

private:
    int largest_;
    QHash<int, int> instead_;
    int* asked_;
};

// The icon of every side at once, as the faded icon was first made.
QIcon everySide(const QIcon& source) {
    QIcon out;
    for (int side : {16, 22, 24, 32, 48}) {
        const QPixmap normal = source.pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
        if (normal.isNull()) continue;
        out.addPixmap(normal, QIcon::Normal);
        QPixmap faded(normal.size());
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.3);
        p.drawPixmap(0, 0, normal);
        p.end();
        out.addPixmap(faded, QIcon::Disabled);
    }
    return out;
}

QImage pixels(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

int alphaAt(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(2, 2).alpha(); }

}  // namespace

TEST(FadedWhenDisabled, PaintsOnFirstUseAndFadesOnlyTheDisabledForm) {
    int asked = 0;
    const QIcon faded = fadedWhenDisabled(QIcon(new CountingEngine(&asked)));
    EXPECT_FALSE(faded.isNull());
    EXPECT_EQ(asked, 0) << "made, not yet painted";
    struct Case {
        int side;
        int width;  // of the pixmap it gives
    } const cases[] = {{16, 16}, {24, 24}, {48, 48}, {20, 20}, {64, 48}};
    for (const Case& c : cases) {
        const QPixmap normal = faded.pixmap(QSize(c.side, c.side), 1.0, QIcon::Normal);
        const QPixmap disabled = faded.pixmap(QSize(c.side, c.side), 1.0, QIcon::Disabled);
        EXPECT_EQ(normal.width(), c.width) << c.side;
        EXPECT_EQ(disabled.width(), c.width) << c.side;
        EXPECT_EQ(faded.actualSize(QSize(c.side, c.side)).width(), c.width) << c.side;
        EXPECT_EQ(alphaAt(normal), 255) << c.side;
        EXPECT_NEAR(alphaAt(disabled), 77, 2) << c.side;
    }
    // Copies share what was painted: the five sizes once.
    const int once = asked;
    const QIcon copy = faded;
    (void)copy.pixmap(QSize(16, 16), 1.0, QIcon::Disabled);
    EXPECT_EQ(asked, once);
    EXPECT_TRUE(fadedWhenDisabled(QIcon()).isNull());
}

TEST(FadedWhenDisabled, OneSideAloneAnswersAsEverySide) {
    struct Source {
        const char* what;
        int largest;
        QHash<int, int> instead;
    } const sources[] = {{"every size", 1000, {}},
                         {"at most 24", 24, {}},
                         {"no 22 and no 32", 1000, {{22, 0}, {32, 0}}},
                         {"32 drawn at 22", 1000, {{32, 22}}}};
    for (const Source& src : sources) {
        int asked = 0;
        const QIcon source(new ThemeLikeEngine(src.largest, src.instead, &asked));
        const QIcon reference = everySide(source);
        for (int side : {16, 22, 24, 32, 48, 20, 64}) {
            const QIcon faded = fadedWhenDisabled(source);  // a new one each time: nothing painted yet
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                const QSize size(side, side);
                EXPECT_EQ(pixels(faded.pixmap(size, 1.0, mode)), pixels(reference.pixmap(size, 1.0, mode)))
                    << src.what << ", side " << side << ", mode " << int(mode);
                EXPECT_EQ(faded.actualSize(size, mode), reference.actualSize(size, mode)) << src.what << ", " << side;
            }
        }
    }
    // A listed side the source fills is painted alone.
    int asked = 0;
    const QIcon faded = fadedWhenDisabled(QIcon(new ThemeLikeEngine(1000, {}, &asked)));
    (void)faded.pixmap(QSize(16, 16), 1.0, QIcon::Disabled);
    (void)faded.pixmap(QSize(16, 16), 1.0, QIcon::Normal);
    EXPECT_EQ(asked, 1);
}

// A theme in a scratch folder whose icon is one large PNG (as Adwaita's
// full-colour device icons are), or that PNG with a small one beside it.
TEST(ThemedIcon, ASideReadAheadShowsTheThemesOwnPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        const char* name;
        bool alpha;
        bool small;  // a 32-pixel picture beside the large one
    } const cases[] = {{"one large PNG with alpha", "brindlex-test-lone", true, false},
                       {"one large opaque PNG", "brindlex-test-opaque", false, false},
                       {"a small PNG beside it", "brindlex-test-pair", true, true}};
    const QString theme = dir.filePath(QStringLiteral("brindlextest"));
    QDir().mkpath(theme + QStringLiteral("/512x512/devices"));
    QDir().mkpath(theme + QStringLiteral("/32x32/devices"));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=brindlextest\nDirectories=32x32/devices,512x512/devices\n\n"
                "[32x32/devices]\nSize=32\nType=Fixed\n\n[512x512/devices]\nSize=512\nType=Fixed\n");
    index.close();
    for (const Case& c : cases) {
        QImage large(512, 512, c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                large.setPixel(x, y, qRgba(x / 2, y / 2, (x ^ y) & 0xff, c.alpha ? (x + y) / 4 : 255));
        ASSERT_TRUE(large.save(theme + QStringLiteral("/512x512/devices/") + c.name + QStringLiteral(".png")));
        if (c.small) {
            ASSERT_TRUE(large.scaled(32, 32).save(theme + QStringLiteral("/32x32/devices/") + c.name +
                                                  QStringLiteral(".png")));
        }
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("brindlextest"));
    for (const Case& c : cases) {
        const QIcon reference = fadedWhenDisabled(QIcon::fromTheme(QString::fromLatin1(c.name)));
        prefetchThemedSide(c.name, 32);
        const QIcon icon = themedIcon(c.name, QStyle::SP_FileIcon);
        for (int side : {32, 16, 48})
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QSize size(side, side);
                EXPECT_EQ(pixels(icon.pixmap(size, 1.0, mode)), pixels(reference.pixmap(size, 1.0, mode)))
                    << c.what << ", side " << side << ", mode " << int(mode);
            }
    }
    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
}
