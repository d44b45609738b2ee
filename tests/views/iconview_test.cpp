// SPDX-License-Identifier: GPL-3.0-or-later
// The icon grid widget on the offscreen platform: painting only what is in
// view, drops, drags out, menus, focus, the zoom bar and the inline rename.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextLayout>

#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "platform/mimedata.h"
#include "scrollbardraws.h"
#include "support.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/iconcell.h"
#include "views/widgets/paneviewhosts.h"

using namespace brindlex;
using namespace vxtest;

namespace {

struct IconRig {
    explicit IconRig(QList<FileItem> items = {}, QSize size = {620, 480}) {
        platform::Defaults::standard().remove("habitReturnKey");
        window = makeWindow("/home/u", "/data/a", &pane);
        window->setIconSize(84);
        if (items.isEmpty())
            items = {folder("/data/a", "dir"), folder("/data/a", "photos.2024"), file("/data/a", "report.final.pdf", 10),
                     file("/data/a", "notes", 5), file("/data/a", "zeta.txt", 1)};
        pane->setItems(items);
        host = std::make_unique<IconViewHost>(window.get(), &actions);
        host->setPane(pane);
        host->resize(size);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        host->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        view = host->grid();
        view->keyboardModifiers = [this] { return keys; };
        view->confirm = [this](const QString& message, std::function<void(bool)> answer) {
            questions << message;
            answer(true);
        };
        settle(5);
    }
    ~IconRig() {
        host.reset();
        window.reset();
        settle(2);
    }
    QPoint tile(int row) const { return view->visualRect(view->model()->index(row, 0)).center(); }
    QPoint below() const { return QPoint(view->viewport()->width() / 2, view->viewport()->height() - 5); }
    void dropAt(const QPoint& p, const QList<QByteArray>& paths, QObject* source = nullptr) {
        (void)source;
        std::unique_ptr<QMimeData> mime(platform::filesMimeData({paths.begin(), paths.end()}, false));
        QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent e(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(view->viewport(), &e);
        lastAction = e.dropAction();
    }
    void pressF2() { QTest::keyClick(view, Qt::Key_F2); settle(20); }

    std::unique_ptr<BrowserState> window;
    PaneState* pane = nullptr;
    RecordingActions actions;
    std::unique_ptr<IconViewHost> host;
    FileIconView* view = nullptr;
    Qt::KeyboardModifiers keys;
    Qt::DropAction lastAction = Qt::IgnoreAction;
    QStringList questions;
};

QList<FileItem> many(int n) { return files("/data/a", numberedNames(n, 6)); }

TEST(IconView, PaintsOnlyTheTilesInView) {
    IconRig rig(many(100000), {620, 480});
    const IconGridLayout& g = rig.view->gridLayout();
    EXPECT_EQ(g.columns(), 4);
    EXPECT_EQ(rig.view->verticalScrollBar()->maximum() + rig.view->viewport()->height(),
              int(std::ceil(g.contentHeight(100000))));
    const long long before = rig.view->cellDelegate().paints();
    rig.view->viewport()->repaint();
    const long long first = rig.view->cellDelegate().paints() - before;
    const int rowsInView = rig.view->viewport()->height() / int(g.rowPitch()) + 2;
    EXPECT_GT(first, 0);
    EXPECT_LE(first, rowsInView * g.columns());
    // Far down: the same bound, and the tiles painted are those in view.
    rig.view->verticalScrollBar()->setValue(rig.view->verticalScrollBar()->maximum() / 2);
    const long long mid = rig.view->cellDelegate().paints();
    rig.view->viewport()->repaint();
    EXPECT_LE(rig.view->cellDelegate().paints() - mid, rowsInView * g.columns());
    EXPECT_GT(rig.view->indexAt(QPoint(40, 40)).row(), 40000);
}

// A key that moves the selection draws again the tile it left and the tile
// it reached, not the tiles in view; select all draws the view once.
TEST(IconView, MovingTheSelectionDrawsTheTilesItChanged) {
    IconRig rig(many(1000), {620, 800});  // the rows reached stay in view
    const int columns = rig.view->gridLayout().columns();
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(columns + 1));
    settle(20);
    ASSERT_EQ(rig.view->currentIndex().row(), columns + 1);
    const struct {
        Qt::Key key;
        int reached;
    } moves[] = {{Qt::Key_Right, columns + 2}, {Qt::Key_Down, 2 * columns + 2}, {Qt::Key_Up, columns + 2}};
    for (const auto& m : moves) {
        const long long before = rig.view->cellDelegate().paints();
        QTest::keyClick(rig.view, m.key);
        settle(20);
        EXPECT_EQ(rig.view->currentIndex().row(), m.reached);
        EXPECT_EQ(rig.view->cellDelegate().paints() - before, 2) << "to tile " << m.reached;
    }
    {
        // A click far from the selected tile draws the two, not the tiles between.
        const long long before = rig.view->cellDelegate().paints();
        QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(4 * columns - 1));
        settle(20);
        ASSERT_EQ(rig.view->currentIndex().row(), 4 * columns - 1);
        EXPECT_EQ(rig.view->cellDelegate().paints() - before, 2);
    }
    const long long before = rig.view->cellDelegate().paints();
    rig.view->selectAll();
    settle(20);
    const int rowsInView = rig.view->viewport()->height() / int(rig.view->gridLayout().rowPitch()) + 2;
    EXPECT_GT(rig.view->cellDelegate().paints() - before, 2);
    EXPECT_LE(rig.view->cellDelegate().paints() - before, rowsInView * columns);
}

