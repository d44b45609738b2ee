// SPDX-License-Identifier: GPL-3.0-or-later
// The batch-rename sheet.
#include "navigation/widgets/batchrenamesheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "aiactions/batchrenamerules.h"
#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "navigation/widgets/sheetlayout.h"

namespace brindlex {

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
    generate_ = sheetButtons(this, column, Lq("生成建议"));
    connect(generate_, &QPushButton::clicked, this, &BatchRenameSheet::generate);
    connect(&state_, &BrowserState::showBatchRenameChanged, this, [this] {
        if (!state_.showBatchRename() && isVisible()) reject();
    });
}

void BatchRenameSheet::generate() {
    if (generated_) return;
    generated_ = true;
    suggestBatchRename(state_, {find_->text(), replace_->text(), prefix_->text(), sequence_->isChecked()});
    accept();
}

void BatchRenameSheet::done(int result) {
    QDialog::done(result);
    state_.setShowBatchRename(false);
}

}  // namespace brindlex
