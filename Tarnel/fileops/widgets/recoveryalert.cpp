// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/recoveryalert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "common/loctext.h"

namespace brindlex {

namespace {
// Names the dynamic property that ties each button to its answer. Set by makeRecoveryAlert() and
// read by recoveryChoice(), it spares both from comparing translated texts or keeping button
// pointers.
const char* kChoice = "brindlexRecoveryChoice";
}

QMessageBox* makeRecoveryAlert(const TempLedger::RecoveryLists& lists, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Brindlex"));
    box->setText(TempLedger::alertMessage());
    box->setInformativeText(TempLedger::alertInformativeText(lists));
    QPushButton* restore = box->addButton(Lq("恢复"), QMessageBox::AcceptRole);
    QPushButton* reveal = box->addButton(Lq("在文件夹中显示"), QMessageBox::ActionRole);
    QPushButton* later = box->addButton(Lq("以后再说"), QMessageBox::RejectRole);
    restore->setProperty(kChoice, static_cast<int>(RecoveryChoice::restore));
    reveal->setProperty(kChoice, static_cast<int>(RecoveryChoice::reveal));
    later->setProperty(kChoice, static_cast<int>(RecoveryChoice::later));
    box->setDefaultButton(restore);
    // Escape and the window's close button count as a click on this one, so dismissing the alert
    // postpones the recovery.
    box->setEscapeButton(later);
    return box;
}

RecoveryChoice recoveryChoice(QMessageBox* alert) {
    QAbstractButton* clicked = alert->clickedButton();
    // No clicked button, or one without the property, is read as "later".
    if (!clicked) return RecoveryChoice::later;
    QVariant v = clicked->property(kChoice);
    return v.isValid() ? static_cast<RecoveryChoice>(v.toInt()) : RecoveryChoice::later;
}

RecoveryChoice presentRecoveryAlert(const TempLedger::RecoveryLists& lists, QWidget* parent, const RevealHook& reveal) {
    QMessageBox* box = makeRecoveryAlert(lists, parent);
    box->exec();
    // The answer is read before the delete, because the clicked button belongs to the box.
    RecoveryChoice choice = recoveryChoice(box);
    delete box;
    // The ledger is told of every answer, "later" included. The hook runs only when paths come
    // back and a hook was given.
    std::vector<QByteArray> shown = TempLedger::restore(lists, choice);
    if (!shown.empty() && reveal) reveal(shown);
    return choice;
}

bool recoverAtLaunch(QWidget* parent, const RevealHook& reveal) {
    TempLedger::RecoveryLists lists = TempLedger::prepareRecovery();
    // An empty list ends here without an alert. Past this point the result is true whatever the
    // user answers.
    if (lists.empty()) return false;
    presentRecoveryAlert(lists, parent, reveal);
    return true;
}

}  // namespace brindlex