// A key that scrolls the grid a row draws the row that came into view and
// the tiles whose selection changed; the tiles still in view move as drawn.
TEST(IconView, KeysThatScrollDrawOnlyWhatCameIntoView) {
    IconRig rig(many(100000), {620, 480});
    const int columns = rig.view->gridLayout().columns();
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    settle(20);
    // The mouse rests over the grid, as a tile passes under it at each key.
    QCursor::setPos(rig.view->viewport()->mapToGlobal(rig.view->viewport()->rect().center()));
    int scrolled = 0;
    for (int i = 0; i < 10; ++i) {
        const int top = rig.view->verticalScrollBar()->value();
        const long long before = rig.view->cellDelegate().paints();
        QTest::keyClick(rig.view, Qt::Key_Down);
        settle(5);
        if (rig.view->verticalScrollBar()->value() == top) continue;
        ++scrolled;
        // The strip that came in meets at most two rows of tiles.
        EXPECT_LE(rig.view->cellDelegate().paints() - before, 2 * columns + 2) << "key " << i;
    }
    EXPECT_GT(scrolled, 3);
}

// The lookups a key makes are ready once the grid's list has stood still,
// so that the first key does not make them; a grid not shown makes none.
TEST(IconView, LookupsAreMadeBeforeTheFirstKey) {
    IconRig rig(many(2000));
    const IconGridController& c = rig.view->controller();
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.isPrepared(); }, 3000));
    rig.pane->setItems(many(3000));
    EXPECT_FALSE(c.isPrepared());
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.isPrepared(); }, 3000)) << "after a new listing";
    rig.host->hide();
    rig.pane->setItems(many(1000));
    QTest::qWait(600);
    EXPECT_FALSE(c.isPrepared()) << "while hidden";
}

namespace {
// A tile drawn the plain way: the icon painting itself, the name's lines
// (the first that fits, the rest elided in the middle) each by drawText at
// its centred baseline.
QImage plainTile(const FileItem& item, const QStyleOptionViewItem& option, double iconSize,
                 Qt::LayoutDirection direction) {
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setLayoutDirection(direction);
    p.setRenderHint(QPainter::Antialiasing);
    const double opacity = item.isHidden ? 0.5 : 1.0;
    const QRect cell = option.rect;
    p.setOpacity(opacity);
    itemIcon(item.name, item.isDir, false)
        .paint(&p, QRectF(cell.left() + (cell.width() - iconSize) / 2, cell.top() + 6, iconSize, iconSize)
                       .toAlignedRect());
    QFont font = option.font;
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    p.setFont(font);
    p.setPen(option.palette.color(QPalette::Text));
    const QFontMetrics fm(font);
    const QRect text = IconCellDelegate::labelRect(cell, iconSize);
    QStringList lines{item.name};
    if (fm.horizontalAdvance(item.name) > text.width()) {
        QTextLayout layout(item.name, font);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(text.width());
        layout.endLayout();
        const int cut = std::max(1, first.textLength());
        lines = {item.name.left(cut), fm.elidedText(item.name.mid(cut), Qt::ElideMiddle, text.width())};
    }
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(text.left() + (text.width() - fm.horizontalAdvance(lines[i])) / 2.0,
                           text.top() + fm.ascent() + i * fm.height()),
                   lines[i]);
    return image;
}
}  // namespace

