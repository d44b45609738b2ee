// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/icongridlayout.h"

#include <algorithm>
#include <cmath>

#include <Qt>

namespace brindlex {

// Converts between item positions and rectangles in the content, and maps keys to grid commands.
// The geometry rests on columns(), which ties an index to its place as row * columns + column;
// frame() goes from index to rectangle, index() and indices() go back from a point or a band, and
// neighbor() steps in the same numbering. Nothing is cached, so a new width or icon size takes
// effect with the next call.
int IconGridLayout::columns() const {
    // The last column needs no gap after it, hence the added columnGap. With 84-pixel icons, a
    // width of 408 gives (408 - 32 + 8) / 128 = 3 columns exactly, and 407 gives 2.
    const double fit = std::floor((width - 2 * inset + columnGap) / columnPitch());
    if (!(fit >= 1)) return 1;  // also NaN
    return fit > 1e6 ? 1000000 : static_cast<int>(fit);
}

double IconGridLayout::contentHeight(long long count) const {
    if (count < 1) return 2 * inset;
    const long long cols = columns();
    // Rounds up, so a partly filled row counts: 7 items in 3 columns make 3 rows, which at icon
    // size 84 is 3 * 156 + 32 + 2 * 12 = 524 high.
    const long long rows = (count + cols - 1) / cols;
    return double(rows) * cellHeight() + 2 * inset + double(rows - 1) * rowGap;
}

QRectF IconGridLayout::frame(long long index) const {
    const long long cols = columns();
    return QRectF(inset + columnPitch() * double(index % cols), inset + rowPitch() * double(index / cols),
                  cellWidth(), cellHeight());
}

std::optional<long long> IconGridLayout::index(const QPointF& p, long long count) const {
    if (count < 1 || p.x() < inset || p.y() < inset) return std::nullopt;
    const double column = std::floor((p.x() - inset) / columnPitch());
    const double row = std::floor((p.y() - inset) / rowPitch());
    // Tested as doubles before the casts below, so a far-off point cannot overflow them. There are
    // never more rows than items, so no real tile is refused.
    if (column >= columns() || row > double(count)) return std::nullopt;
    const long long i = static_cast<long long>(row) * columns() + static_cast<long long>(column);
    if (i >= count) return std::nullopt;
    // Inside the cell itself, not in the gap to its right or below it.
    const QRectF f = frame(i);
    if (p.x() >= f.right() || p.y() >= f.bottom()) return std::nullopt;
    return i;
}

// The result ascends, row by row; the controller relies on this when it takes the first hit as
// anchor and the last as lead.
std::vector<long long> IconGridLayout::indices(const QRectF& r, long long count) const {
    std::vector<long long> out;
    if (count < 1) return out;
    const long long cols = columns();
    const long long rowsTotal = (count + cols - 1) / cols;
    // The first column whose right edge lies beyond the band's left side. At icon size 84 column 0
    // ends at 136, so a left side of 130 gives column 0 and 140 gives column 1.
    const long long firstColumn =
        std::max(0.0, std::floor((r.left() - inset - cellWidth()) / columnPitch()) + 1);
    const long long lastColumn =
        std::min<double>(double(cols - 1), std::floor((r.right() - inset) / columnPitch()));
    const long long firstRow = std::max(0.0, std::floor((r.top() - inset - cellHeight()) / rowPitch()) + 1);
    // A band far below the last row reaches no further than the last row.
    const long long lastRow = std::min<double>(double(rowsTotal - 1), std::floor((r.bottom() - inset) / rowPitch()));
    if (lastColumn < firstColumn || firstRow > lastRow) return out;
    for (long long row = firstRow; row <= lastRow; ++row)
        for (long long column = firstColumn; column <= lastColumn; ++column) {
            const long long i = row * cols + column;
            if (i < count && frame(i).intersects(r)) out.push_back(i);
        }
    return out;
}

long long IconGridLayout::neighbor(long long c, IconGridDirection direction, long long count) const {
    if (count < 1) return c;
    const long long last = count - 1;
    c = std::clamp(c, 0LL, last);
    const long long cols = columns();
    switch (direction) {
    case IconGridDirection::left:
        return c == 0 ? 0 : c - 1;
    case IconGridDirection::right:
        return c == last ? last : c + 1;
    case IconGridDirection::up:
        return c < cols ? c : c - cols;
    case IconGridDirection::down:
        // Down from a row above a short last row lands on the last item: with 7 items in 3
        // columns, 3 goes to 6, 4 also goes to 6, and 6 stays.
        if (c + cols < count) return c + cols;
        return c / cols < last / cols ? last : c;
    }
    return c;
}

IconKeyCommand iconKeyCommand(const QString& characters, bool returnOpens, bool searchActive) {
    if (characters.size() != 1) return IconKeyCommand::none;
    switch (characters.front().unicode()) {
    case 0x0D:
        return returnOpens ? IconKeyCommand::open : IconKeyCommand::rename;
    case 0xF705:
        return IconKeyCommand::rename;
    case 0x20:
        return IconKeyCommand::quickLook;
    case 0x1B:
        return searchActive ? IconKeyCommand::exitSearch : IconKeyCommand::none;
    default:
        return IconKeyCommand::none;
    }
}

// Named keys are turned into the one character the text overload knows, so the rules live there
// alone and the text such a key typed is ignored.
IconKeyCommand iconKeyCommand(int key, const QString& text, bool returnOpens, bool searchActive) {
    switch (key) {
    case Qt::Key_F2:
        return iconKeyCommand(QString(QChar(0xF705)), returnOpens, searchActive);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return iconKeyCommand(QStringLiteral("\r"), returnOpens, searchActive);
    case Qt::Key_Space:
        return iconKeyCommand(QStringLiteral(" "), returnOpens, searchActive);
    case Qt::Key_Escape:
        return iconKeyCommand(QString(QChar(0x1B)), returnOpens, searchActive);
    default:
        return iconKeyCommand(text, returnOpens, searchActive);
    }
}

}  // namespace brindlex
