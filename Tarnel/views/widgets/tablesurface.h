// SPDX-License-Identifier: GPL-3.0-or-later
// TableSurface: what the table coordinator and the view memory see of a
// FileTableView (geometry, scrolling, column flags, the sort indicator, the
// name editor). The pane table registry holds it weakly; it lives as long as
// its view and answers nothing once the view is gone.
#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

#include "views/filetablemodel.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

class TableSurface : public CoordinatorSurface {
public:
    explicit TableSurface(FileTableView* view) : view_(view) {}
    FileTableView* view() const { return view_.data(); }
    QRectF visibleRect() const override {
        if (!view_) return {};
        return QRectF(view_->horizontalOffset(), view_->verticalOffset(), view_->viewport()->width(),
                      view_->viewport()->height());
    }
    std::pair<int, int> rowsInRect(const QRectF& rect) const override {
        if (!view_) return {0, 0};
        const int n = view_->model()->rowCount();
        if (n == 0) return {0, 0};
        const int first = std::clamp(int(rect.top() / 22), 0, n - 1);
        const int last = std::clamp(int((rect.bottom() - 0.001) / 22), 0, n - 1);
        return {first, last - first + 1};
    }
    QRectF rectOfRow(int row) const override { return QRectF(0, row * 22.0, view_ ? view_->viewport()->width() : 0, 22); }
    bool hasScrollView() const override { return true; }
    void scrollToY(double y) override {
        if (view_) view_->verticalScrollBar()->setValue(std::max(0, int(y + 0.5)));
    }
    void scrollRowToVisible(int row) override {
        if (view_) view_->scrollTo(view_->model()->index(row, int(FileColumn::name)));
    }
    bool isEditing() const override { return view_ && view_->state() == QAbstractItemView::EditingState; }
    QObject* viewObject() const override { return view_.data(); }
    void setColumnHidden(FileColumn c, bool hidden) override {
        if (view_) view_->setColumnHidden(int(c), hidden);
    }
    void showSortIndicator(std::optional<std::pair<FileColumn, bool>> i) override {
        if (!view_) return;
        if (i) view_->horizontalHeader()->setSortIndicator(int(i->first), i->second ? Qt::AscendingOrder : Qt::DescendingOrder);
        else view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    void openNameEditor(int row) override {
        if (!view_) return;
        view_->setFocus();
        view_->edit(view_->model()->index(row, int(FileColumn::name)));
    }

protected:
    FileTableCoordinator* coordinator() const override { return view_ ? view_->coordinator_ : nullptr; }

private:
    QPointer<FileTableView> view_;
};

}  // namespace brindlex
