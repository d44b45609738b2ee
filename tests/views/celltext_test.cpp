// SPDX-License-Identifier: GPL-3.0-or-later
// The table's cell texts: what the cache draws is the text elided by the
// font metrics, laid out once; a text that fits is not elided again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>

#include "support.h"
#include "views/widgets/filecelldelegate.h"

using namespace brindlex;

namespace {

QImage blank(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The text as the metrics elide it, laid out and placed on the rect's left,
// centred on its height.
QImage reference(const QString& text, Qt::TextElideMode elide, const QRect& rect, const QFont& font) {
    QImage image = blank(QSize(rect.right() + 20, rect.bottom() + 4));
    QPainter p(&image);
    p.setFont(font);
    QStaticText shown(QFontMetrics(font).elidedText(text, elide, rect.width()));
    shown.setTextFormat(Qt::PlainText);
    shown.prepare(QTransform(), font);
    p.drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - shown.size().height()) / 2), shown);
    return image;
}

QImage cached(CellTextCache& cache, const QString& text, Qt::TextElideMode elide, const QRect& rect, const QFont& font) {
    QImage image = blank(QSize(rect.right() + 20, rect.bottom() + 4));
    QPainter p(&image);
    p.setFont(font);
    cache.draw(p, rect, Qt::AlignLeft | Qt::AlignVCenter, text, elide, QFontMetrics(font));
    return image;
}

// Whether a font file for Chinese is mapped into this process.
bool chineseFontMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("CJK");
}

}  // namespace

