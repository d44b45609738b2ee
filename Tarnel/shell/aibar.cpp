// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/aibar.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "aiactions/suggestionactions.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "shell/windowrules.h"
#include "windowparts/icons.h"

namespace brindlex {

// Shows one row in two modes: stop, progress and caption while a scan runs, otherwise a summary of
// the suggestions with the buttons that clear or apply them. The bar keeps no counts of its own;
// signals from the BrowserState lead to refresh, which reads everything again and sets each
// widget. Item changes come from the active pane, so bindPane moves that link whenever the panes
// or the active index change. Clicks go to the organise task or to the installed
// SuggestionActions, and the state is held weakly because it may go before the bar.
AIBar::AIBar(BrowserState& state, QWidget* parent) : QWidget(parent), state_(&state) {
    setObjectName(QStringLiteral("aiBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    row->setSpacing(10);
    row->setContentsMargins(11, 7, 11, 7);
    stop_ = new QToolButton(this);
    stop_->setText(Lq("取消整理"));
    stop_->setIcon(themedIcon("process-stop", QStyle::SP_BrowserStop));
    stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    progress_ = new QProgressBar(this);
    // Thousandths of the run; refresh scales the fraction to match.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(150);
    caption_ = new QLabel(this);
    caption_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    wand_ = new QLabel(this);
    wand_->setPixmap(themedIcon("tools-wizard", QStyle::SP_FileDialogContentsView).pixmap(16, 16));
    summary_ = new QLabel(this);
    summary_->setForegroundRole(QPalette::PlaceholderText);
    clear_ = new QPushButton(Lq("清除建议"), this);
    apply_ = new QPushButton(this);
    apply_->setIcon(themedIcon("object-select-symbolic", QStyle::SP_DialogApplyButton));
    apply_->setDefault(true);
    QPalette tinted = apply_->palette();
    // Blue and white only while it can be clicked; disabled it is drawn as
    // every disabled button is.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        tinted.setColor(group, QPalette::Button, brandColor());
        tinted.setColor(group, QPalette::ButtonText, Qt::white);
    }
    apply_->setPalette(tinted);
    for (QWidget* w : {static_cast<QWidget*>(stop_), static_cast<QWidget*>(progress_), static_cast<QWidget*>(caption_),
                       static_cast<QWidget*>(wand_), static_cast<QWidget*>(summary_)})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(clear_);
    row->addWidget(apply_);

    connect(stop_, &QToolButton::clicked, this, [this] {
        // Only asks the task to cancel. The bar leaves scanning mode when the state reports the
        // change.
        if (state_ && state_->organizeTask) state_->organizeTask->cancel();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        // Looked up at each click, since there may be no actions installed; then the click does
        // nothing.
        if (SuggestionActions* a = SuggestionActions::installed(); a && state_) a->clearSuggestions(*state_);
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (SuggestionActions* a = SuggestionActions::installed(); a && state_) a->applyAcceptedRenames(*state_);
    });
    for (auto signal : {&BrowserState::scanningChanged, &BrowserState::progressChanged,
                        &BrowserState::organizeDoneChanged, &BrowserState::organizeTotalChanged,
                        &BrowserState::organizeETAChanged, &BrowserState::applyingChanged})
        connect(&state, signal, this, [this] { refresh(); });
    // Either change can make another pane the active one, so the items link has to move and a
    // refresh alone would not do.
    for (auto signal : {&BrowserState::slotsChanged, &BrowserState::activeIndexChanged})
        connect(&state, signal, this, [this] { bindPane(); });
    bindPane();
}

void AIBar::bindPane() {
    // Without this the pane left behind would go on causing refreshes, and each rebind would add
    // one more link. On the first call the connection is still empty and disconnecting it has no
    // effect.
    disconnect(itemsLink_);
    // The active pane is asked for only when there are slots; with none the link stays cut and the
    // refresh below still runs.
    if (state_ && !state_->paneSlots().isEmpty())
        itemsLink_ = connect(state_->activePane(), &PaneState::itemsChanged, this, [this] { refresh(); });
    refresh();
}

void AIBar::refresh() {
    if (!state_) return;
    const bool scanning = state_->scanning();
    // Without panes both counts are 0, so the state is not asked about an active pane.
    const long long suggested = state_->paneSlots().isEmpty() ? 0 : state_->suggestionCount();
    const long long accepted = state_->paneSlots().isEmpty() ? 0 : state_->acceptedCount();
    setVisible(aiBarVisible(scanning, suggested, accepted));
    // isHidden rather than !isVisible: a bar whose window is not shown yet is not visible either,
    // but its contents must still be filled in for when it is.
    if (isHidden()) return;
    stop_->setVisible(scanning);
    progress_->setVisible(scanning);
    caption_->setVisible(scanning);
    wand_->setVisible(!scanning);
    summary_->setVisible(!scanning);
    if (scanning) {
        // The clamp keeps the value inside the bar's range: 0.4257 gives 425, and 1.2 gives 1000.
        progress_->setValue(int(std::clamp(state_->progress(), 0.0, 1.0) * 1000));
        caption_->setText(
            organizeProgressCaption(state_->organizeDone(), state_->organizeTotal(), state_->organizeETA()));
    } else {
        const OrganizeCounts c = state_->organizeCountsOf(*state_->activePane());
        summary_->setText(organizeSummaryText(c.suggested, c.accepted, c.lowConfidence, c.kept));
    }
    const bool actions = SuggestionActions::installed();
    // Needs at least one suggestion to appear. Without installed actions it stays in view but
    // disabled, and the tooltip gives the reason.
    clear_->setVisible(!scanning && suggested >= 1);
    clear_->setEnabled(actions);
    clear_->setToolTip(actions ? QString() : SuggestionActions::clearUnavailableReason());
    apply_->setText(Lq("应用 · %lld", accepted));
    // Needs an accepted suggestion, installed actions, and neither a scan nor an apply under way.
    // With 3 accepted the button reads 3 but stays disabled while they are being applied, so a
    // second click cannot start the same renames again.
    apply_->setEnabled(accepted > 0 && !scanning && actions && !(state_ && state_->applying()));
    apply_->setToolTip(actions ? QString() : SuggestionActions::applyUnavailableReason());
}

void AIBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    QColor tint = brandColor();
    tint.setAlphaF(0.06);
    // Child widgets paint after their parent, so this faint tint lies behind the labels and
    // buttons.
    p.fillRect(rect(), tint);
    QWidget::paintEvent(event);
}

}  // namespace brindlex
