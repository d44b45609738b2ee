// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/widgets/trashdialogs.h"

#include <memory>

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "browser/pathutil.h"
#include "common/loctext.h"

namespace brindlex {

namespace {
// Builds the three Trash dialogs through one helper, makeQuestion, which marks the accepting
// button with this dynamic property. The make functions return a box that is not yet shown. The
// present functions run such a box with exec(), let accepted() look for the mark on the clicked
// button, and then destroy the box.
const char* kAccept = "brindlexAccept";
}

QString unknownOriginsMessage(const std::vector<QByteArray>& items) {
    // A single item is named by its last path component, decoded for display; otherwise only the
    // count appears.
    if (items.size() == 1) return Lq("无法放回「%@」", QFile::decodeName(lastComponent(items.front())));
    return Lq("有 %lld 项无法放回原处", static_cast<long long>(items.size()));
}

QString unknownOriginsInformativeText() {
    return Lq(
        "废纸篓里没有记录这些项目原来在哪个文件夹，Brindlex 也没有把它们移到废纸篓的记录，所以不能把它们放回去。可以在文件管理器中显示它们，再手动移到需要的地方。");
}

QString emptyTrashMessage(long long count) { return Lq("要永久删除废纸篓中的 %lld 项吗？", count); }

QString deleteImmediatelyMessage(long long count) { return Lq("要立即删除这 %lld 项吗？", count); }

QString emptyTrashInformativeText() { return Lq("此操作不能撤销，其他程序移到废纸篓的项目也会被删除。"); }

namespace {

// A question with an accepting and a declining button; Escape declines.
QMessageBox* makeQuestion(QMessageBox::Icon icon, const QString& text, const QString& informative,
                          const QString& accept, QMessageBox::ButtonRole acceptRole, const QString& decline,
                          bool acceptIsDefault, QWidget* parent) {
    // With a null parent nothing else owns the box, so the caller has to delete it.
    auto* box = new QMessageBox(parent);
    box->setIcon(icon);
    box->setWindowTitle(QStringLiteral("Brindlex"));
    box->setText(text);
    box->setInformativeText(informative);
    QPushButton* yes = box->addButton(accept, acceptRole);
    QPushButton* no = box->addButton(decline, QMessageBox::RejectRole);
    // The mark makes the answer independent of label and role, since the callers pass both
    // DestructiveRole and AcceptRole.
    yes->setProperty(kAccept, true);
    box->setDefaultButton(acceptIsDefault ? yes : no);
    // Closing the box by its title bar also counts as clicking this button.
    box->setEscapeButton(no);
    return box;
}

}  // namespace

QMessageBox* makeEmptyTrashConfirmation(long long count, QWidget* parent) {
    return makeQuestion(QMessageBox::Warning, emptyTrashMessage(count), emptyTrashInformativeText(), Lq("清空废纸篓"),
                        QMessageBox::DestructiveRole, Lq("取消"), false, parent);
}

QMessageBox* makeDeleteImmediatelyConfirmation(long long count, QWidget* parent) {
    return makeQuestion(QMessageBox::Warning, deleteImmediatelyMessage(count), Lq("此操作不能撤销。"), Lq("删除"),
                        QMessageBox::DestructiveRole, Lq("取消"), false, parent);
}

QMessageBox* makeUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent) {
    // Unlike in the two confirmations, the accepting button is the default here, so Return shows
    // the items.
    return makeQuestion(QMessageBox::Information, unknownOriginsMessage(items), unknownOriginsInformativeText(),
                        Lq("在文件管理器中显示"), QMessageBox::AcceptRole, Lq("好"), true, parent);
}

bool accepted(QMessageBox* box) {
    // exec()'s own return value is not used, as QMessageBox gives custom buttons no standard code
    // there. A box closed without any clicked button counts as declined.
    QAbstractButton* clicked = box->clickedButton();
    return clicked && clicked->property(kAccept).toBool();
}

bool presentEmptyTrashConfirmation(long long count, QWidget* parent) {
    // The box must live until accepted() has read its clicked button; the unique_ptr deletes it
    // after that, with or without a parent.
    std::unique_ptr<QMessageBox> box(makeEmptyTrashConfirmation(count, parent));
    box->exec();
    return accepted(box.get());
}

bool presentDeleteImmediatelyConfirmation(long long count, QWidget* parent) {
    std::unique_ptr<QMessageBox> box(makeDeleteImmediatelyConfirmation(count, parent));
    box->exec();
    return accepted(box.get());
}

bool presentUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent) {
    // No items means no dialog, and the same answer as declining.
    if (items.empty()) return false;
    std::unique_ptr<QMessageBox> box(makeUnknownOriginsAlert(items, parent));
    box->exec();
    return accepted(box.get());
}

}  // namespace brindlex