// Around the width where each text stops fitting, and for every kind of
// text the metrics treat in their own way, the cache draws what the metrics'
// elision gives; and texts that fit with room are laid out without it.
TEST(CellTexts, DrawWhatTheMetricsElideAndElideOnlyWhatMayNotFit) {
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(9.0, font.pointSizeF()));
    const QFontMetrics metrics(font);
    const QString texts[] = {
        QStringLiteral("file-000031.txt"),
        QStringLiteral("报告 2026 年度总结.pdf"),
        QStringLiteral("مرحبا بالعالم.txt"),           // right to left
        QStringLiteral("cafe\u0301 noe\u0308l.txt"),    // combining marks
        QStringLiteral("trailing spaces   "),          // the layout leaves them out, the metrics count them
        QStringLiteral("tab\tinside.txt"),
        QStringLiteral("short\u009cvariant"),          // the metrics' length variants
        QStringLiteral("emoji \U0001F600 name.png"),
        QStringLiteral("fi ffl ligatures AV kerning"),
        QString(),
    };
    const Qt::TextElideMode modes[] = {Qt::ElideMiddle, Qt::ElideRight, Qt::ElideLeft};
    for (const QString& text : texts) {
        const int natural = metrics.horizontalAdvance(text);
        for (const Qt::TextElideMode mode : modes) {
            CellTextCache cache;
            for (const int width : {natural - 3, natural - 1, natural, natural + 1, natural + 2, natural + 40, 12, 1}) {
                const QRect rect(5, 3, std::max(0, width), 22);
                EXPECT_EQ(cached(cache, text, mode, rect, font), reference(text, mode, rect, font))
                    << text.toStdString() << " width " << width << " mode " << int(mode);
                // Drawn again from what the cache kept.
                EXPECT_EQ(cached(cache, text, mode, rect, font), reference(text, mode, rect, font))
                    << text.toStdString() << " width " << width << " mode " << int(mode);
            }
        }
    }

    // Fonts that keep changing (zooming in and out): each size is drawn as
    // its metrics elide it, past the point where the cache starts again.
    {
        CellTextCache zooming;
        for (int round = 0; round < 2; ++round)
            for (int size = 6; size < 46; ++size) {
                QFont zoomed = font;
                zoomed.setPixelSize(size);
                const QString text = QStringLiteral("zoomed-file-name.txt");
                const QRect rect(5, 3, 120, 60);
                EXPECT_EQ(cached(zooming, text, Qt::ElideMiddle, rect, zoomed), reference(text, Qt::ElideMiddle, rect, zoomed))
                    << "pixel size " << size << " round " << round;
            }
    }

    // A page of new names with room to spare: each is laid out, none elided.
    CellTextCache cache;
    QImage image = blank(QSize(400, 30));
    QPainter p(&image);
    p.setFont(font);
    for (int i = 0; i < 50; ++i)
        cache.draw(p, QRect(0, 0, 300, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("file-%1.txt").arg(i, 6, 10, QChar('0')), Qt::ElideMiddle, metrics);
    EXPECT_EQ(cache.elisionsWorkedOut(), 0);
    // One that does not fit is elided.
    cache.draw(p, QRect(0, 0, 40, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("a-very-long-file-name.txt"),
               Qt::ElideMiddle, metrics);
    EXPECT_EQ(cache.elisionsWorkedOut(), 1);
}

// Texts seen for the first time are laid out once and drawn from that
// layout where the painter stands on whole pixels; wherever they land (a
// cell's side, its centre, the fractions of a pixel those give) and however
// the painter stands, the pixels are a static text's of the elided text,
// placed where drawText places one line.
TEST(CellTexts, NewTextsDrawTheGlyphsOfAStaticTextWhereverTheyLand) {
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(9.0, font.pointSizeF()));
    const QString texts[] = {
        QStringLiteral("file 000031.txt"),
        QStringLiteral("AVAWAY Te To Ta LT f. fi ffl"),  // kerning pairs and ligatures
        QStringLiteral("报告 2026 年度总结.pdf"),          // a fallback font's glyphs and ascent
        QStringLiteral("مرحبا بالعالم.txt"),              // right to left
        QStringLiteral("שלום עולם 2026.txt"),
        QStringLiteral("mixed 报告 مرحبا name.txt"),
        QStringLiteral("cafe\u0301 noe\u0308l.txt"),     // combining marks
        QStringLiteral("emoji \U0001F600 name.png"),
        QStringLiteral("two\u2028lines.txt"),             // elided by the metrics, then laid out
        QStringLiteral("a name much too long for the narrow cell it is shown in.txt"),
        QString(),
    };
    const int aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                          Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignBottom};
    struct Stance {
        const char* what;
        QTransform transform;
        QImage::Format format;
        qreal opacity;
        bool laidOut;  // whether its draws come from the layouts
    };
    const Stance stances[] = {
        {"plain", QTransform(), QImage::Format_RGB32, 1, true},
        {"translated by whole pixels", QTransform::fromTranslate(3, 7), QImage::Format_ARGB32_Premultiplied, 1, true},
        {"half opacity", QTransform(), QImage::Format_RGB32, 0.5, true},
        {"translated by fractions of a pixel", QTransform::fromTranslate(0.5, 0.25), QImage::Format_RGB32, 1, false},
        {"scaled", QTransform::fromScale(1.5, 1.5), QImage::Format_RGB32, 1, false},
    };
    // The cells' widths: the text's own, give or take a pixel, and narrower.
    auto paint = [&](const Stance& st, CellTextCache* cache) {
        QImage image(QSize(420, int(std::size(texts)) * 3 * 24 + 10), st.format);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setTransform(st.transform);
        p.setOpacity(st.opacity);
        p.setFont(font);
        p.setPen(QColor(21, 95, 190));
        const QFontMetrics metrics(font);
        int row = 0;
        for (const QString& text : texts) {
            const int natural = metrics.horizontalAdvance(text);
            for (const int width : {natural + 3, natural, 40}) {
                const int align = aligns[row % 4];
                const QRect rect(3 + row % 3, 2 + row * 24, std::max(1, width) + row % 2, 21 + row % 2);
                if (row % 8 == 0 && row > 0) {  // now and then a new painter, with a font of its own
                    p.end();
                    p.begin(&image);
                    p.setTransform(st.transform);
                    p.setOpacity(st.opacity);
                    p.setFont(font);
                    p.setPen(QColor(21, 95, 190));
                }
                if (cache) {
                    cache->draw(p, rect, align, text, Qt::ElideMiddle, metrics);
                } else {
                    QStaticText shown(metrics.elidedText(text, Qt::ElideMiddle, rect.width()));
                    shown.setTextFormat(Qt::PlainText);
                    shown.prepare(QTransform(), p.font());
                    const QSizeF size = shown.size();
                    const Qt::Alignment a(align);
                    const qreal x = a & Qt::AlignRight     ? rect.left() + rect.width() - size.width()
                                    : a & Qt::AlignHCenter ? rect.left() + (rect.width() - size.width()) / 2
                                                           : rect.left();
                    const qreal y = a & Qt::AlignBottom ? rect.top() + rect.height() - size.height()
                                                        : rect.top() + (rect.height() - size.height()) / 2;
                    p.drawStaticText(QPointF(x, y), shown);
                }
                ++row;
            }
        }
        return image;
    };
    for (const Stance& st : stances) {
        const QImage reference = paint(st, nullptr);
        CellTextCache cache;
        cache.copiesPictures = false;
        EXPECT_TRUE(paint(st, &cache) == reference) << st.what;
        EXPECT_TRUE(paint(st, &cache) == reference) << st.what << ", again from what the cache kept";
        EXPECT_EQ(cache.staticTextsMade() == 0, st.laidOut) << st.what << ": " << cache.staticTextsMade();
    }
    // The same entries drawn by a painter standing otherwise, then as before.
    CellTextCache shared;
    shared.copiesPictures = false;
    for (const Stance& st : {stances[0], stances[3], stances[1], stances[4], stances[0]})
        EXPECT_TRUE(paint(st, &shared) == paint(st, nullptr)) << st.what << ", entries shared between stances";
}