// A tile drawn from the kept icon pixels and shaped lines is the tile drawn
// the plain way, pixel for pixel, for names of one or two lines in any
// script or direction, a hidden item at half opacity, and again after the
// icon size, the font or the direction changed.
TEST(IconView, TilesDrawAsThePlainWay) {
    FileItem hidden = file("/data/a", ".profile");
    hidden.isHidden = true;
    const QList<FileItem> items = {
        folder("/data/a", "dir"),
        file("/data/a", "notes"),
        file("/data/a", "a-very-long-file-name-that-wraps-onto-two-lines-and-then-some-more.txt"),
        file("/data/a", QString::fromUtf8("这是一个非常长的中文文件名需要两行才能显示完整的名字.pdf")),
        file("/data/a", QString::fromUtf8("季度报告.txt")),
        file("/data/a", QString::fromUtf8("שלום עולם.txt")),
        file("/data/a", QString::fromUtf8("עברית ארוכה מאוד שצריכה שתי שורות לפחות כדי להיות מוצגת.txt")),
        file("/data/a", "trailing space .txt"),
        hidden,
    };
    IconRig rig(items, {900, 600});
    const QFont base = rig.view->font();
    QFont larger = base;
    larger.setPointSizeF(base.pointSizeF() + 3);
    const struct {
        double iconSize;
        QFont font;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    } looks[] = {{84, base}, {116, base}, {116, larger}, {116, larger, Qt::RightToLeft}};
    for (const auto& look : looks) {
        rig.window->setIconSize(look.iconSize);
        settle(5);
        const IconGridLayout& g = rig.view->gridLayout();
        ASSERT_EQ(g.iconSize, look.iconSize);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, int(g.cellWidth()), int(g.cellHeight()));
        option.font = look.font;
        option.palette = rig.view->palette();
        for (int row = 0; row < items.size(); ++row) {
            const FileItem& item = *rig.view->coordinator().model().item(row);
            // Twice: the second from what the first kept.
            for (int pass = 0; pass < 2; ++pass) {
                QImage drawn(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
                drawn.fill(Qt::white);
                QPainter p(&drawn);
                p.setLayoutDirection(look.direction);
                rig.view->cellDelegate().paint(&p, option, rig.view->model()->index(row, 0));
                p.end();
                EXPECT_TRUE(drawn == plainTile(item, option, look.iconSize, look.direction))
                    << item.name.toStdString() << " at " << look.iconSize << ", " << look.font.pointSizeF()
                    << " pt, direction " << look.direction << ", pass " << pass;
            }
        }
    }
}

