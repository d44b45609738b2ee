// SPDX-License-Identifier: GPL-3.0-or-later
// HabitSettings: the "使用习惯" page of the settings window over its
// HabitsPage model: the keyboard, drops and deleting, display, renaming and
// the file tasks' progress on the taskbar icon.
#pragma once

#include <QHash>
#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QLabel;

namespace brindlex {

class HabitsPage;

class HabitSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit HabitSettings(HabitsPage& page, QWidget* parent = nullptr);
    static HabitSettings* create();

private:
    void sync();

    HabitsPage& page_;
    QHash<int, QComboBox*> choices_;
    QHash<int, QCheckBox*> switches_;
    QLabel* moveWarning_ = nullptr;
};

}  // namespace brindlex
