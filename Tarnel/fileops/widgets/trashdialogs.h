// SPDX-License-Identifier: GPL-3.0-or-later
// The questions of the Trash actions: the confirmation before emptying
// every trash and before deleting items in it immediately (Cancel is the
// default for both), and the alert for items that cannot
// be put back because nobody recorded where they came from, which offers
// to show them in a file manager. The window fills the Trash actions'
// ports with presentEmptyTrashConfirmation and presentUnknownOriginsAlert.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

class QMessageBox;
class QWidget;

namespace brindlex {

QString emptyTrashMessage(long long count);
QString emptyTrashInformativeText();
QString deleteImmediatelyMessage(long long count);
QString unknownOriginsMessage(const std::vector<QByteArray>& items);
QString unknownOriginsInformativeText();

// The dialogs, not shown; the accepting button carries the property
// "brindlexAccept".
QMessageBox* makeEmptyTrashConfirmation(long long count, QWidget* parent = nullptr);
QMessageBox* makeDeleteImmediatelyConfirmation(long long count, QWidget* parent = nullptr);
QMessageBox* makeUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent = nullptr);
// Whether a closed dialog was answered with its accepting button.
bool accepted(QMessageBox* box);

// Modal: true when the user chose to empty.
bool presentEmptyTrashConfirmation(long long count, QWidget* parent);
// Modal: true when the user chose to delete the items for good.
bool presentDeleteImmediatelyConfirmation(long long count, QWidget* parent);
// Modal: true when the user chose to show the items.
bool presentUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent);

}  // namespace brindlex