// A cell drawn as the table draws it: the viewport's base, the row's panel
// from the style, then the delegate.
QImage paintedCell(const FileCellDelegate& delegate, QStyleOptionViewItem option, const QModelIndex& index) {
    QImage image(option.rect.size() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(option.palette.color(QPalette::Base));
    QPainter p(&image);
    option.widget->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &p, option.widget);
    delegate.paint(&p, option, index);
    return image;
}

// An unselected cell skips the style's panel, which draws nothing there; in
// every state a row can be in, each cell's pixels are what the style's panel
// and the delegate give.
TEST(CellTexts, CellsDrawnWithoutTheStylesBlankPanelAreThePanelsPixels) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    QTableView view;
    view.setStyle(fusion.get());
    FileTableModel model;
    QList<FileItem> items = vxtest::files("/t", {QStringLiteral("报告 2026 年度总结，第一季度的全部数据和附件.pdf"),
                                                 QStringLiteral("مرحبا بالعالم.txt"), QStringLiteral(".hidden"),
                                                 QStringLiteral("tagged.txt"), QStringLiteral("link")});
    items[3].tags = {"Red", "Blue"};
    items[4].isSymlink = true;
    items << vxtest::folder("/t", QStringLiteral("文件夹"));
    items[0].setSuggestion(QStringLiteral("新名字.pdf"));
    model.resetItems(items);
    model.context().cut.insert(items[1].url);
    FileCellDelegate fast(nullptr), reference(nullptr);
    reference.forceStylePanels = true;

    struct State {
        QStyle::State state;
        bool alternate;
        const char* what;
    };
    const QStyle::State on = QStyle::State_Enabled | QStyle::State_Active;
    const State states[] = {
        {on, false, "plain"},
        {on, true, "alternate"},
        {on | QStyle::State_Selected, false, "selected"},
        {on | QStyle::State_Selected | QStyle::State_HasFocus, true, "selected, focused, alternate"},
        {on | QStyle::State_MouseOver, false, "hovered"},
        {on | QStyle::State_MouseOver | QStyle::State_HasFocus, true, "hovered, focused, alternate"},
        {QStyle::State_Enabled, true, "inactive window"},
        {QStyle::State_Enabled | QStyle::State_Selected, false, "selected, inactive window"},
        {QStyle::State_None, false, "disabled"},
    };
    const FileColumn columns[] = {FileColumn::name, FileColumn::size, FileColumn::kind, FileColumn::modified,
                                  FileColumn::suggestion, FileColumn::accept, FileColumn::tags};
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
        for (const State& s : states)
            for (int row = 0; row < model.rowCount(); ++row)
                for (const FileColumn column : columns) {
                    QStyleOptionViewItem option;
                    option.initFrom(&view);
                    option.widget = &view;
                    option.rect = QRect(0, 0, column == FileColumn::name ? 180 : 90, 22);
                    option.state = s.state;
                    option.direction = direction;
                    option.features = s.alternate ? QStyleOptionViewItem::Alternate : QStyleOptionViewItem::None;
                    option.showDecorationSelected = fusion->styleHint(QStyle::SH_ItemView_ShowDecorationSelected);
                    const QModelIndex index = model.index(row, int(column));
                    EXPECT_TRUE(paintedCell(fast, option, index) == paintedCell(reference, option, index))
                        << s.what << ", row " << row << ", column " << int(column) << ", direction " << int(direction);
                }

    // The whole table with one painter, as a view paints it: each cell in
    // its own font and tone after the others (a proposed name is demibold).
    auto table = [&](const FileCellDelegate& delegate) {
        QImage image(QSize(7 * 120, model.rowCount() * 22), QImage::Format_RGB32);
        image.fill(view.palette().color(QPalette::Base));
        QPainter p(&image);
        for (int row = 0; row < model.rowCount(); ++row)
            for (int i = 0; i < 7; ++i) {
                QStyleOptionViewItem option;
                option.initFrom(&view);
                option.widget = &view;
                option.rect = QRect(i * 120, row * 22, 120, 22);
                option.state = row == 2 ? on | QStyle::State_Selected : on;
                delegate.paint(&p, option, model.index(row, int(columns[i])));
            }
        return image;
    };
    EXPECT_TRUE(table(fast) == table(reference));
    EXPECT_TRUE(table(fast) == table(reference)) << "again, from what the cells kept";
}