// Keys that scroll the grid find the names of the row coming into view laid
// out already: the names of the rows past the edge the grid moves toward
// are laid out a few rows at a time, on few of the keys, toward the end and
// toward the start; a tile drawn from them is the tile drawn the plain way.
TEST(IconView, KeysThatScrollFindTheNamesComingIntoViewLaidOut) {
    constexpr int kCount = 100000;
    const struct {
        int from;
        Qt::Key key;
        Qt::LayoutDirection direction;
    } walks[] = {{0, Qt::Key_Down, Qt::LeftToRight},
                 {kCount - 1, Qt::Key_Up, Qt::LeftToRight},
                 {0, Qt::Key_Down, Qt::RightToLeft}};
    for (const auto& w : walks) {
        // The tiles are painted in the application's direction.
        QGuiApplication::setLayoutDirection(w.direction);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        IconRig rig(many(kCount), {620, 480});
        rig.view->controller().applySelection({w.from}, w.from, w.from);
        rig.view->scrollTo(rig.view->model()->index(w.from, 0));
        settle(20);
        const IconCellDelegate& cells = rig.view->cellDelegate();
        int scrolled = 0, layingOut = 0;
        for (int i = 0; i < 24; ++i) {
            const int top = rig.view->verticalScrollBar()->value();
            const long long before = cells.layouts();
            QTest::keyClick(rig.view, w.key);
            settle(5);
            if (rig.view->verticalScrollBar()->value() == top) continue;
            ++scrolled;
            if (cells.layouts() > before) ++layingOut;
        }
        const std::string walk = "from " + std::to_string(w.from) + ", direction " + std::to_string(w.direction);
        ASSERT_GT(scrolled, 12) << walk;
        EXPECT_LE(layingOut, scrolled / 4) << walk;

        // The row past the edge, not drawn yet, is laid out and draws as the plain way.
        const IconGridLayout& g = rig.view->gridLayout();
        const int columns = g.columns();
        const QRect shown = rig.view->viewport()->rect();
        const QPoint inEdgeRow(shown.left() + 20, w.key == Qt::Key_Down ? shown.bottom() - 20 : 20);
        const int edge = rig.view->indexAt(inEdgeRow).row();
        ASSERT_GE(edge, 0) << walk;
        const int past = (edge / columns + (w.key == Qt::Key_Down ? 1 : -1)) * columns;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, int(g.cellWidth()), int(g.cellHeight()));
        option.font = rig.view->font();
        option.palette = rig.view->palette();
        const long long laidOut = cells.layouts();
        for (int row = past; row < past + columns; ++row) {
            const FileItem& item = *rig.view->coordinator().model().item(row);
            QImage drawn(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::white);
            QPainter p(&drawn);
            p.setLayoutDirection(w.direction);
            cells.paint(&p, option, rig.view->model()->index(row, 0));
            p.end();
            EXPECT_TRUE(drawn == plainTile(item, option, g.iconSize, w.direction))
                << item.name.toStdString() << ", " << walk;
        }
        EXPECT_EQ(cells.layouts(), laidOut) << "the names past the edge were laid out ahead, " << walk;
    }
}

// A selected tile's highlight drawn from its kept pixels is the rounded
// fill drawn on the spot, pixel for pixel, over a background of many
// colours: at pixel ratios 1 and 2, at a cell off the origin, over an
// opaque and a translucent target, after the colour changed, and at
// fractional ratios (drawn on the spot).
TEST(IconView, SelectedTilesHighlightAsThePlainWay) {
    IconRig rig({file("/data/a", "notes.txt")}, {620, 480});
    auto select = [&](bool on) {
        rig.view->controller().applySelection(on ? QSet<long long>{0} : QSet<long long>{}, 0, 0);
        settle(5);
        ASSERT_EQ(rig.view->isRowSelected(0), on);
    };
    const IconGridLayout& g = rig.view->gridLayout();
    const QSize cellSize(int(g.cellWidth()), int(g.cellHeight()));
    auto background = [](QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba((x * 7) & 255, (y * 5) & 255, (x * y) & 255, 255));
    };
    const struct {
        qreal ratio;
        QPoint at;
        QImage::Format format;
        QColor accent;
    } cases[] = {
        {1, {0, 0}, QImage::Format_ARGB32_Premultiplied, QColor(40, 110, 230)},
        {1, {16, 183}, QImage::Format_RGB32, QColor(40, 110, 230)},
        {1, {16, 183}, QImage::Format_RGB32, QColor(200, 30, 90)},
        {2, {16, 183}, QImage::Format_ARGB32_Premultiplied, QColor(200, 30, 90)},
        {1.5, {16, 183}, QImage::Format_RGB32, QColor(200, 30, 90)},
        {1.25, {16, 184}, QImage::Format_RGB32, QColor(200, 30, 90)},
    };
    for (const auto& c : cases) {
        QStyleOptionViewItem option;
        option.rect = QRect(c.at, cellSize);
        option.font = rig.view->font();
        option.palette = rig.view->palette();
        option.palette.setColor(QPalette::Highlight, c.accent);
        const QSize pixels = (QSizeF(c.at.x() + cellSize.width() + 8, c.at.y() + cellSize.height() + 8) * c.ratio)
                                 .toSize();
        QImage plain(pixels, c.format);
        plain.setDevicePixelRatio(c.ratio);
        background(plain);
        select(false);
        {
            QPainter p(&plain);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option.rect), 8, 8);
            QColor fill = c.accent;
            fill.setAlphaF(0.2);
            p.fillPath(shape, fill);
            // The rest of the tile, as an unselected one draws it.
            rig.view->cellDelegate().paint(&p, option, rig.view->model()->index(0, 0));
        }
        select(true);
        for (int pass = 0; pass < 2; ++pass) {
            QImage drawn(pixels, c.format);
            drawn.setDevicePixelRatio(c.ratio);
            background(drawn);
            QPainter p(&drawn);
            rig.view->cellDelegate().paint(&p, option, rig.view->model()->index(0, 0));
            p.end();
            EXPECT_TRUE(drawn == plain) << "ratio " << c.ratio << " at " << c.at.x() << "," << c.at.y() << " format "
                                        << c.format << " accent " << c.accent.name().toStdString() << ", pass "
                                        << pass;
        }
    }
}

