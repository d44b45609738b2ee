// SPDX-License-Identifier: GPL-3.0-or-later
// The sheets' shared layout.
#include "navigation/widgets/sheetlayout.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/loctext.h"

namespace brindlex {

QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Fits its content: grows with an error line or completions and shrinks
    // again when they go (a minimum size only would keep the largest).
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* heading = new QLabel(title, sheet);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    return column;
}

QPushButton* sheetButtons(QDialog* sheet, QVBoxLayout* column, const QString& defaultTitle) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(Lq("取消"), sheet);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    auto* ok = new QPushButton(defaultTitle, sheet);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    return ok;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace brindlex
