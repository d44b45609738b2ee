// SPDX-License-Identifier: GPL-3.0-or-later
// The file views a pane column shows for its slot's shown tab: the list
// view (the pane's file table) and the icon view (the pane's icon grid over
// a zoom bar). Each host keeps the view it built for a pane while that pane
// is shown, so a rebuild for the same pane keeps its state; showing another
// pane builds a view afresh for it. Both views of a pane take its one
// coordinator (coordinatorFor): one model, one selection. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "windowactions/fileactions.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/filetableview.h"

class QSlider;

namespace brindlex {

class BrowserState;
class PaneState;

class FileListView : public QWidget {
    Q_OBJECT
public:
    FileListView(BrowserState* state, FileActions* actions, QWidget* parent = nullptr);
    void setPane(PaneState* pane);
    FileTableView* table() const { return table_; }

private:
    QPointer<BrowserState> state_;
    FileActions* actions_;
    QPointer<PaneState> pane_;
    QPointer<FileTableView> table_;
};

class IconViewHost : public QWidget {
    Q_OBJECT
public:
    IconViewHost(BrowserState* state, FileActions* actions, QWidget* parent = nullptr);
    void setPane(PaneState* pane);
    FileIconView* grid() const { return grid_; }
    QSlider* zoomSlider() const { return slider_; }

private:
    QPointer<BrowserState> state_;
    FileActions* actions_;
    QPointer<PaneState> pane_;
    QPointer<FileIconView> grid_;
    QSlider* slider_;
};

}  // namespace brindlex
