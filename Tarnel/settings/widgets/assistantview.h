// SPDX-License-Identifier: GPL-3.0-or-later
// AISettings: the "智能助手" page of the settings window over its
// AssistantPage model: the local brain's state and its one action.
#pragma once

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace brindlex {

class AssistantPage;

class AISettings : public QScrollArea {
    Q_OBJECT
public:
    explicit AISettings(AssistantPage& page, QWidget* parent = nullptr);
    // The page over the window's port to the AI engine.
    static AISettings* create();

private:
    void sync();

    AssistantPage& page_;
    QLabel* status_ = nullptr;
    QPushButton* action_ = nullptr;
    QLabel* reason_ = nullptr;
};

}  // namespace brindlex