// Keys that scroll a long folder a row at a time leave the slider on the
// same pixels: the style draws the bar once, not at every key.
TEST(IconView, KeysThatScrollALongFolderDrawTheScrollBarOnce) {
    IconRig rig(many(100000), {620, 480});
    testsupport::ScrollBarDraws style;
    rig.view->verticalScrollBar()->setStyle(&style);
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    settle(20);
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(rig.view, Qt::Key_Down);
        settle(5);
    }
    ASSERT_GT(rig.view->verticalScrollBar()->value(), 0) << "the keys scrolled";
    EXPECT_LE(style.drawn, 2);
    rig.view->verticalScrollBar()->setStyle(nullptr);
}

TEST(IconView, DropsGoIntoFoldersOrThePanesFolder) {
    QList<FileItem> items{folder("/data/a", "dir"), folder("/data/a", "link"), file("/data/a", "a.txt")};
    items[1].isSymlink = true;
    items[1].setLinkTarget(QByteArray("/data/target"));
    IconRig rig(items);
    const QByteArray odd("/elsewhere/caf\xe9.txt");  // not UTF-8
    rig.dropAt(rig.tile(2), {odd});
    ASSERT_FALSE(rig.actions.calls.isEmpty());
    EXPECT_TRUE(rig.actions.calls.last().startsWith("drop 2 /data/a /elsewhere/caf")) << rig.actions.calls.last().toStdString();
    rig.dropAt(rig.tile(1), {"/x/y"});
    EXPECT_EQ(rig.actions.calls.last(), "drop 2 /data/target /x/y");
    rig.keys = Qt::ControlModifier | Qt::ShiftModifier;
    rig.dropAt(rig.tile(0), {"/x/y"});
    EXPECT_EQ(rig.actions.calls.last(), "drop 0 /data/a/dir /x/y");
    // From another program a move is answered as a copy.
    rig.keys = Qt::ShiftModifier;
    rig.dropAt(rig.below(), {"/x/y"});
    EXPECT_EQ(rig.actions.calls.last(), "drop 1 /data/a /x/y");
    EXPECT_EQ(rig.lastAction, Qt::CopyAction);
    // Promised files take the drop instead of the URLs.
    int promised = 0;
    rig.view->receivePromises = [&](const QMimeData*, const QByteArray& into) {
        ++promised;
        EXPECT_EQ(into, QByteArray("/data/a/dir"));
        return true;
    };
    const int calls = int(rig.actions.calls.size());
    rig.dropAt(rig.tile(0), {"/x/y"});
    EXPECT_EQ(promised, 1);
    EXPECT_EQ(rig.actions.calls.size(), calls);
}

