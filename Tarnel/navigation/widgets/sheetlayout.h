// SPDX-License-Identifier: GPL-3.0-or-later
// The layout the navigation sheets share: a column with 12 px between rows
// and a 20 px margin, a bold title, and a last row with a flexible space,
// "取消" and the sheet's default button.
#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

// The sheet's column, already holding the title.
QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title);
// Adds the button row; "取消" rejects. Answers the default button.
QPushButton* sheetButtons(QDialog* sheet, QVBoxLayout* column, const QString& defaultTitle);

}  // namespace brindlex
