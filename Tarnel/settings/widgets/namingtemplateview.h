// SPDX-License-Identifier: GPL-3.0-or-later
// NamingTemplateSettings: the General page's "命名模板" section over its
// NamingTemplateSection model: the pickers of the date position, the date
// format (off while no date is added) and the separator, the live preview
// and the note on where the date comes from.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace brindlex {

class NamingTemplateSection;

class NamingTemplateSettings : public QWidget {
    Q_OBJECT
public:
    explicit NamingTemplateSettings(NamingTemplateSection& section, QWidget* parent = nullptr);

private:
    void sync();

    NamingTemplateSection& section_;
    QComboBox* position_ = nullptr;
    QComboBox* style_ = nullptr;
    QComboBox* separator_ = nullptr;
    QLabel* preview_ = nullptr;
};

}  // namespace brindlex
