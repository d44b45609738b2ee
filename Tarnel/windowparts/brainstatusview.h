// SPDX-License-Identifier: GPL-3.0-or-later
// BrainStatusView: the local brain's status as a card (settings, onboarding)
// or a full-width banner (the main window): what it is doing, in texts that
// say what happens next, and the one action that fits (prepare, cancel,
// retry). Shows the BrainViewState it is handed; keeps no state of its own.
#pragma once

#include <functional>

#include <QFrame>

#include "ai/download/brainviewstate.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace brindlex {

class OnboardingProgressBar;

struct BrainStatusActions {
    std::function<void()> start, retry, cancel;
};

class BrainStatusView : public QFrame {
    Q_OBJECT
public:
    enum class Style { card, banner };
    BrainStatusView(Style style, BrainStatusActions actions, QWidget* parent = nullptr);

    void setState(const BrainViewState& state);
    const BrainViewState& state() const { return state_; }

private:
    Style style_;
    BrainStatusActions actions_;
    BrainViewState state_;
    bool shown_ = false;
    QLabel* icon_;
    QLabel* headline_;
    QLabel* subtitle_;
    QPushButton* button_;
    OnboardingProgressBar* progress_;
    QProgressBar* spinner_;
    QLabel* detail_;
    QLabel* note_;
    QLabel* modelLine_;
    QLabel* licence_;
};

// The accent colour of the local brain's views (sRGB 21, 95, 190).
QColor brainAccentColor();

}  // namespace brindlex