TEST(IconView, OutlineOnlyOnFolders) {
    IconRig rig;
    std::unique_ptr<QMimeData> mime(platform::filesMimeData({"/x/y"}, false));
    auto hover = [&](const QPoint& p) {
        QDragMoveEvent e(p, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(rig.view->viewport(), &e);
        return e.isAccepted();
    };
    QDragEnterEvent enter(rig.tile(0), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(rig.view->viewport(), &enter);
    EXPECT_TRUE(hover(rig.tile(0)));
    EXPECT_EQ(rig.view->dropRow(), 0);
    EXPECT_TRUE(hover(rig.tile(2)));
    EXPECT_EQ(rig.view->dropRow(), -1);
    EXPECT_TRUE(hover(rig.below()));
    EXPECT_EQ(rig.view->dropRow(), -1);
    EXPECT_TRUE(hover(rig.tile(1)));
    QDragLeaveEvent leave;
    QApplication::sendEvent(rig.view->viewport(), &leave);
    EXPECT_EQ(rig.view->dropRow(), -1);
}

TEST(IconView, DragCarriesEverySelectedItem) {
    QList<FileItem> items = many(20);
    items[7].url = "/data/a/caf\xe9 7";
    items[7].name = QFile::decodeName(items[7].url.mid(8));
    IconRig rig(items, {620, 2400});
    QSet<QByteArray> all;
    for (const FileItem& it : items) all.insert(it.url);
    rig.pane->setSelection(all);
    settle(5);
    std::vector<QByteArray> carried;
    bool flagDuring = false;
    int nested = 0;
    int drags = 0;
    rig.view->runDrag = [&](QMimeData* data, const QPixmap& image) {
        std::unique_ptr<QMimeData> owned(data);
        if (++drags > 1) {
            ++nested;
            return;
        }
        carried = platform::filePaths(data);
        flagDuring = FileIconView::isDragging();
        EXPECT_LE(image.deviceIndependentSize().width(), 48 + 4 * 11 + 1);
        // A second drag while this one runs starts nothing.
        QTest::mousePress(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(3));
        QTest::mouseMove(rig.view->viewport(), rig.tile(3) + QPoint(20, 20));
        QTest::mouseRelease(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(3) + QPoint(20, 20));
    };
    QTest::mousePress(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(5));
    QTest::mouseMove(rig.view->viewport(), rig.tile(5) + QPoint(10, 10));
    QTest::mouseRelease(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(5) + QPoint(10, 10));
    ASSERT_EQ(carried.size(), 20u);
    EXPECT_EQ(carried[7], QByteArray("/data/a/caf\xe9 7"));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(carried[i], items[i].url);
    EXPECT_TRUE(flagDuring);
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(FileIconView::isDragging());
    EXPECT_EQ(rig.pane->selection().size(), 20);
    // After it ended, a drag of an unselected item carries it alone.
    rig.view->runDrag = [&](QMimeData* data, const QPixmap&) {
        carried = platform::filePaths(data);
        delete data;
    };
    rig.pane->setSelection({items[0].url});
    settle(5);
    QTest::mousePress(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(2));
    QTest::mouseMove(rig.view->viewport(), rig.tile(2) + QPoint(8, 0));
    QTest::mouseRelease(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(2) + QPoint(8, 0));
    EXPECT_EQ(carried, std::vector<QByteArray>{items[2].url});
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{items[2].url});
}

int entryCount(QMenu* menu) { return int(menu->actions().size()); }
bool has(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return true;
    return false;
}

TEST(IconView, Menus) {
    IconRig rig;
    rig.pane->setSelection({"/data/a/report.final.pdf", "/data/a/notes", "/data/a/zeta.txt"});
    settle(5);
    std::unique_ptr<QMenu> background(rig.view->buildContextMenu(rig.below()));
    EXPECT_EQ(entryCount(background.get()), 12);
    EXPECT_EQ(rig.pane->selection().size(), 3);
    // On one of the three: the menu is about all three (no rename); on an
    // unselected item: about it alone, and the three stay selected.
    std::unique_ptr<QMenu> three(rig.view->buildContextMenu(rig.tile(3)));
    EXPECT_FALSE(has(three.get(), title(FileMenuAction::rename)));
    std::unique_ptr<QMenu> other(rig.view->buildContextMenu(rig.tile(0)));
    EXPECT_TRUE(has(other.get(), title(FileMenuAction::rename)));
    EXPECT_EQ(rig.pane->selection().size(), 3);
    rig.pane->setSelection({"/data/a/notes"});
    settle(5);
    std::unique_ptr<QMenu> one(rig.view->buildContextMenu(rig.tile(3)));
    EXPECT_TRUE(has(one.get(), title(FileMenuAction::rename)));
}

TEST(IconView, ZoomSliderClamps) {
    IconRig rig;
    rig.host->zoomSlider()->setValue(30);
    EXPECT_EQ(rig.window->iconSize(), 48);
    rig.window->setIconSize(300);
    EXPECT_EQ(rig.window->iconSize(), 192);
    EXPECT_EQ(rig.host->zoomSlider()->value(), 192);
    EXPECT_EQ(rig.view->gridLayout().iconSize, 192);
    EXPECT_EQ(rig.host->zoomSlider()->toolTip(), Lq("图标大小（Ctrl+= / Ctrl+−）"));
    rig.window->setIconSize(84);
}

TEST(IconView, FocusOnShowAndAfterRename) {
    IconRig rig;
    EXPECT_TRUE(rig.view->hasFocus());
    // A grid of an inactive pane does not take the focus.
    PaneSlot second;
    second.tabs.append(rig.window->makePane("/data/b"));
    rig.window->setPaneSlots({rig.window->paneSlots()[0], second});
    rig.window->setActiveIndex(0);
    IconViewHost other(rig.window.get(), &rig.actions, rig.host.get());
    other.setPane(rig.window->paneSlots()[1].tabs[0].get());
    other.show();
    settle(10);
    EXPECT_FALSE(other.grid()->hasFocus());
    EXPECT_TRUE(rig.view->hasFocus());
    // After a rename ends, arrows move the selection again.
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(2));
    rig.pressF2();
    ASSERT_TRUE(rig.view->renameField());
    QTest::keyClick(rig.view->renameField(), Qt::Key_Escape);
    settle(20);
    EXPECT_TRUE(rig.view->hasFocus());
    QTest::keyClick(rig.view, Qt::Key_Right);
    EXPECT_EQ(rig.pane->selection(), QSet<QByteArray>{"/data/a/notes"});
}

