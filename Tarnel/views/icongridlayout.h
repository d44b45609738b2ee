// SPDX-License-Identifier: GPL-3.0-or-later
// IconGridLayout: the geometry of a pane's icon grid. Tiles of one size are
// laid out row by row from the top-left corner of the scrolled content, as
// many per row as fit the width (never fewer than one). Content
// coordinates: origin at the top-left, y downwards. Everything is constant
// arithmetic except indices(), which visits only the rows and columns the
// rectangle reaches. Also the mapping of the grid's command keys. Pure; any
// thread.
#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QString>

namespace brindlex {

enum class IconGridDirection { left, right, up, down };
enum class IconKeyCommand { rename, open, quickLook, exitSearch, none };

struct IconGridLayout {
    double iconSize = 84;
    double width = 0;

    static constexpr double inset = 16;
    static constexpr double columnGap = 8;
    static constexpr double rowGap = 12;

    double cellWidth() const { return iconSize + 36; }
    double cellHeight() const { return iconSize + 72; }
    double columnPitch() const { return iconSize + 44; }
    double rowPitch() const { return iconSize + 84; }
    int columns() const;

    double contentHeight(long long count) const;
    QRectF frame(long long index) const;
    std::optional<long long> index(const QPointF& point, long long count) const;
    std::vector<long long> indices(const QRectF& rect, long long count) const;
    long long neighbor(long long from, IconGridDirection direction, long long count) const;

    bool operator==(const IconGridLayout&) const = default;
};

// What a key press asks of the grid, by the exact text it typed: Return
// renames (opens when `returnOpens`), F2 renames, Space shows the preview,
// Escape leaves an active search; anything else (several characters
// included) is none. F2 types no text under Qt, so it comes as its key.
IconKeyCommand iconKeyCommand(const QString& characters, bool returnOpens, bool searchActive);
// The same for a Qt key press: Key_F2 is F2, Key_Return and Key_Enter are
// Return, Key_Space Space, Key_Escape Escape; other keys go by their text.
IconKeyCommand iconKeyCommand(int key, const QString& text, bool returnOpens, bool searchActive);

}  // namespace brindlex
