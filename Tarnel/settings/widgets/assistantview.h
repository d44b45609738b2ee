// SPDX-License-Identifier: GPL-3.0-or-later
// AISettings: the "智能助手" page of the settings window over its
// AssistantPage model: the local brain's status card (its state, the model's
// licence before a download, and the one action) and why an action is off.
#pragma once

#include <functional>

#include <QScrollArea>

class QLabel;

namespace brindlex {

class AssistantPage;
class BrainStatusView;
struct BrainViewState;

class AISettings : public QScrollArea {
    Q_OBJECT
public:
    // `cardState` gives what the card shows, read again on each change.
    AISettings(AssistantPage& page, std::function<BrainViewState()> cardState, QWidget* parent = nullptr);
    // The page over the window's port to the AI engine.
    static AISettings* create();

private:
    void sync();

    AssistantPage& page_;
    std::function<BrainViewState()> cardState_;
    BrainStatusView* card_ = nullptr;
    QLabel* reason_ = nullptr;
};

}  // namespace brindlex
