// SPDX-License-Identifier: GPL-3.0-or-later
// PaneTable: what the view memory needs of a pane's file table — its rows,
// its geometry and a way to scroll it — so that scroll positions can be
// captured and restored without widgets here. The file table implements it;
// PaneTableRegistry finds a pane's table by the pane's id and holds it
// weakly.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QHash>
#include <QList>
#include <QRectF>
#include <QByteArray>
#include <QUuid>

#include "browser/records.h"

namespace brindlex {

class PaneState;

// What the view memory reads and moves of a pane's file table.
class PaneTable {
public:
    virtual ~PaneTable() = default;
    // The table's data source; false when it has none.
    virtual bool hasCoordinator() const = 0;
    // The pane the rows belong to.
    virtual PaneState* pane() const = 0;
    // The rows in row order.
    virtual const QList<FileItem>& rows() const = 0;
    // The row of the listed item with that URL (matched by path key).
    virtual std::optional<int> row(const QByteArray& url) const = 0;
    virtual QRectF visibleRect() const = 0;
    // The rows that intersect the rectangle: first row and count.
    virtual std::pair<int, int> rowsInRect(const QRectF& rect) const = 0;
    virtual QRectF rectOfRow(int row) const = 0;
    virtual bool hasScrollView() const = 0;
    // Scrolls the clip view to y, keeping its horizontal origin.
    virtual void scrollToY(double y) = 0;
};

// Process-wide map from a pane's id to its table, held weakly.
class PaneTableRegistry {
public:
    static PaneTableRegistry& shared();
    void registerTable(const QUuid& pane, std::weak_ptr<PaneTable> table);
    void unregisterTable(const QUuid& pane);
    // Null when no table is registered or it is gone.
    std::shared_ptr<PaneTable> table(const QUuid& pane) const;

private:
    mutable std::mutex lock_;
    QHash<QUuid, std::weak_ptr<PaneTable>> tables_;
};

// The anchor of a table: the first visible row and its offset; absent at the
// very top, without rows or without a data source.
std::optional<ScrollAnchor> scrollAnchor(const PaneTable& table);
// Scrolls so that the anchor's row is at the remembered offset, never above
// the top. False when the row is not listed or the table cannot scroll.
bool applyScrollAnchor(const ScrollAnchor& anchor, PaneTable& table);

}  // namespace brindlex
