// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/widgets/paneviewhosts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "browserstate/viewprefsmodel.h"
#include "common/loctext.h"
#include "views/widgets/filecelldelegate.h"
#include "views/widgets/fileiconview.h"
#include "views/widgets/filetableview.h"

namespace brindlex {

namespace {
// Keeps one list view or one icon grid for the pane being shown. setPane marks the old view for
// deletion and builds a new one on the coordinator that coordinatorFor gives for the pane, or
// leaves the host empty for a null pane. In the icon host the zoom slider and the window's icon
// size also follow each other, with the slider silenced while the size is copied back to it.
QLabel* gridSymbol(const char* themeName, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
    else label->setText(QStringLiteral("▦"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
}  // namespace

FileListView::FileListView(BrowserState* state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void FileListView::setPane(PaneState* pane) {
    // A QPointer clears itself when its object dies, so a table that was destroyed is built again
    // even for the same pane.
    if (pane == pane_ && table_) return;
    pane_ = pane;
    // deleteLater lets the old view finish an event that led here; it goes once the event loop
    // runs again.
    if (table_) table_->deleteLater();
    table_ = nullptr;
    if (!pane) return;
    table_ = new FileTableView(coordinatorFor(pane, state_, actions_), actions_, this);
    layout()->addWidget(table_);
}

IconViewHost::IconViewHost(BrowserState* state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("zoomBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(gridSymbol("view-grid", 9, bar));
    slider_ = new QSlider(Qt::Horizontal, bar);
    slider_->setRange(int(ViewPrefsModel::minIconSize), int(ViewPrefsModel::maxIconSize));
    slider_->setFixedWidth(110);
    slider_->setToolTip(Lq("图标大小（Ctrl+= / Ctrl+−）"));
    // Rounds to the nearest whole step, so 63.6 gives 64. Set before the connect below, so filling
    // in the start value does not write the rounded size back to the state.
    if (state) slider_->setValue(int(state->iconSize() + 0.5));
    row->addWidget(slider_);
    row->addWidget(gridSymbol("view-grid", 12, bar));
    column->addWidget(bar);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (state_) state_->setIconSize(v);
    });
    if (state)
        connect(&state->viewPrefs(), &ViewPrefsModel::iconSizeChanged, slider_, [this] {
            if (!state_) return;
            // Without the blocker setValue would emit valueChanged and hand the rounded 64 to
            // setIconSize for a size of 63.6.
            const QSignalBlocker quiet(slider_);
            slider_->setValue(int(state_->iconSize() + 0.5));
        });
}

void IconViewHost::setPane(PaneState* pane) {
    if (pane == pane_ && grid_) return;
    pane_ = pane;
    if (grid_) grid_->deleteLater();
    grid_ = nullptr;
    if (!pane) return;
    grid_ = new FileIconView(coordinatorFor(pane, state_, actions_), actions_, this);
    // Index 0 puts the grid above the zoom bar, and stretch 1 gives it the spare height. The cast
    // relies on the constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, grid_, 1);
}

}  // namespace brindlex
