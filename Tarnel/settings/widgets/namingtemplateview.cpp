// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/namingtemplateview.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/namingtemplatesection.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

namespace {

// Shows the naming template as three pickers and a preview line. Template helpers carry enum
// values through the combo boxes: picker() stores them as ints in the item data, the handlers cast
// them back for the section's setters, and showChoice() looks them up again to display the current
// one. The section's changed signal runs sync(), so the preview follows a choice through the model
// and not directly from the boxes.
template <class E>
QComboBox* picker(const QList<QPair<E, QString>>& choices, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    for (const auto& [value, text] : choices) box->addItem(text, int(value));
    return box;
}

// Selects by stored value, so the order of the choices is free. A value that is not among them
// gives index -1, an empty box.
template <class E>
void showChoice(QComboBox* box, E value) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(int(value)));
}

}  // namespace

NamingTemplateSettings::NamingTemplateSettings(NamingTemplateSection& section, QWidget* parent)
    : QWidget(parent), section_(section) {
    setObjectName(QStringLiteral("namingTemplateSettings"));
    // A bare column is enough for addSettingsSection(); the enclosing page supplies the scrolling.
    SettingsPage here;
    here.column = new QVBoxLayout(this);
    here.column->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* s = addSettingsSection(here, Lq("命名模板"));
    auto* form = new QFormLayout;
    position_ = picker(NamingTemplateSection::positions(), "datePosition");
    style_ = picker(NamingTemplateSection::dateStyles(), "dateStyle");
    separator_ = picker(NamingTemplateSection::separators(), "separator");
    form->addRow(Lq("日期位置"), position_);
    form->addRow(Lq("日期格式"), style_);
    form->addRow(Lq("分隔符"), separator_);
    s->addLayout(form);
    preview_ = addCaption(s, QString());
    preview_->setObjectName(QStringLiteral("namingPreview"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the caption's smaller size is copied over;
    // it must be read before setFont() replaces it.
    mono.setPointSizeF(preview_->font().pointSizeF());
    preview_->setFont(mono);
    addCaption(s, Lq("AI 命名按此结构组装。日期取业务日期（发票日 / 签署日…），无业务日期时退回文件日期。新窗口生效。"));

    // The handlers read the item's data and not its index, and the cast must name the same enum
    // the picker was filled with. activated ignores changes made by sync().
    connect(position_, &QComboBox::activated, this,
            [this](int i) { section_.setDatePosition(DatePosition(position_->itemData(i).toInt())); });
    connect(style_, &QComboBox::activated, this,
            [this](int i) { section_.setDateStyle(NamingTemplate::DateStyle(style_->itemData(i).toInt())); });
    connect(separator_, &QComboBox::activated, this,
            [this](int i) { section_.setSeparator(NamingTemplate::Separator(separator_->itemData(i).toInt())); });
    connect(&section_, &NamingTemplateSection::changed, this, &NamingTemplateSettings::sync);
    sync();
}

// Redraws everything from the section, which also decides whether the date format applies and how
// the preview reads; no naming rule is worked out in the view.
void NamingTemplateSettings::sync() {
    const NamingTemplate& t = section_.current();
    showChoice(position_, t.datePosition);
    showChoice(style_, t.dateStyle);
    showChoice(separator_, t.separator);
    style_->setEnabled(section_.dateStyleEnabled());
    preview_->setText(section_.preview());
}

}  // namespace brindlex
