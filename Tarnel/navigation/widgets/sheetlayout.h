// SPDX-License-Identifier: GPL-3.0-or-later
// Layout helpers of the navigation widgets: the layout the sheets share (a
// column with 12 px between rows and a 20 px margin, a bold title, and a
// last row with a flexible space, "取消" and the sheet's default button), and
// emptying a layout whose widgets are rebuilt.
#pragma once

#include <QString>

class QDialog;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

// The sheet's column, already holding the title.
QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title);
// Adds the button row; "取消" rejects. Answers the default button.
QPushButton* sheetButtons(QDialog* sheet, QVBoxLayout* column, const QString& defaultTitle);
// Takes every item out of the layout; its widgets are hidden at once and
// deleted later (one of them may be running the handler that rebuilds).
void clearLayout(QLayout* layout);

}  // namespace brindlex