TEST(IconView, RenameField) {
    IconRig rig;
    auto startOn = [&](int row) {
        QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(row));
        rig.pressF2();
        return rig.view->renameField();
    };
    NameEditor* e = startOn(2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->selectedText(), "report.final");
    QTest::keyClick(e, Qt::Key_Escape);
    settle(20);
    e = startOn(1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->selectedText(), "photos.2024");
    // Escape, then the focus leaves: only the cancel.
    QTest::keyClick(e, Qt::Key_Escape);
    settle(20);
    EXPECT_FALSE(rig.view->renameField());
    EXPECT_FALSE(rig.window->editingRename());
    EXPECT_TRUE(rig.actions.calls.filter("rename").isEmpty());

    // A composition is confirmed by the first Return; the second commits, once.
    e = startOn(2);
    ASSERT_TRUE(e);
    e->setText("");
    QInputMethodEvent compose("baogao", {});
    QApplication::sendEvent(e, &compose);
    QTest::keyClick(e, Qt::Key_Return);
    settle(10);
    ASSERT_TRUE(rig.view->renameField());
    EXPECT_EQ(rig.view->renameField()->text(), "baogao");
    EXPECT_TRUE(rig.actions.calls.filter("rename").isEmpty());
    QTest::keyClick(rig.view->renameField(), Qt::Key_Return);
    settle(20);
    EXPECT_FALSE(rig.view->renameField());
    EXPECT_EQ(rig.actions.calls.filter("rename"), QStringList{"rename /data/a/report.final.pdf baogao"});
    EXPECT_EQ(rig.questions.size(), 1);  // the extension goes: asked first

    // Alt-Tab away keeps the edit; a click elsewhere commits.
    e = startOn(3);
    ASSERT_TRUE(e);
    e->setText("notes2");
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(e, &away);
    settle(5);
    ASSERT_TRUE(rig.view->renameField());
    QFocusEvent click(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(e, &click);
    settle(20);
    EXPECT_FALSE(rig.view->renameField());
    EXPECT_EQ(rig.actions.calls.filter("rename").last(), "rename /data/a/notes notes2");
    EXPECT_TRUE(rig.view->hasFocus());
}

