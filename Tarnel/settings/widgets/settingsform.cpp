// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/settingsform.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>

namespace brindlex {

SettingsPage makeSettingsPage(QScrollArea* area, const QString& objectName) {
    SettingsPage page;
    page.area = area;
    page.area->setObjectName(objectName);
    page.area->setWidgetResizable(true);
    page.area->setFrameShape(QFrame::NoFrame);
    page.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    page.column = new QVBoxLayout(content);
    page.column->setSpacing(12);
    page.area->setWidget(content);
    return page;
}

void finishSettingsPage(const SettingsPage& page) { page.column->addStretch(1); }

QVBoxLayout* addSettingsSection(const SettingsPage& page, const QString& title) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    page.column->addWidget(box);
    return layout;
}

QLabel* makeCaption(const QString& text, QWidget* parent, CaptionTone tone) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.88);
    label->setFont(f);
    QPalette p = label->palette();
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

}  // namespace brindlex
