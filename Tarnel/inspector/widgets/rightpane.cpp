// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/rightpane.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "inspector/widgets/inspectorview.h"
#include "inspector/widgets/previewpane.h"
#include "windowparts/icons.h"
#include "windowparts/windowparts.h"

namespace brindlex {

namespace {
// Keeps one view in the right pane in step with the stored view preferences. The header buttons
// write the mode or the visibility to the preferences and touch no view themselves; the change
// signals then call showMode, which checks the matching button and replaces the view. A change
// made elsewhere therefore takes the same path as a click. The array gives the order of the
// buttons.
constexpr RightPaneMode kModes[] = {RightPaneMode::actions, RightPaneMode::info, RightPaneMode::preview};
}

bool rightPaneModeAvailable(RightPaneMode mode) {
    switch (mode) {
        case RightPaneMode::actions: return WindowParts::shared().isRegistered(WindowPart::actionPane);
        case RightPaneMode::info: return true;
        case RightPaneMode::preview: return true;
    }
    // Reached by a value outside the enumeration, such as one cast from a stored number.
    return false;
}

RightPane::RightPane(BrowserState& state, FileActions* actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setObjectName(QStringLiteral("rightPane"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
    header->setSpacing(8);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (RightPaneMode mode : kModes) {
        // Availability is asked once, here: a part registered after the pane was built gets no
        // button, and showMode treats its mode as missing.
        if (!rightPaneModeAvailable(mode)) continue;
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("rightPane.mode.") + rightPaneModeRaw(mode));
        button->setText(rightPaneModeTitle(mode));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The mode's number is the key in both the group and buttons_, so showMode can find the
        // button from the mode alone.
        group_->addButton(button, int(mode));
        buttons_.insert(int(mode), button);
        segments->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, mode] { state_.viewPrefs().setRightPaneMode(mode); });
    }
    header->addLayout(segments);
    header->addStretch(1);
    hide_ = new QToolButton(this);
    hide_->setObjectName(QStringLiteral("rightPane.hide"));
    hide_->setAutoRaise(true);
    hide_->setIcon(themedIcon("view-right-pane-symbolic", QStyle::SP_TitleBarCloseButton));
    hide_->setToolTip(Lq("隐藏右栏（Ctrl+Alt+0）"));
    hide_->setAccessibleName(Lq("隐藏右栏"));
    connect(hide_, &QToolButton::clicked, this, [this] { state_.viewPrefs().setRightPaneVisible(false); });
    header->addWidget(hide_);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);

    connect(&state_.viewPrefs(), &ViewPrefsModel::rightPaneModeChanged, this, &RightPane::showMode);
    connect(&state_.viewPrefs(), &ViewPrefsModel::rightPaneVisibleChanged, this, &RightPane::showMode);
    // The first call needs group_, buttons_ and body_ in place, so it comes last.
    showMode();
}

void RightPane::showMode() {
    RightPaneMode mode = state_.viewPrefs().rightPaneMode();
    // The replacement stays local. With actions stored but left out, the pane shows info and the
    // stored value is still actions.
    if (!buttons_.contains(int(mode))) mode = RightPaneMode::info;
    // A hidden pane holds no view: none follows the selection behind it.
    const bool visible = state_.viewPrefs().rightPaneVisible();
    // Both signals end here, so a call that changes nothing must keep the view and its state. A
    // content_ that was deleted elsewhere reads as null and is built again.
    if (content_ && mode == shown_ && visible) return;
    shown_ = mode;
    // setChecked does not emit clicked, so this cannot write the mode back to the preferences. It
    // also runs for a hidden pane, whose header is then right when it returns.
    if (QToolButton* button = buttons_.value(int(mode))) button->setChecked(true);
    // The old view goes at once, before its successor is made, so the two never follow the
    // selection together. Deleting null is harmless.
    delete content_;
    if (!visible) return;
    QWidget* view = nullptr;
    if (mode == RightPaneMode::actions) {
        view = WindowParts::shared().make(WindowPart::actionPane, {&state_, nullptr, 0, actions_, this});
    } else if (mode == RightPaneMode::preview) {
        view = new PreviewPane(state_, this);
    } else {
        view = new InspectorView(state_, actions_, this);
    }
    content_ = view;
    body_->addWidget(view, 1);
}

}  // namespace brindlex
