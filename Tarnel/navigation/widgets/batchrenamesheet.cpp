// SPDX-License-Identifier: GPL-3.0-or-later
// The batch-rename sheet.
#include "navigation/widgets/batchrenamesheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "aiactions/batchrenamerules.h"
#include "aiactions/renamesuggestions.h"
#include "aiactions/suggestionactions.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "navigation/widgets/sheetlayout.h"

namespace brindlex {

// Builds the rename fields and buttons and ties them to the proposals held by the active pane.
// generate() hands the four inputs to suggestBatchRename, while the apply and clear buttons call
// the installed SuggestionActions. The sheet keeps no list of its own: refreshActions() rereads
// the pane's items each time to set the count and the button states. Closing works from both
// sides, as a cleared flag in BrowserState rejects the sheet and done() clears that flag.
BatchRenameSheet::BatchRenameSheet(BrowserState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(Lq("批量改名规则"));
    setWindowModality(Qt::WindowModal);
    auto* column = sheetColumn(this, Lq("批量改名规则"));
    auto* note = new QLabel(Lq("对当前文件夹的文件生成建议，应用前可逐个编辑/取消。"), this);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto field = [&](int row, const QString& label, const QString& placeholder) {
        auto* l = new QLabel(label, this);
        l->setMinimumWidth(60);  // grows to its text in any language
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* f = new QLineEdit(this);
        f->setPlaceholderText(placeholder);
        f->setFixedWidth(290);
        grid->addWidget(l, row, 0);
        grid->addWidget(f, row, 1);
        return f;
    };
    find_ = field(0, Lq("查找"), Lq("要替换的文字"));
    replace_ = field(1, Lq("替换为"), Lq("替换成"));
    prefix_ = field(2, Lq("前缀"), Lq("加在最前"));
    sequence_ = new QCheckBox(Lq("追加序号 _001 _002"), this);
    grid->addWidget(sequence_, 3, 1);
    column->addLayout(grid);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    clear_ = new QPushButton(Lq("清除建议"), this);
    apply_ = new QPushButton(this);
    apply_->setAutoDefault(false);
    clear_->setAutoDefault(false);
    actions->addWidget(clear_);
    actions->addWidget(apply_);
    column->addLayout(actions);
    generate_ = sheetButtons(this, column, Lq("生成建议"));
    connect(generate_, &QPushButton::clicked, this, &BatchRenameSheet::generate);
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (SuggestionActions* a = SuggestionActions::installed()) a->applyAcceptedRenames(state_);
        accept();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (SuggestionActions* a = SuggestionActions::installed()) a->clearSuggestions(state_);
        refreshActions();
    });
    // Without an active pane nothing is connected, and refreshActions() counts zero proposals.
    if (PaneState* pane = state_.activePane())
        connect(pane, &PaneState::itemsChanged, this, [this] { refreshActions(); });
    refreshActions();
    connect(&state_, &BrowserState::showBatchRenameChanged, this, [this] {
        // The visibility test stops a loop: reject() ends in done(), which clears the flag, but by
        // then the dialog is already hidden.
        if (!state_.showBatchRename() && isVisible()) reject();
    });
}

void BatchRenameSheet::generate() {
    // The rule is filled by position: text to find, replacement, prefix, then whether to number.
    suggestBatchRename(state_, {find_->text(), replace_->text(), prefix_->text(), sequence_->isChecked()});
    refreshActions();
}

void BatchRenameSheet::refreshActions() {
    PaneState* pane = state_.activePane();
    // Widened to long long because the label below formats the count with %lld.
    const long long ticked = pane ? static_cast<long long>(acceptedRenames(pane->items()).size()) : 0;
    // Set by a proposal whether or not it is ticked, so clearing can be possible while applying is
    // not: three proposals, all unticked, give ticked = 0 but proposed = true.
    bool proposed = false;
    if (pane)
        for (const FileItem& item : pane->items()) proposed = proposed || item.suggestion().has_value();
    const bool actions = SuggestionActions::installed();
    apply_->setText(Lq("应用改名（%lld）", ticked));
    apply_->setEnabled(actions && ticked > 0);
    clear_->setEnabled(actions && proposed);
    // An empty string removes the tooltip, so a reason shows only while no actions are installed.
    apply_->setToolTip(actions ? QString() : SuggestionActions::applyUnavailableReason());
    clear_->setToolTip(actions ? QString() : SuggestionActions::clearUnavailableReason());
}

// Both accept() and reject() pass through here. The base call hides the dialog first, so the
// flag's change signal finds it hidden and does not reject it again.
void BatchRenameSheet::done(int result) {
    QDialog::done(result);
    state_.setShowBatchRename(false);
}

}  // namespace brindlex
