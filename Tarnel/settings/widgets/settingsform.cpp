// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/settingsform.h"

#include <QBoxLayout>
#include <QFile>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>

#include "common/loctext.h"

namespace brindlex {

// Supplies the shared building blocks of the settings pages. A page is begun with
// makeSettingsPage(), filled through addSettingsSection() and the helpers for switches, captions
// and folder rows, and closed with finishSettingsPage(). The helpers put widgets into layouts, so
// Qt's parent tree owns them and the returned pointers serve for connecting and updating. Folder
// rows can be emptied and rebuilt while the page is open.
SettingsPage makeSettingsPage(QScrollArea* area, const QString& objectName) {
    SettingsPage page;
    page.area = area;
    page.area->setObjectName(objectName);
    // The content follows the area's width. As the horizontal scroll bar is off, long texts have
    // to wrap to stay readable.
    page.area->setWidgetResizable(true);
    page.area->setFrameShape(QFrame::NoFrame);
    page.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    page.column = new QVBoxLayout(content);
    page.column->setSpacing(12);
    // Set after the content has its layout, as QScrollArea requires for the widget to be sized and
    // shown properly; the area then owns it.
    page.area->setWidget(content);
    return page;
}

// Call it last: the stretch soaks up spare height so the sections stay packed at the top, and a
// section added afterwards would land below the gap.
void finishSettingsPage(const SettingsPage& page) { page.column->addStretch(1); }

QVBoxLayout* addSettingsSection(const SettingsPage& page, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    page.column->addWidget(box);
    return layout;
}

QLabel* makeCaption(const QString& text, QWidget* parent, CaptionTone tone) {
    auto* label = new WrappedLabel(text, parent);
    label->selectOnPointer();
    QFont f = label->font();
    // Scales from the label's own font: 10 pt becomes 8.8 pt.
    f.setPointSizeF(f.pointSizeF() * 0.88);
    label->setFont(f);
    QPalette p = label->palette();
    // Warning and confirmation use fixed colours; a plain caption takes the theme's placeholder
    // colour as it is at creation.
    const QColor color = tone == CaptionTone::warning        ? QColor(0xd9, 0x6c, 0x00)
                         : tone == CaptionTone::confirmation ? QColor(0x1e, 0x8e, 0x3e)
                                                             : p.color(QPalette::PlaceholderText);
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QLabel* addCaption(QBoxLayout* layout, const QString& text, CaptionTone tone) {
    QLabel* label = makeCaption(text, nullptr, tone);
    layout->addWidget(label);
    return label;
}

QPushButton* addFolderRow(QBoxLayout* rows, const QIcon& icon, const QString& name, const QString& tooltip) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* pic = new QLabel;
    pic->setPixmap(icon.pixmap(16, 16));
    h->addWidget(pic);
    auto* label = new QLabel(name);
    label->setToolTip(tooltip);
    // The stretch of 1 gives the name the spare width and pushes the button to the right edge.
    h->addWidget(label, 1);
    auto* remove = new QPushButton(Lq("移除"), row);
    remove->setFlat(true);
    QPalette p = remove->palette();
    p.setColor(QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
    remove->setPalette(p);
    h->addWidget(remove);
    rows->addWidget(row);
    // A new child of a window already on screen starts hidden; this shows the row without waiting
    // for the layout to do so.
    row->show();
    return remove;
}

QCheckBox* addSettingsSwitch(QBoxLayout* layout, const QString& text, const char* objectName) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(objectName));
    layout->addWidget(box);
    return box;
}

void setSwitchQuietly(QCheckBox* box, bool on) {
    QSignalBlocker block(box);
    box->setChecked(on);
}

void clearFolderRows(QBoxLayout* rows) {
    // Taking index 0 shifts the rest down, so three rows take three passes and the fourth takeAt()
    // returns null. takeAt() hands over the item, so it is deleted here, while its widget is
    // hidden at once and deleted back in the event loop.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

std::optional<QByteArray> chooseFolder(QWidget* parent, const QString& title, const QString& objectName) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, title);
    dialog.setObjectName(objectName);
    // An accepted dialog with nothing selected counts as a cancel, so first() below has an entry
    // to read.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Converts the path to the file system's byte encoding, the form in which callers receive it.
    return QFile::encodeName(dialog.selectedFiles().first());
}

}  // namespace brindlex
