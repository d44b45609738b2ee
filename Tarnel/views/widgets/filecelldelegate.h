// SPDX-License-Identifier: GPL-3.0-or-later
// The cells of the file table: the name cell (icon, name elided in the
// middle, tag dots, link and cloud badges), the tag dots, the accept
// checkbox, the confidence dot, muted and AI-coloured texts, half opacity for
// hidden items; and the inline editor of names and suggestions, which keeps
// the base name selected and lets Return confirm an input-method
// composition before it ends the edit.
#pragma once

#include <memory>
#include <optional>

#include <QCache>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStaticText>
#include <QStringList>
#include <QTextLayout>
#include <QStyledItemDelegate>

#include "common/display.h"

namespace brindlex {

class FileTableCoordinator;

// The tag dots: at most four 8-point dots 2 points apart.
QSize tagDotsSize(int tagCount);
void paintTagDots(QPainter& painter, const QRect& rect, const QStringList& tags);
// "这个文件夹是空的" in the middle of the viewport of an empty folder's view.
void paintEmptyCaption(QWidget* viewport);
QColor colorOf(TagColor color);

// The icon of an item by its name and kind, from the icon theme; made once
// per icon name, no disk access.
QIcon itemIcon(const QString& name, bool isDir, bool isLink, const QString& iconName = QString());

// One line of a cell, elided to its width: the elided text is laid out once
// and kept for the cells that show it again (a page of the table is drawn
// from what the last pages laid out; sizes, kinds and dates repeat). A text
// seen for the first time is shaped once when it fits its width, as most
// do: its layout tells that it fits, and the elision is worked out only for
// a text that may not.
class CellTextCache {
public:
    // As drawText(rect, align, metrics.elidedText(text, elide, width)) for
    // the painter's font.
    void draw(QPainter& painter, const QRect& rect, int align, const QString& text, Qt::TextElideMode elide,
              const QFontMetrics& metrics);
    // How many texts were elided by the font metrics (each a shaping of the
    // whole text more); for tests.
    int elisionsWorkedOut() const { return elisions_; }
    // How many draws copied the pixels a text left before, and whether they
    // may (off: every text is drawn glyph by glyph); for tests.
    int picturesCopied() const { return copied_; }
    // How many texts were laid out a second time as static texts, for a
    // painter their layouts do not draw for (a scaled or fractionally
    // translated one); for tests.
    int staticTextsMade() const { return staticTexts_; }
    bool copiesPictures = true;

private:
    // The pixels a text left where it was drawn over one colour, copied
    // back when it is drawn again over that colour in the same way: a copy
    // costs less than blending each glyph (sizes, kinds and dates repeat on
    // every page).
    struct Picture {
        QImage pixels;     // from the target, over `area` (origin-relative)
        QRect area;        // relative to the target pixel the origin falls in
        QRgb background = 0;
        QColor pen;
        qreal opacity = 1;
        QPointF phase;     // the origin's fraction of a pixel on the target
        QPainter::RenderHints hints;
    };
    struct Entry {
        // The shown text laid out as a static text lays it out, and drawn
        // from that layout where the painter stands on whole pixels of a
        // raster image; a static text of it is made for any other painter.
        QString shown;
        QSizeF size;
        std::unique_ptr<QTextLayout> layout;
        int dpi = 0;  // of the device it was laid out for
        std::optional<QStaticText> text;
        int draws = 0;
        // The pixels its glyphs may touch, relative to its origin; worked
        // out when it is first kept.
        std::optional<QRectF> ink;
        bool pictured = false;  // pictures_ may hold some
    };
    struct Key {
        QString text;
        int font = 0;     // index in fonts_
        int metrics = 0;  // index in metrics_
        int width = 0;
        int elide = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.text, k.font, k.metrics, k.width, k.elide); }
    // Draws the entry of `key` at `origin`: by copying a picture of it where
    // one fits, else glyph by glyph, keeping a picture of what a text drawn
    // before leaves.
    void drawEntry(QPainter& painter, const Key& key, Entry& entry, QPointF origin);
    // Lays `shown` out for the entry, as a static text would be.
    static void layOut(Entry& entry, const QString& shown, const QFont& font);
    // Draws the entry's glyphs at `origin`, as drawStaticText would.
    void drawGlyphs(QPainter& painter, Entry& entry, QPointF origin);
    // The index of a font or metrics in its table; cells share a few.
    int fontIndex(const QFont& font);
    int metricsIndex(const QFontMetrics& metrics);
    QCache<Key, Entry> entries_{4096};
    // The pictures of each text, costed in kilobytes.
    QCache<Key, QList<Picture>> pictures_{4 * 1024};
    QList<QFont> fonts_;
    QList<QFontMetrics> metrics_;
    // Per (font, metrics) pair: whether the painter's font lays a text out
    // as wide as the metrics measure it, so a layout's width tells whether
    // the text fits.
    QHash<std::pair<int, int>, bool> sameWidths_;
    int lastFont_ = -1;
    int lastMetrics_ = -1;
    int elisions_ = 0;
    int copied_ = 0;
    int staticTexts_ = 0;
    int fontChanges_ = 0;  // of the font database, when the entries were made
};

// Icons of cells, drawn as QIcon::paint draws them into the rect: what the
// icon draws for a size, a pixel ratio and an icon is kept as pixels and
// drawn from them, without asking its engine again for each cell.
class CellIcons {
public:
    void paint(QPainter& painter, const QIcon& icon, const QRect& rect);

private:
    struct Key {
        qint64 icon = 0;
        QSize size;
        qreal ratio = 1;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed = 0) {
        return qHashMulti(seed, k.icon, k.size.width(), k.size.height(), k.ratio);
    }
    QHash<Key, QImage> pictures_;
};

// The inline editor; it remembers an unfinished input-method composition.
class NameEditor : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    bool composing() const { return !preedit_.isEmpty(); }
    // Confirms the composition as typed text.
    void confirmComposition();

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QString preedit_;
};

class FileCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileCellDelegate(FileTableCoordinator* coordinator, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Asks the style for every cell's panel, also where it draws none, and
    // sets each cell's font on the painter, also where it has it (the
    // reference the tests compare with).
    bool forceStylePanels = false;
    // The cells' texts (tests turn their pictures off for a reference).
    CellTextCache& cellTexts() const { return texts_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Whether the style draws an item's panel only when the item is
    // selected (no background brush is ever given); asked once per style.
    bool panelsBlankUnlessSelected(const QStyle* style) const;
    // The font of a cell's text for the view's font: at least 9 points, and
    // demibold for a strong tone. Made once per view font.
    const QFont& cellFont(const QFont& font, bool strong) const;
    FileTableCoordinator* coordinator_;
    mutable CellTextCache texts_;
    mutable CellIcons icons_;
    mutable const QStyle* panelStyle_ = nullptr;
    mutable bool panelsBlank_ = false;
    mutable std::optional<QFont> fontsFor_;
    mutable QFont plainFont_, strongFont_;
    // The painter's font after the last cell set one of those.
    mutable std::optional<QFont> painterFont_;
    mutable const QFont* painterFontFor_ = nullptr;
};

}  // namespace brindlex
