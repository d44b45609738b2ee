// SPDX-License-Identifier: GPL-3.0-or-later
// The launch alert of the temporary ledger: lists the items that an
// interrupted replace or rename left under hidden names and offers to put
// them back ("恢复"), to show them under a retrieval name ("在文件夹中显示"),
// or to ask again next time ("以后再说"). Showing files in a folder goes
// through a hook that the shell wires to the window's reveal.
#pragma once

#include <functional>
#include <vector>

#include <QByteArray>

#include "fileops/templedger.h"

class QMessageBox;
class QWidget;

namespace brindlex {

// Shows the given paths selected in a folder.
using RevealHook = std::function<void(const std::vector<QByteArray>&)>;

// The alert for the lists (not shown); the buttons in order 恢复 (default),
// 在文件夹中显示, 以后再说.
QMessageBox* makeRecoveryAlert(const TempLedger::RecoveryLists& lists, QWidget* parent = nullptr);
// The answer that a closed alert stands for.
RecoveryChoice recoveryChoice(QMessageBox* alert);

// Runs the alert modally, carries out the answer and reveals what it
// returns; the answer.
RecoveryChoice presentRecoveryAlert(const TempLedger::RecoveryLists& lists, QWidget* parent, const RevealHook& reveal);

// The launch recovery: nothing when the ledger offers nothing; else the
// alert. True when the alert was shown.
bool recoverAtLaunch(QWidget* parent, const RevealHook& reveal);

}  // namespace brindlex