// Latin cell texts load no fallback font: telling two fonts' metrics apart
// takes letters and digits the font has (a Chinese probe made every table
// map a Chinese font, megabytes, even for an English folder).
TEST(CellTexts, LatinTextsLoadNoFallbackFont) {
    if (chineseFontMapped()) GTEST_SKIP() << "an earlier test in this process loaded a Chinese font";
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(9.0, font.pointSizeF()));
    CellTextCache cache;
    for (const char* text : {"file-000031.txt", "Quarterly report 2026.pdf", "a name much too long for its cell.txt"})
        cached(cache, QString::fromLatin1(text), Qt::ElideRight, QRect(4, 2, 120, 18), font);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    cached(cache, QStringLiteral("notes.md"), Qt::ElideRight, QRect(4, 2, 120, 18), bold);
    EXPECT_FALSE(chineseFontMapped());
    // The check sees a fallback font where one is needed.
    cached(cache, QStringLiteral("报告.txt"), Qt::ElideRight, QRect(4, 2, 120, 18), font);
    if (!chineseFontMapped()) GTEST_SKIP() << "no Chinese font is installed here, or it is not mapped";
}

// A text drawn again over the colour it was drawn on before is copied from
// what it left there; the pixels are those its glyphs give, for every way the
// painter may stand, and a text over anything but one colour is drawn.
TEST(CellTexts, TextsCopiedFromWhatTheyLeftAreTheirGlyphs) {
    QFont font = QApplication::font();
    font.setPointSizeF(std::max(9.0, font.pointSizeF()));
    const QFontMetrics metrics(font);
    struct Case {
        const char* what;
        QImage::Format format;
        QPointF translation;
        qreal opacity;
        QColor pen;
        bool copies;  // whether copies are expected at all
    };
    const Case cases[] = {
        {"plain", QImage::Format_RGB32, {}, 1, Qt::black, true},
        {"premultiplied target", QImage::Format_ARGB32_Premultiplied, {}, 1, Qt::black, true},
        {"translated by whole pixels", QImage::Format_RGB32, {3, 7}, 1, QColor(21, 95, 190), true},
        {"half opacity", QImage::Format_RGB32, {}, 0.5, Qt::darkGray, true},
        {"translated by half a pixel", QImage::Format_RGB32, {0.5, 0.25}, 1, Qt::black, false},
        {"16-bit target", QImage::Format_RGB16, {}, 1, Qt::black, false},
    };
    const QString texts[] = {QStringLiteral("0 bytes"), QStringLiteral("plain text document"),
                             QStringLiteral("2026-12-28 08:27"), QStringLiteral("报告 2026 年度总结.pdf"),
                             QStringLiteral("مرحبا بالعالم.txt"), QStringLiteral("fi ffl AV Wa"), QString()};
    const int aligns[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                          Qt::AlignHCenter | Qt::AlignVCenter};
    // Rows over a light and a dark colour, one over a gradient and one over
    // a colour with a dot under the text, each row three times.
    auto paint = [&](const Case& c, bool copies, int* copied) {
        QImage image(QSize(260, 12 * 22 + 10), c.format);
        image.fill(Qt::white);
        CellTextCache cache;
        cache.copiesPictures = copies;
        QPainter p(&image);
        p.translate(c.translation);
        for (int round = 0; round < 3; ++round)
            for (int kind = 0; kind < 4; ++kind) {
                const QRect row(0, (round * 4 + kind) * 22, 250, 22);
                if (kind == 1) p.fillRect(row, QColor(40, 40, 48));
                if (kind == 2) {
                    QLinearGradient g(row.topLeft(), row.topRight());
                    g.setColorAt(0, Qt::white);
                    g.setColorAt(1, Qt::yellow);
                    p.fillRect(row, g);
                }
                if (kind == 3) p.fillRect(QRect(row.left() + 40 + round, row.top() + 10, 2, 2), Qt::red);
                p.setFont(font);
                p.setPen(kind == 1 ? QColor(Qt::white) : c.pen);
                p.setOpacity(round == 1 ? 0.5 : c.opacity);  // a dimmed row among the others
                int x = 4;
                for (const int align : aligns) {
                    const QRect cell(x, row.top(), 80, 22);
                    for (const QString& text : texts) cache.draw(p, cell, align, text, Qt::ElideRight, metrics);
                    x += 82;
                }
                p.setOpacity(1);
            }
        *copied = cache.picturesCopied();
        return image;
    };
    for (const Case& c : cases) {
        int copied = 0, none = 0;
        const QImage ours = paint(c, true, &copied);
        EXPECT_TRUE(ours == paint(c, false, &none)) << c.what;
        EXPECT_EQ(none, 0) << c.what;
        EXPECT_EQ(copied > 0, c.copies) << c.what << ": " << copied << " copies";
    }
}

