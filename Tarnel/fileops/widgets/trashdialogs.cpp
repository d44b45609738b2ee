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
const char* kAccept = "brindlexAccept";
}

QString unknownOriginsMessage(const std::vector<QByteArray>& items) {
    if (items.size() == 1) return Lq("无法放回「%@」", QFile::decodeName(lastComponent(items.front())));
    return Lq("有 %lld 项无法放回原处", static_cast<long long>(items.size()));
}

QString unknownOriginsInformativeText() {
    return Lq("废纸篓里没有记录这些项目原来在哪个文件夹，Brindlex 也没有把它们移到废纸篓的记录，所以不能把它们放回去。"
              "可以在文件管理器中显示它们，再手动移到需要的地方。");
}

QString emptyTrashMessage(long long count) { return Lq("要永久删除废纸篓中的 %lld 项吗？", count); }

QString emptyTrashInformativeText() { return Lq("此操作不能撤销，其他程序移到废纸篓的项目也会被删除。"); }

QMessageBox* makeEmptyTrashConfirmation(long long count, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Brindlex"));
    box->setText(emptyTrashMessage(count));
    box->setInformativeText(emptyTrashInformativeText());
    QPushButton* empty = box->addButton(Lq("清空废纸篓"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(Lq("取消"), QMessageBox::RejectRole);
    empty->setProperty(kAccept, true);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

QMessageBox* makeUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Brindlex"));
    box->setText(unknownOriginsMessage(items));
    box->setInformativeText(unknownOriginsInformativeText());
    QPushButton* show = box->addButton(Lq("在文件管理器中显示"), QMessageBox::AcceptRole);
    QPushButton* ok = box->addButton(Lq("好"), QMessageBox::RejectRole);
    show->setProperty(kAccept, true);
    box->setDefaultButton(show);
    box->setEscapeButton(ok);
    return box;
}

bool accepted(QMessageBox* box) {
    QAbstractButton* clicked = box->clickedButton();
    return clicked && clicked->property(kAccept).toBool();
}

bool presentEmptyTrashConfirmation(long long count, QWidget* parent) {
    std::unique_ptr<QMessageBox> box(makeEmptyTrashConfirmation(count, parent));
    box->exec();
    return accepted(box.get());
}

bool presentUnknownOriginsAlert(const std::vector<QByteArray>& items, QWidget* parent) {
    if (items.empty()) return false;
    std::unique_ptr<QMessageBox> box(makeUnknownOriginsAlert(items, parent));
    box->exec();
    return accepted(box.get());
}

}  // namespace brindlex
