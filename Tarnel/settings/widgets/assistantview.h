// SPDX-License-Identifier: GPL-3.0-or-later
// AISettings: the "智能助手" page of the settings window over its
// AssistantPage model: the local brain's status card (its state, the model's
// licence before a download, and the one action) and why an action is off;
// over its OllamaSection, the collapsed "高级（可选）" group: the Ollama
// server's address, its check and result, and the model naming asks for.
// Each showing of the page checks the server once.
#pragma once

#include <functional>

#include <QScrollArea>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace brindlex {

class AssistantPage;
class OllamaSection;
class BrainStatusView;
struct BrainViewState;

class AISettings : public QScrollArea {
    Q_OBJECT
public:
    // `cardState` gives what the card shows, read again on each change.
    // `ollama`: the advanced group's model; none: no group.
    AISettings(AssistantPage& page, std::function<BrainViewState()> cardState, QWidget* parent = nullptr,
               OllamaSection* ollama = nullptr);
    // The page over the window's port to the AI engine.
    static AISettings* create();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void syncOllama();

    AssistantPage& page_;
    std::function<BrainViewState()> cardState_;
    BrainStatusView* card_ = nullptr;
    QLabel* reason_ = nullptr;
    OllamaSection* ollama_ = nullptr;
    QToolButton* advanced_ = nullptr;
    QWidget* advancedBody_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLabel* result_ = nullptr;
    QWidget* modelRow_ = nullptr;
    QComboBox* model_ = nullptr;
};

}  // namespace brindlex