// Cell icons drawn from the pixels kept of them are what the icon paints:
// theme icons of a few kinds, an icon only a larger picture gives (scaled
// down), and the plainly drawn ones, at several pixel ratios, opacities and
// places; drawn twice, the second time from what was kept.
TEST(CellTexts, IconsDrawnFromTheirPicturesAreWhatTheIconPaints) {
    QPixmap large(48, 48);
    large.fill(Qt::transparent);
    {
        QPainter p(&large);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 80, 30, 180));
        p.drawEllipse(QRectF(3.5, 5.5, 40, 37));
    }
    const QIcon icons[] = {itemIcon(QStringLiteral("notes.txt"), false, false),
                           itemIcon(QStringLiteral("report.pdf"), false, false),
                           itemIcon(QStringLiteral("文件夹"), true, false),
                           itemIcon(QStringLiteral("x"), false, false, QStringLiteral("no-such-icon-anywhere")),
                           QIcon(large)};
    for (const qreal ratio : {1.0, 1.5, 2.0})
        for (const qreal opacity : {1.0, 0.5})
            for (const QIcon& icon : icons) {
                CellIcons kept;
                auto paint = [&](bool plain) {
                    QImage image((QSizeF(80, 30) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(QColor(230, 240, 250));
                    QPainter p(&image);
                    p.setOpacity(opacity);
                    for (const QRect& rect : {QRect(2, 3, 16, 16), QRect(40, 7, 16, 16), QRect(60, 1, 12, 12)}) {
                        if (plain) icon.paint(&p, rect);
                        else kept.paint(p, icon, rect);
                    }
                    return image;
                };
                const QImage reference = paint(true);
                EXPECT_TRUE(paint(false) == reference) << "ratio " << ratio << " opacity " << opacity;
                EXPECT_TRUE(paint(false) == reference) << "again, ratio " << ratio << " opacity " << opacity;
            }
}