// The rename field of a long name shows the name's start and is as wide as
// the name needs, inside the view.
TEST(IconView, RenameFieldShowsALongNameFromItsStart) {
    const QString name = QStringLiteral("Quarterly report for the board meeting, final draft.pdf");
    IconRig rig({file("/data/a", name, 10), file("/data/a", "b", 1)});
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    rig.pressF2();
    NameEditor* e = rig.view->renameField();
    ASSERT_TRUE(e);
    settle(5);
    EXPECT_EQ(e->selectedText(), name.chopped(4));
    EXPECT_EQ(e->cursorPosition(), 0) << "the start of the name is in view";
    EXPECT_GE(e->width(), std::min(e->fontMetrics().horizontalAdvance(name), rig.view->viewport()->width() - 20));
    EXPECT_GE(e->geometry().left(), 0);
    EXPECT_LE(e->geometry().right(), rig.view->viewport()->width());
    QTest::keyClick(e, Qt::Key_Escape);
    settle(10);
}

TEST(IconView, NameThatIsNotUtf8RenamesNothingWhenLeftAsIs) {
    FileItem odd = file("/data/a", "x");
    odd.url = "/data/a/caf\xe9.txt";
    odd.name = QFile::decodeName(QByteArray("caf\xe9.txt"));
    IconRig rig({odd, file("/data/a", "b.txt")});
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    rig.pressF2();
    ASSERT_TRUE(rig.view->renameField());
    QTest::keyClick(rig.view->renameField(), Qt::Key_Return);
    settle(20);
    EXPECT_FALSE(rig.view->renameField());
    EXPECT_TRUE(rig.actions.calls.filter("rename").isEmpty());
    // Through the menu's rename too.
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    FileMenuContext{rig.window.get(), rig.pane, {odd}, &rig.actions, nullptr, {}, {}}.perform(FileMenuAction::rename);
    EXPECT_TRUE(waitUntil([&] { return rig.view->renameField() != nullptr; }));
    QTest::keyClick(rig.view->renameField(), Qt::Key_Return);
    settle(20);
    EXPECT_TRUE(rig.actions.calls.filter("rename").isEmpty());
}

TEST(IconView, ClicksAndKeysThroughTheWidget) {
    IconRig rig;
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rig.tile(2));
    EXPECT_EQ(rig.pane->selection().size(), 3);
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.below());
    EXPECT_TRUE(rig.pane->selection().isEmpty());
    // A band from empty space.
    QTest::mousePress(rig.view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(rig.view->viewport(), QPoint(300, 60));
    QTest::mouseRelease(rig.view->viewport(), Qt::LeftButton, {}, QPoint(300, 60));
    EXPECT_EQ(rig.pane->selection().size(), 3);
    // Keys the grid leaves go on; Ctrl+A is not taken.
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QApplication::sendEvent(rig.view, &ctrlA);
    EXPECT_FALSE(ctrlA.isAccepted());
}

}  // namespace

// The arrows move the grid's selection before any window shortcut is
// matched; with Ctrl the window's shortcut still has them.
TEST(IconView, ArrowsAreTheGridsOwnBeforeWindowShortcuts) {
    IconRig rig;
    QTest::mouseClick(rig.view->viewport(), Qt::LeftButton, {}, rig.tile(0));
    settle(5);
    int fired = 0;
    QList<QAction*> actions;
    for (QKeySequence keys : {QKeySequence(Qt::Key_Right), QKeySequence(Qt::SHIFT | Qt::Key_Right),
                              QKeySequence(Qt::CTRL | Qt::Key_Right)}) {
        auto* a = new QAction(rig.host.get());
        a->setShortcut(keys);
        QObject::connect(a, &QAction::triggered, [&] { ++fired; });
        rig.host->addAction(a);
        actions << a;
    }
    QTest::keyClick(rig.view, Qt::Key_Right);
    settle(5);
    EXPECT_EQ(rig.view->currentIndex().row(), 1);
    QTest::keyClick(rig.view, Qt::Key_Right, Qt::ShiftModifier);
    settle(5);
    EXPECT_EQ(rig.pane->selection().size(), 2);
    EXPECT_EQ(fired, 0);
    QTest::keyClick(rig.view, Qt::Key_Right, Qt::ControlModifier);
    settle(5);
    EXPECT_EQ(fired, 1) << "Ctrl+Right is the window's";
    qDeleteAll(actions);
}

